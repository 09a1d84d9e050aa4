#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <stop_token>

namespace mtpkit {
class MTPDevice;
}

namespace corvane {

class ProgressReporter;
class TransferItem;

// Sends one item's file to its phone folder: as a new object, or in place of the object it
// replaces, which goes only once the new one is whole.
class PhoneUpload {
public:
    static QCoro::Task<> perform(std::shared_ptr<TransferItem> item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                 std::shared_ptr<ProgressReporter> reporter, std::stop_token stop);
    // The hidden name a replacing upload sends `middle` under on the phone.
    static QString temporaryName(const QString &middle);
    // The failure of an upload whose source is no file to read to its end.
    static std::exception_ptr notRegularFile(const QString &name);

private:
    // Deletes the object the item replaces, once the new one is whole.
    static QCoro::Task<> removeReplaced(std::shared_ptr<TransferItem> item,
                                        std::shared_ptr<mtpkit::MTPDevice> mtp);
};

} // namespace corvane
