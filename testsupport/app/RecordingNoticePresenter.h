#pragma once

#include <QString>
#include <QStringList>

#include "app/platform/NoticePresenter.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

// A notice presenter for tests: it shows nothing, records every notice, keeps posted and
// asked notices open until the test answers them, and answers modal notices through a
// handler the test gives. It keeps the presenter's rules: one open notice per title, a
// repost closes the earlier one, and every notice answers once.
class RecordingNoticePresenter final : public NoticePresenter {
public:
    enum class Way { shown, posted, asked };

    struct Record {
        Way way;
        QString title;
        QString message;
        std::vector<Notice::Row> rows;
        QStringList buttons;
        Notice::Style style;
        bool hasCheckbox = false;
        std::optional<int> answer;                           // how it ended; empty while open
        std::optional<QString> phone = Notice::aboutPhone(); // the phone it is about
    };
    using ModalAnswer = std::function<int(const Record &, Notice::Checkbox *)>;

    // Every notice, in the order it was shown.
    const std::vector<Record> &notices() const { return records; }
    // The titles of the open posted and asked notices, oldest first.
    QStringList openTitles() const;

    // Answers the open posted or asked notice with this title as if button `index` was
    // pressed (-1: closed without a button). Fails the test when no such notice is open.
    void answer(const QString &title, int index);
    // Closes every open posted and asked notice, and those that follow them, running `turn`
    // between rounds, so that nothing waiting for an answer outlives the test.
    void closeAllOpen(const std::function<void()> &turn);
    // Answers modal notices from now on; a modal notice without a handler fails the test.
    void answerModalNotices(ModalAnswer handler) { modalAnswer = std::move(handler); }

    bool isShowing() const override;
    int show(const QString &title, const QString &message, const std::vector<Notice::Row> &rows,
             const QStringList &buttons, Notice::Style style, Notice::Checkbox *checkbox) override;
    void post(const QString &title, const QString &message, const std::vector<Notice::Row> &rows,
              const QStringList &buttons, Notice::Style style, std::function<void(int)> then) override;
    QCoro::Task<int> ask(QString title, QString message, std::vector<Notice::Row> rows, QStringList buttons,
                         Notice::Style style) override;
    void close(const QString &title) override;
    void closeForQuit() override;

    // What show() returns when close() or closeForQuit() ended the modal notice.
    static constexpr int endedFromOutside = -2001;

private:
    struct Open {
        QString title;
        std::size_t record;
        std::function<void(int)> then;
    };

    void open(Record record, std::function<void(int)> then);
    void end(const QString &title, int index);

    std::vector<Record> records;
    std::vector<Open> openNotices;
    ModalAnswer modalAnswer;
    std::optional<QString> modalTitle;
    bool modalEnded = false;
};

} // namespace corvane
