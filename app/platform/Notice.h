#pragma once

#include <QString>
#include <QStringList>

#include "app/platform/Installed.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace corvane {

class NoticePresenter;

// The one way the program speaks to the user: alerts, questions, warnings and reports.
// A notice has a title (its identity), a message, optional rows, buttons and a style; the
// answer is the index of the pressed button (0 is the default), or -1 when the notice was
// closed without one.
namespace Notice {

// One line of a notice: a phone, a group of files, a step.
struct Row {
    QString symbol; // the row's icon when it is neither a warning nor done
    QString title;
    QString detail;
    bool warning = false; // wins over done
    bool done = false;
    std::optional<QString> trailing; // a short right-aligned text; absent differs from empty
    bool operator==(const Row &) const = default;
};

enum class Style { info, warning };

// A tick box shown in a modal notice. The caller keeps it and reads isOn after the notice
// has closed; the notice writes every change of the box to it.
class Checkbox {
public:
    explicit Checkbox(QString title) : title(std::move(title)) {}
    QString title;
    bool isOn = false;
};

// The phone a notice is about, by history key, while the scope lives: the presenter shows
// a notice made meanwhile by `show` or `post` over that phone's own window when it has one.
// None stands for the application's own notices. The scope is for work that does not wait:
// a coroutine that waits inside it would lend its phone to whatever runs meanwhile, so
// an asked notice takes its phone as an argument instead (`askAbout`).
class AboutPhone {
public:
    explicit AboutPhone(std::optional<QString> key);
    ~AboutPhone();
    AboutPhone(const AboutPhone &) = delete;
    AboutPhone &operator=(const AboutPhone &) = delete;

private:
    std::optional<QString> outer;
};
// The history key of the phone the notice being made is about; none for the application's own.
const std::optional<QString> &aboutPhone();

// The application's presenter. The application installs it at start-up; tests install a
// recording one.
NoticePresenter &presenter();
void setPresenter(std::shared_ptr<NoticePresenter> presenter);
using PresenterScope = Installed<NoticePresenter>::Scope;

// One notice at a time: waits, checking every 0.3 s, until no notice is showing, then asks
// through the presenter and returns the pressed button's index, or -1 when the notice was
// closed without a button.
QCoro::Task<int> ask(QString title, QString message, std::vector<Row> rows, QStringList buttons, Style style);
// The same, for an offer that holds only while `withdrawn` is not stopped (a phone's
// connection): stopped while it waits, it never shows; stopped while it shows, it closes.
// Either way it answers -1.
QCoro::Task<int> ask(QString title, QString message, std::vector<Row> rows, QStringList buttons, Style style,
                     std::stop_token withdrawn);
// The same, for a notice about the phone with the history key `phone`: whenever its turn
// comes, it stands over that phone's own window when it has one.
QCoro::Task<int> askAbout(std::optional<QString> phone, QString title, QString message, std::vector<Row> rows,
                          QStringList buttons, Style style, std::stop_token withdrawn = {});

} // namespace Notice

} // namespace corvane
