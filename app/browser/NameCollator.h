#pragma once

#include <QCollator>

namespace corvane {

// Names in the user's language, numbers by value ("IMG_2" before "IMG_10"), ignoring
// case: the order of the file lists, which the tools' lists share. Qt compares code
// points in the C locale and ignores the numeric mode there, so a session without a
// language set sorts as English does. One for each thread: a listing is collated on the
// phone's queue, and a collator is not to be shared between threads.
const QCollator &nameCollator();

} // namespace corvane
