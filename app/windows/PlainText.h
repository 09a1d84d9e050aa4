#pragma once

#include <QLabel>
#include <QString>

namespace corvane {

// Texts that come from data (names, paths, nicknames, failure messages) are shown exactly
// as they are: a label never reads them as rich text, and a menu or button title never
// takes an "&" in them for a shortcut mark.
namespace PlainText {

// A label that shows `text` verbatim.
QLabel *label(const QString &text, QWidget *parent = nullptr);
// Makes `label` wrap its text at exactly `width`, as high as the text needs: a centred
// column would otherwise give it the height of one line.
void wrap(QLabel *label, int width);
// `text` for a menu, action or button title: every "&" doubled, so it reads literally.
QString title(const QString &text);

} // namespace PlainText

} // namespace corvane
