#pragma once

#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "MTPKit/codec/MTPObject.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QEventLoop;

namespace corvane {

class BrowserModel;

// What a drag of phone objects carries: our own marker, and a list of files that is made
// only when a drop target asks for it. The objects are then downloaded through the
// transfer queue into a fresh private folder while a local event loop waits, and the list
// names the files that arrived there; a failed or cancelled one is left out.
class PhoneFilesMimeData : public QMimeData {
    Q_OBJECT

public:
    PhoneFilesMimeData(BrowserModel &browser, std::vector<mtpkit::MTPObject> objects);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    // What one drop waits for.
    struct Fetch {
        std::vector<std::optional<std::filesystem::path>> files;
        int pending = 0;
        QPointer<QEventLoop> loop;
    };

    QList<QUrl> fetched() const;
    static QCoro::Task<> download(std::shared_ptr<Fetch> fetch, std::size_t index,
                                  QPointer<BrowserModel> browser, mtpkit::MTPObject object,
                                  std::filesystem::path folder);

    QPointer<BrowserModel> browser;
    std::vector<mtpkit::MTPObject> objects;
    // Target programs may ask more than once; the files are fetched for the first.
    mutable std::optional<QList<QUrl>> delivered;
};

} // namespace corvane
