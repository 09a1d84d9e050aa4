#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace corvane {

class QuickLook;

// Watches every key press of the program for the Space key that opens or closes the
// preview. Space with Shift still counts; with Control, Alt or Meta it is passed on, as
// it is while a text or number field has the focus or the preview itself has it.
class QuickLookKeyMonitor : public QObject {
    Q_OBJECT

public:
    QuickLookKeyMonitor(QuickLook &controller, QWidget *preview, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isMeantForPreview(QObject *watched, const QKeyEvent &key) const;

    QuickLook &controller;
    QWidget *preview;
};

} // namespace corvane
