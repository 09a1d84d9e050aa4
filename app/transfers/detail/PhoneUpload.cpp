#include "app/transfers/detail/PhoneUpload.h"

#include "app/transfers/TransferItem.h"

#include "app/platform/Awaited.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/MainActor.h"
#include "app/transfers/FileReader.h"
#include "app/transfers/LocalFile.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/TransferError.h"
#include "app/transfers/detail/FoundObject.h"
#include "app/transfers/detail/ProgressReporter.h"

#include "MTPKit/codec/MTPNewObjectInfo.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/POSIXError.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace corvane {

QString PhoneUpload::temporaryName(const QString &middle) {
    // The phone's file system counts bytes too: a name of wide letters that fits in units
    // may not fit there.
    return LocalName::fitted(QStringLiteral("."), middle, QStringLiteral(".corvane-part"),
                             LocalName::phoneNameLimit, true, LocalName::nameLimit);
}

std::exception_ptr PhoneUpload::notRegularFile(const QString &name) {
    return std::make_exception_ptr(
        TransferError::failed(QStringLiteral("“") + LocalName::shown(name) +
                              QStringLiteral("” is not a regular file, so it was not uploaded")));
}

QCoro::Task<> PhoneUpload::removeReplaced(std::shared_ptr<TransferItem> item,
                                          std::shared_ptr<mtpkit::MTPDevice> mtp) {
    const std::uint32_t storage = item->storageID();
    const std::uint32_t parent = item->parentHandle();
    const std::string name = Convert::toStdString(item->name);
    if (co_await FoundObject::deleteIfUnmoved(mtp, {*item->replaces(), storage, parent, name}))
        co_return;
    // The file found when the upload was planned has gone from its place, or a person
    // renamed or moved it meanwhile, to keep it: it stays. The upload replaces what has
    // its name in the folder now, if anything does.
    const std::vector<mtpkit::MTPObject> children = co_await deviceCall(
        mtp, {}, [storage, parent](mtpkit::MTPDevice &device) { return device.children(storage, parent); });
    const auto now = std::find_if(children.begin(), children.end(),
                                  [&](const mtpkit::MTPObject &child) { return child.name == name; });
    if (now != children.end() && !now->isFolder())
        co_await deviceCall(
            mtp, {}, [handle = now->handle](mtpkit::MTPDevice &device) { device.deleteObject(handle); });
}

QCoro::Task<> PhoneUpload::perform(std::shared_ptr<TransferItem> item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                   std::shared_ptr<ProgressReporter> reporter, std::stop_token stop) {
    if (!item->source())
        co_return;
    // The phone answers a name it will not take with a bare "General error", which no retry
    // could mend: say what is wrong with it instead, before asking.
    if (const std::optional<QString> refusal = LocalName::phoneRefusal(item->name))
        throw TransferError::failed(QStringLiteral("“") + LocalName::shown(item->name) +
                                    QStringLiteral("” can't be uploaded: ") + *refusal);
    const std::filesystem::path source = *item->source();
    // Checked before anything opens it: reading a pipe or a device would not end.
    struct stat facts {};
    if (::stat(source.c_str(), &facts) != 0)
        throw mtpkit::posixError(errno, source);
    if (!S_ISREG(facts.st_mode))
        std::rethrow_exception(notRegularFile(item->name));
    auto reader = std::make_shared<FileReader>(source);
    // What was opened is what is measured and sent, whatever took the name meanwhile.
    const std::optional<LocalFile::Info> opened = LocalFile::stat(reader->fd());
    if (!opened)
        std::rethrow_exception(notRegularFile(item->name));
    if (opened->size != item->totalBytes())
        item->setTotalBytes(opened->size);

    const std::uint32_t storage = item->storageID();
    const std::uint32_t parent = item->parentHandle();
    const std::uint64_t size = opened->size;
    const std::optional<mtpkit::Date> modified = opened->modified;
    mtpkit::MTPDevice::Outgoing::Fill fill = [reader](std::span<std::uint8_t> into) {
        return static_cast<std::int64_t>(reader->read(into));
    };
    mtpkit::MTPDevice::Progress progress = [reporter](std::uint64_t sent) { reporter->report(sent); };
    const auto send = [=](const QString &name, std::function<void()> created) {
        return deviceCall(mtp, stop, [=, name = Convert::toStdString(name)](mtpkit::MTPDevice &device) {
            return device.upload(storage, parent, name, size, modified, fill, progress, created);
        });
    };
    // Renames and deletes run whatever the stop: cancellation is noticed while data moves.
    const auto rename = [mtp](std::uint32_t handle, const QString &to) {
        return deviceCall(mtp, {}, [handle, to = Convert::toStdString(to)](mtpkit::MTPDevice &device) {
            device.rename(handle, to);
        });
    };
    // A left-over object that cannot be deleted is left where it is.
    const auto remove = [mtp](std::uint32_t handle) -> QCoro::Task<> {
        co_await awaited(
            deviceCall(mtp, {}, [handle](mtpkit::MTPDevice &device) { device.deleteObject(handle); }));
    };
    const auto made = [=](std::uint32_t handle) {
        return mtpkit::MTPNewObjectInfo::file(storage, parent, Convert::toStdString(item->name), size,
                                              modified)
            .made(handle);
    };
    const auto sendReplacing = [=]() -> QCoro::Task<> {
        const std::uint32_t handle = co_await send(temporaryName(item->name), {});
        if ((co_await awaited(rename(handle, temporaryName(item->name + QStringLiteral(".2"))))).failed()) {
            co_await remove(handle);
            throw TransferError::failed(QStringLiteral("this phone can't rename files, so ") +
                                        LocalName::shown(item->name) + QStringLiteral(" was not replaced"));
        }
        co_await removeReplaced(item, mtp);
        item->setReplaces(std::nullopt);
        co_await rename(handle, item->name);
        item->sent = made(handle);
    };

    const auto sendNew = [=]() -> QCoro::Task<> {
        item->createdOnPhone = false;
        const std::uint32_t handle =
            co_await send(item->name, [item] { MainActor::post([item] { item->createdOnPhone = true; }); });
        item->sent = made(handle);
    };

    // The closures live in this frame while their tasks run.
    const Awaited<void> sent = co_await awaited(item->replaces() ? sendReplacing() : sendNew());
    reader->close();
    if (sent.failed())
        std::rethrow_exception(sent.error());
}

} // namespace corvane
