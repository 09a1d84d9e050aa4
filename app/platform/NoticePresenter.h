#pragma once

#include <QString>
#include <QStringList>

#include "app/platform/Notice.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace corvane {

// What shows notices. A notice's title is its identity: at most one posted notice per
// title is open, and notices are closed by title. Main thread only.
class NoticePresenter {
public:
    virtual ~NoticePresenter() = default;

    // True while a modal notice runs or any posted notice is open.
    virtual bool isShowing() const = 0;

    // Shows a modal notice and returns when it ends: the pressed button's index, -1 for
    // Escape, or an index outside the buttons when close(title) or closeForQuit() ended it.
    // Only a modal notice takes a tick box (may be null).
    virtual int show(const QString &title, const QString &message, const std::vector<Notice::Row> &rows,
                     const QStringList &buttons, Notice::Style style, Notice::Checkbox *checkbox) = 0;

    // Shows a notice and returns at once. An open posted notice with the same title is
    // closed first (its `then` gets -1). `then`, when given, is called once with the
    // pressed button's index, or -1 when the notice was closed without one.
    virtual void post(const QString &title, const QString &message, const std::vector<Notice::Row> &rows,
                      const QStringList &buttons, Notice::Style style, std::function<void(int)> then) = 0;

    // Posts the notice and resumes with its first answer. Does not wait for other notices
    // to close first: that is Notice::ask.
    virtual QCoro::Task<int> ask(QString title, QString message, std::vector<Notice::Row> rows,
                                 QStringList buttons, Notice::Style style) = 0;

    // Closes the open posted notice with this title (it answers -1); else ends the modal
    // notice with this title; else does nothing.
    virtual void close(const QString &title) = 0;

    // Closes every open posted notice (each answers -1), then ends a running modal notice.
    virtual void closeForQuit() = 0;
};

} // namespace corvane
