#pragma once

#include <QSet>
#include <QString>

#include <map>
#include <memory>

namespace corvane {

class TransferItem;

// The files one plan of a folder pair copies, as the pairs that copy into the same folders
// see them. Until the plan is handed to the transfers they are all its own, so that the
// plans of one hand-over copy a file once; from then on only a file whose item is still on
// its way counts. A plan dropped unstarted (declined, refused by a drive check) takes them
// with it: the makers of its copies are all that hold this. Main thread only.
class PlannedFiles {
public:
    // A file the plan copies, by its path below the pair's folder.
    void add(const QString &path) { paths.insert(path); }
    // The plan's copy of `path` went to the transfers as `item`.
    void handedOver(const QString &path, const std::shared_ptr<TransferItem> &item);

    // The files no other pair should copy or take over now.
    QSet<QString> claimed() const;
    // Not handed to the transfers yet: it may still be declined or refused.
    bool waiting() const { return !started; }

private:
    QSet<QString> paths;
    std::map<QString, std::weak_ptr<TransferItem>> items;
    bool started = false;
};

} // namespace corvane
