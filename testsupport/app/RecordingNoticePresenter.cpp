/*
 * Records each notice and routes its answer back to whoever raised it. Posted and asked notices
 * share one path: open() stores a record and a continuation, and end() writes the answer and runs
 * the continuation. A modal notice stays out of that list and is answered inside show() by the
 * test's handler. Open entries refer to records by index, which stays valid because records are
 * only appended.
 */
#include "testsupport/app/RecordingNoticePresenter.h"

#include "app/platform/Completion.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {

QStringList RecordingNoticePresenter::openTitles() const {
    QStringList titles;
    for (const Open &notice : openNotices)
        titles.append(notice.title);
    return titles;
}

void RecordingNoticePresenter::answer(const QString &title, int index) {
    if (!openTitles().contains(title)) {
        ADD_FAILURE() << "No open notice titled " << title.toStdString();
        return;
    }
    end(title, index);
}

bool RecordingNoticePresenter::isShowing() const { return modalTitle.has_value() || !openNotices.empty(); }

int RecordingNoticePresenter::show(const QString &title, const QString &message,
                                   const std::vector<Notice::Row> &rows, const QStringList &buttons,
                                   Notice::Style style, Notice::Checkbox *checkbox) {
    records.push_back(
        Record{Way::shown, title, message, rows, buttons, style, checkbox != nullptr, std::nullopt});
    // An index still finds this record after the handler has raised further notices and the vector
    // has grown.
    const std::size_t index = records.size() - 1;
    modalTitle = title;
    modalEnded = false;
    int result = -1;
    if (modalAnswer)
        result = modalAnswer(records[index], checkbox);
    else
        ADD_FAILURE() << "Unexpected modal notice " << title.toStdString();
    // A close that arrived while the handler ran overrides whatever the handler returned.
    if (modalEnded)
        result = endedFromOutside;
    modalTitle.reset();
    records[index].answer = result;
    return result;
}

void RecordingNoticePresenter::post(const QString &title, const QString &message,
                                    const std::vector<Notice::Row> &rows, const QStringList &buttons,
                                    Notice::Style style, std::function<void(int)> then) {
    open(Record{Way::posted, title, message, rows, buttons, style, false, std::nullopt}, std::move(then));
}

QCoro::Task<int> RecordingNoticePresenter::ask(QString title, QString message, std::vector<Notice::Row> rows,
                                               QStringList buttons, Notice::Style style) {
    Completion<int> answered;
    // The continuation completes the awaited value, so closing the notice resumes the coroutine
    // with -1.
    open(Record{Way::asked, title, message, std::move(rows), buttons, style, false, std::nullopt},
         [answered](int index) mutable { answered.complete(index); });
    co_return co_await answered;
}

void RecordingNoticePresenter::close(const QString &title) {
    if (openTitles().contains(title))
        end(title, -1);
    else if (modalTitle == title)
        modalEnded = true;
}

void RecordingNoticePresenter::closeForQuit() {
    for (const QString &title : openTitles())
        end(title, -1);
    if (modalTitle)
        modalEnded = true;
}

void RecordingNoticePresenter::open(Record record, std::function<void(int)> then) {
    // The earlier notice's continuation runs with -1 before the new record is added.
    if (openTitles().contains(record.title))
        end(record.title, -1);
    records.push_back(std::move(record));
    openNotices.push_back(Open{records.back().title, records.size() - 1, std::move(then)});
}

void RecordingNoticePresenter::end(const QString &title, int index) {
    auto found = std::find_if(openNotices.begin(), openNotices.end(),
                              [&](const Open &notice) { return notice.title == title; });
    // Needs an open notice with this title. The entry leaves the list and the answer is recorded
    // before the continuation runs, as that may open or close notices itself.
    Open ended = std::move(*found);
    openNotices.erase(found);
    records[ended.record].answer = index;
    if (ended.then)
        ended.then(index);
}

void RecordingNoticePresenter::closeAllOpen(const std::function<void()> &turn) {
    // Each round works on a snapshot of the titles, so notices opened by continuations wait for
    // the next one. The limit of 50 stops notices that keep reopening from looping forever.
    for (int round = 0; round < 50 && !openTitles().isEmpty(); ++round) {
        for (const QString &title : openTitles())
            answer(title, -1);
        turn();
    }
}

} // namespace corvane
