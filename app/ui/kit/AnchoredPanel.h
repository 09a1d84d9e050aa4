#pragma once

#include <QDialog>
#include <QPointer>

namespace corvane {

// A dialog that only its own controls end: it has no close, minimise or resize buttons,
// Escape does nothing unless a subclass says otherwise, and the window manager's close
// request is refused. Shown over a window, it is centred on it, kept above it and follows
// it while it moves or changes size; without one it is centred on the screen under the
// mouse.
class AnchoredPanel : public QDialog {
    Q_OBJECT

public:
    AnchoredPanel();
    ~AnchoredPanel() override;

    // Shows the panel over `anchor` (may be null) and brings it forward.
    void showOver(QWidget *anchor);
    // Stops following the anchor and hides the panel.
    void takeDown();

    QWidget *anchor() const { return anchorWidget; }

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void centre();

    QPointer<QWidget> anchorWidget;
};

} // namespace corvane
