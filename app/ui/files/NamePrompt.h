#pragma once

#include "MTPKit/codec/MTPObject.h"

class QWidget;

namespace corvane {

class AlertDialog;
class BrowserModel;

// The alerts that ask for a name on the phone: New Folder and Rename. As the name is typed
// they say what the phone would make of it (a name the folder already has, a character a
// name can't hold), and their button stays off while the name is blank or would be
// refused. The button hands the text as typed to the browser, which checks it again.
namespace NamePrompt {

AlertDialog *newFolder(BrowserModel &browser, QWidget *parent);
AlertDialog *rename(BrowserModel &browser, const mtpkit::MTPObject &object, QWidget *parent);

} // namespace NamePrompt

} // namespace corvane
