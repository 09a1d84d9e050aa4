#pragma once

#include <QPointer>
#include <QWidget>

#include "app/platform/NoticePresenter.h"
#include "app/ui/shell/NoticePanel.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// Shows notices as panels over the main window, centred on its innermost sheet and
// following it, or centred on the screen when no window is open. A notice about a phone
// that has a window of its own shows over that window instead.
//
// Modal notices may nest: a notice shown from inside another's modal run (a phone coming
// back, the quit command) runs in a loop of its own. Each run is kept on a stack, so the
// outer notice still counts as showing when the inner one ends, a close by title reaches
// either, and quitting ends them innermost first.
class AppKitNoticePresenter final : public NoticePresenter {
public:
    AppKitNoticePresenter() = default;
    ~AppKitNoticePresenter() override;
    AppKitNoticePresenter(const AppKitNoticePresenter &) = delete;
    AppKitNoticePresenter &operator=(const AppKitNoticePresenter &) = delete;

    bool isShowing() const override;
    int show(const QString &title, const QString &message, const std::vector<Notice::Row> &rows,
             const QStringList &buttons, Notice::Style style, Notice::Checkbox *checkbox) override;
    void post(const QString &title, const QString &message, const std::vector<Notice::Row> &rows,
              const QStringList &buttons, Notice::Style style, std::function<void(int)> then) override;
    QCoro::Task<int> ask(QString title, QString message, std::vector<Notice::Row> rows, QStringList buttons,
                         Notice::Style style) override;
    void close(const QString &title) override;
    void closeForQuit() override;

    // The window notices are shown over: among the visible ordinary windows that are not
    // the Settings window, the first whose identifier starts with "main", else the active
    // one, else the first in window order; none when there is none.
    static QWidget *mainWindow();
    // The shown window of the phone with this history key, when it has one.
    static QWidget *phoneWindow(const QString &key);

    // What show() returns when close() or closeForQuit() ended the modal notice.
    static constexpr int endedFromOutside = -2001;

private:
    struct ModalRun {
        QString title;
        QPointer<NoticePanel> panel;
        bool ended = false;
    };
    struct Posted {
        std::shared_ptr<bool> answered;
        std::function<void()> close; // answers -1
        QPointer<NoticePanel> panel;
    };

    // Builds, places and shows the panel of a notice.
    std::unique_ptr<NoticePanel> present(const NoticeView::Content &content, Qt::WindowModality modality,
                                         std::function<void(int)> onButton);
    static void end(ModalRun &run, int code);
    // The event-log line of a notice shown (no index) or ended.
    static void log(const QString &title, std::optional<int> index, const QStringList &buttons);

    std::vector<ModalRun *> modalRuns; // innermost last
    std::map<QString, Posted> posted;
};

} // namespace corvane
