#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace corvane {

// The texts of notices and the terms prompt: plain text, never markup, wrapped.
namespace PanelText {

QFont sized(QFont font, int pixelSize, QFont::Weight weight = QFont::Normal);
QLabel *label(const QString &text, const QFont &font, Qt::Alignment alignment = Qt::AlignLeft);
// Drawn in the secondary text colour.
void makeSecondary(QWidget *widget);
// "&" shown as it is in a button or tick box title, never taken as a shortcut mark.
QString literally(QString title);

} // namespace PanelText

} // namespace corvane
