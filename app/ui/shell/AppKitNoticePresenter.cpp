/*
 * Shows notices in two ways: show() blocks in its own event loop and returns the button's index,
 * while post() returns at once and calls back later, which ask() turns into an awaitable result.
 * Both build their panel through present(), which picks the parent window and the size, and both
 * log the opening and the answer under a masked title. Open notices are kept in modalRuns, newest
 * last, and in posted, by title; close() and closeForQuit() find them there. Each notice takes its
 * first answer only.
 */
#include "app/ui/shell/AppKitNoticePresenter.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>

#include "app/phones/Prefs.h"
#include "app/platform/Completion.h"
#include "app/platform/EventLog.h"
#include "app/ui/browser/BrowserWindow.h"
#include "app/ui/kit/Sheets.h"
#include "app/ui/kit/WindowList.h"

#include <algorithm>

namespace corvane {

namespace {

// Button 0 ends the panel with 1000, button 1 with 1001, and show() subtracts the base again.
// QDialog's own results 0 and 1 come out as -1000 and -999, so they cannot pass for a button.
constexpr int buttonCodeBase = 1000;
constexpr int endedCode = -1001;
constexpr int parentMargin = 40;
constexpr int widthWithRows = 340;
constexpr int widthWithoutRows = 272;
constexpr int widestWithoutParent = 560;
constexpr int heightWithoutScreen = 800;
constexpr int heightMargin = 40;
static_assert(endedCode - buttonCodeBase == AppKitNoticePresenter::endedFromOutside);

// An ordinary window the user works in: not a dialog, panel, tool window or menu.
bool isCandidate(const QWidget *window) {
    return window->isVisible() && window->windowType() == Qt::Window &&
           !window->objectName().contains(QStringLiteral("settings"), Qt::CaseInsensitive);
}

// The ordinary window that `window` belongs to, through any dialogs over it.
QWidget *ordinaryWindow(QWidget *window) {
    while (window != nullptr && window->windowType() != Qt::Window)
        window = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr;
    return window;
}

// Names in a notice title stand in curly quotes; phone nicknames may stand anywhere. The
// log keeps neither: quoted text becomes "“<name>”" and every nickname longer than one
// character, in any letter case, "<nickname>". Nicknames are replaced as they are, never
// read as patterns.
QString masked(const QString &title) {
    // Matches up to the nearest closing quote, so two quoted names in one title are masked
    // separately and the words between them stay.
    static const QRegularExpression quoted(QStringLiteral("“[^”]*”"));
    QString result = QString(title).replace(quoted, QStringLiteral("“<name>”"));
    // A nickname of one letter is skipped because replacing it would break up ordinary words.
    for (const QString &nickname : Prefs::nicknames())
        if (nickname.size() > 1)
            result.replace(nickname, QStringLiteral("<nickname>"), Qt::CaseInsensitive);
    return result;
}

} // namespace

// Frees the panels still open without calling their answers, so their callers are not told.
AppKitNoticePresenter::~AppKitNoticePresenter() {
    for (auto &[title, notice] : posted)
        delete notice.panel;
}

bool AppKitNoticePresenter::isShowing() const { return !modalRuns.empty() || !posted.empty(); }

int AppKitNoticePresenter::show(const QString &title, const QString &message,
                                const std::vector<Notice::Row> &rows, const QStringList &buttons,
                                Notice::Style style, Notice::Checkbox *checkbox) {
    // Lives on this stack frame while the button handler and modalRuns point to it. That holds
    // because exec() returns, and the entry is erased, before the frame ends.
    ModalRun run{title, nullptr, false};
    // Has to come before the AboutPhone below, since present() chooses the parent window by the
    // phone the notice is about.
    std::unique_ptr<NoticePanel> panel =
        present({title, message, rows, buttons, style, checkbox}, Qt::ApplicationModal,
                [&run](int index) { end(run, buttonCodeBase + index); });
    run.panel = panel.get();
    log(title, std::nullopt, buttons);
    // The run's own loop serves everything else meanwhile: none of that is about this phone.
    const Notice::AboutPhone nobody(std::nullopt);
    modalRuns.push_back(&run);
    const int result = panel->exec() - buttonCodeBase;
    std::erase(modalRuns, &run);
    log(title, result, buttons);
    panel->takeDown();
    return result;
}

void AppKitNoticePresenter::post(const QString &title, const QString &message,
                                 const std::vector<Notice::Row> &rows, const QStringList &buttons,
                                 Notice::Style style, std::function<void(int)> then) {
    // A notice with the same title replaces the open one, whose caller gets -1. The close function
    // is copied first, because erasing the entry destroys the stored one.
    if (auto open = posted.find(title); open != posted.end()) {
        const std::function<void()> closeEarlier = open->second.close;
        posted.erase(open);
        closeEarlier();
    }
    // Besides marking the first answer, this pointer identifies the notice, since titles can be
    // used again. The panel holder beside it starts empty because the answer function has to exist
    // before the panel that calls it.
    auto answered = std::make_shared<bool>(false);
    auto panel = std::make_shared<QPointer<NoticePanel>>();
    // Runs once, for the first answer: takes the panel down, then tells the caller.
    auto answer = [this, answered, panel, title, buttons, then = std::move(then)](int index) {
        if (*answered)
            return;
        *answered = true;
        // Deletion is put off because this usually runs inside the panel's own button handler.
        if (NoticePanel *shown = *panel) {
            shown->takeDown();
            shown->deleteLater();
        }
        // The pointers are compared so that a newer notice under the same title keeps its entry.
        // The entry goes before the callback runs, so the callback can post the same title again.
        if (auto open = posted.find(title); open != posted.end() && open->second.answered == answered)
            posted.erase(open);
        log(title, index, buttons);
        if (then)
            then(index);
    };
    // Ownership leaves the unique_ptr here; the answer function deletes the panel, or the
    // destructor does if no answer comes.
    NoticePanel *shown =
        present({title, message, rows, buttons, style, nullptr}, Qt::NonModal, answer).release();
    *panel = shown;
    log(title, std::nullopt, buttons);
    posted[title] = Posted{answered, [answer] { answer(-1); }, shown};
    shown->raise();
    shown->activateWindow();
}

// The result is the index of the button, or -1 when the notice is closed or replaced without one.
QCoro::Task<int> AppKitNoticePresenter::ask(QString title, QString message, std::vector<Notice::Row> rows,
                                            QStringList buttons, Notice::Style style) {
    Completion<int> answered;
    post(title, message, rows, buttons, style, [answered](int index) mutable { answered.complete(index); });
    co_return co_await answered;
}

// Closes one notice at most: a posted one first, otherwise the newest modal run with this title
// that is not already ending.
void AppKitNoticePresenter::close(const QString &title) {
    if (auto open = posted.find(title); open != posted.end()) {
        // Copied because the call erases the entry that holds it.
        const std::function<void()> closeIt = open->second.close;
        closeIt();
        return;
    }
    for (auto run = modalRuns.rbegin(); run != modalRuns.rend(); ++run) {
        if ((*run)->title == title && !(*run)->ended) {
            end(**run, endedCode);
            return;
        }
    }
}

// The close functions are gathered first, since each one erases its entry from posted and would
// upset a loop over it. Modal runs are only told to end, newest first; each leaves modalRuns when
// its own exec() returns.
void AppKitNoticePresenter::closeForQuit() {
    std::vector<std::function<void()>> closes;
    for (const auto &[title, notice] : posted)
        closes.push_back(notice.close);
    for (const std::function<void()> &closeIt : closes)
        closeIt();
    for (auto run = modalRuns.rbegin(); run != modalRuns.rend(); ++run)
        end(**run, endedCode);
}

// Prefers a window named as a main one, then the ordinary window behind the active one, then the
// first candidate. The result is null when no candidate is visible.
QWidget *AppKitNoticePresenter::mainWindow() {
    QList<QWidget *> candidates = WindowList::shared().windows();
    candidates.removeIf([](const QWidget *window) { return !isCandidate(window); });
    for (QWidget *window : candidates)
        if (window->objectName().startsWith(QStringLiteral("main")))
            return window;
    if (QWidget *active = ordinaryWindow(QApplication::activeWindow()); candidates.contains(active))
        return active;
    return candidates.isEmpty() ? nullptr : candidates.first();
}

QWidget *AppKitNoticePresenter::phoneWindow(const QString &key) {
    for (QWidget *window : WindowList::shared().windows()) {
        const auto *browser = qobject_cast<BrowserWindow *>(window);
        if (browser != nullptr && isCandidate(browser) && browser->role() == WindowRole::phone(key))
            return window;
    }
    return nullptr;
}

// A parent 360 wide and 600 high allows a width of 320 and a height of 560: a notice with rows
// then gets 320 instead of 340, one without rows its usual 272. With no parent the width is the
// usual one, and the height comes from the screen, or is 800 - 40 = 760 without one.
std::unique_ptr<NoticePanel> AppKitNoticePresenter::present(const NoticeView::Content &content,
                                                            Qt::WindowModality modality,
                                                            std::function<void(int)> onButton) {
    QWidget *parent = Notice::aboutPhone() ? phoneWindow(*Notice::aboutPhone()) : nullptr;
    if (parent == nullptr)
        parent = mainWindow();
    int widest = widestWithoutParent;
    int height = heightWithoutScreen;
    if (parent != nullptr) {
        widest = parent->frameGeometry().width() - parentMargin;
        height = parent->frameGeometry().height();
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        height = screen->availableGeometry().height();
    }
    const int width = std::min(widest, content.rows.empty() ? widthWithoutRows : widthWithRows);
    auto panel = std::make_unique<NoticePanel>(content, width, height - heightMargin, std::move(onButton));
    panel->setWindowModality(modality);
    // Goes over the innermost sheet of the parent, so that the notice is not hidden behind a sheet
    // already open.
    panel->showOver(parent != nullptr ? Sheets::innermost(parent) : nullptr);
    panel->floatWhileCovered();
    return panel;
}

// The first ending wins: a run already told to close keeps its code even if a button is pressed
// before its loop has returned.
void AppKitNoticePresenter::end(ModalRun &run, int code) {
    if (run.ended)
        return;
    run.ended = true;
    if (run.panel != nullptr)
        run.panel->done(code);
}

// No index means the notice has just opened. An index outside the list, such as -1 from a closed
// post or -2001 from a modal run ended from outside, is logged as closed without a button, and the
// test also guards the lookup below.
void AppKitNoticePresenter::log(const QString &title, std::optional<int> index, const QStringList &buttons) {
    const QString shownTitle = masked(title);
    if (!index)
        EventLog::add(QStringLiteral("Notice: ") + shownTitle);
    else if (*index < 0 || *index >= buttons.size())
        EventLog::add(QStringLiteral("Notice closed: ") + shownTitle);
    else
        EventLog::add(QStringLiteral("Notice closed with ") + buttons[*index] + QStringLiteral(": ") +
                      shownTitle);
}

} // namespace corvane
