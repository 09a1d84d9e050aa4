#pragma once

#include <QLabel>
#include <QString>

namespace corvane {

// Texts that come from data (names, paths, nicknames, failure messages) are shown exactly
// as they are: a label never reads them as rich text (menu and button titles go through
// PanelText::literally).
namespace PlainText {

// A label that shows `text` verbatim.
QLabel *label(const QString &text, QWidget *parent = nullptr);
// Makes `label` wrap its text at exactly `width`, as high as the text needs: a centred
// column would otherwise give it the height of one line.
void wrap(QLabel *label, int width);

} // namespace PlainText

} // namespace corvane
