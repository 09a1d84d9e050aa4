/*
 * Runs the preview of phone files: show() turns the chosen files into items and opens the panel,
 * which then asks previewItemAt() for one item at a time. prepare() gives that item its cached
 * copy when there is one, otherwise a placeholder while a single background fetch gets the copy
 * and then refreshes the panel. copyingHandle_ names the object being fetched, so that asking for
 * it again does not restart the fetch. endPreviewPanelControl() cancels the fetch and drops both
 * the items and the cache folder.
 */
#include "app/browser/QuickLook.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>

#include "app/browser/BrowserModel.h"
#include "app/browser/PreviewPanel.h"
#include "app/browser/PrivateCaches.h"
#include "app/browser/UTTypeCache.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Awaited.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/Folders.h"
#include "app/platform/Format.h"
#include "app/transfers/FileWriter.h"
#include "app/transfers/LocalName.h"

#include <algorithm>
#include <limits>

namespace corvane {

using mtpkit::MTPObject;

namespace {

constexpr const char *cacheName = "Preview";
constexpr int placeholderSide = 128;

std::vector<MTPObject> filesAmong(const std::vector<MTPObject> &objects) {
    std::vector<MTPObject> files;
    std::ranges::copy_if(objects, std::back_inserter(files),
                         [](const MTPObject &o) { return !o.isFolder(); });
    return files;
}

QString nameOf(const MTPObject &object) { return LocalName::shown(Convert::toQString(object.name)); }

QString tooLargeTitle(const MTPObject &object) {
    // A size above the largest signed 64-bit value is shown as that value.
    const std::uint64_t shown = std::min<std::uint64_t>(
        object.size, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    return nameOf(object) + QStringLiteral(" — ") + Format::bytes(shown) +
           QStringLiteral(", too large to preview. Download it to see it.");
}

} // namespace

QuickLook &QuickLook::shared() {
    // Lives until the process ends; views and the key monitor reach it at any time.
    static QuickLook *const controller = new QuickLook;
    return *controller;
}

std::filesystem::path QuickLook::folder() { return PrivateCaches::folder(cacheName); }

void QuickLook::install(BrowserSource selectedBrowser) {
    // Clears what an earlier run left behind. A second install() clears the folder again but keeps
    // the first browser source.
    PrivateCaches::remove(cacheName);
    if (!this->selectedBrowser)
        this->selectedBrowser = std::move(selectedBrowser);
}

void QuickLook::uninstall() {
    if (panelShows())
        panel_->close();
    // Called even when no panel shows, so that a running fetch and the cache folder are gone in
    // either case; calling it twice does no harm.
    endPreviewPanelControl();
    selectedBrowser.reset();
    panel_ = nullptr;
}

// A panel that is visible but has not taken control counts as not showing, so toggle() then shows
// items instead of closing it.
bool QuickLook::panelShows() const { return isControlling_ && panel_ != nullptr && panel_->isVisible(); }

bool QuickLook::toggle(BrowserModel &browser, std::optional<std::vector<MTPObject>> objects) {
    if (panelShows()) {
        panel_->close();
        return true;
    }
    return show(browser, std::move(objects));
}

bool QuickLook::spacePressed() {
    BrowserModel *const shown = selectedBrowser ? (*selectedBrowser)() : nullptr;
    if (shown == nullptr)
        return false;
    return toggle(*shown);
}

bool QuickLook::show(BrowserModel &browser, std::optional<std::vector<MTPObject>> objects) {
    const std::vector<MTPObject> files = filesAmong(objects.value_or(browser.selectedObjects()));
    // Tested before anything is assigned, so a refused call leaves the current browser and items
    // as they were.
    if (files.empty() || panel_ == nullptr || !panel_->hasHostWindow())
        return false;
    this->browser = &browser;
    replaceItems(files);
    panel_->open();
    // If the panel takes control only after open() returns, beginPreviewPanelControl() does the
    // reload instead.
    if (isControlling_)
        panel_->reloadData();
    return true;
}

void QuickLook::replaceItems(const std::vector<MTPObject> &files) {
    items_.clear();
    for (const MTPObject &file : files)
        items_.push_back(std::make_shared<PreviewItem>(PreviewItem{file, std::nullopt, nameOf(file)}));
}

void QuickLook::selectionChanged(BrowserModel &browser) {
    if (!panelShows() || this->browser != &browser)
        return;
    const std::vector<MTPObject> files = filesAmong(browser.selectedObjects());
    if (files.empty()) {
        panel_->close();
        return;
    }
    // Handles are compared in order: 3, 5 against 5, 3 counts as a change. An equal list returns
    // early, because a reload would throw the user back to the first item.
    const bool same = std::ranges::equal(files, items_, {}, &MTPObject::handle,
                                         [](const auto &item) { return item->object.handle; });
    if (same)
        return;
    replaceItems(files);
    panel_->reloadData();
    panel_->setCurrentIndex(0);
}

void QuickLook::beginPreviewPanelControl() {
    isControlling_ = true;
    if (panel_ != nullptr)
        panel_->reloadData();
}

void QuickLook::endPreviewPanelControl() {
    isControlling_ = false;
    copyTask.cancel();
    // A stopped fetch returns before it clears the handle. Left set, it would keep prepare() from
    // fetching the same object the next time.
    copyingHandle_.reset();
    items_.clear();
    PrivateCaches::remove(cacheName);
}

std::shared_ptr<PreviewItem> QuickLook::previewItemAt(int index) {
    if (index < 0 || index >= numberOfPreviewItems())
        return nullptr;
    std::shared_ptr<PreviewItem> item = items_[static_cast<std::size_t>(index)];
    // Items are prepared only when asked for, so a long selection does not fetch every file. The
    // item is shared, and fetch() fills in its url and title later.
    prepare(item);
    return item;
}

void QuickLook::prepare(const std::shared_ptr<PreviewItem> &item) {
    if (!browser)
        return;
    const MTPObject &object = item->object;
    std::filesystem::path objectFolder;
    try {
        objectFolder =
            folder() /
            Convert::toPath(PrivateCaches::objectFolderName(browser->device().historyKey(), object.handle));
    } catch (...) {
        // Without a folder of our own nothing is fetched: the copy could be read or swapped.
        qCWarning(logBrowser).noquote()
            << "No private folder for previews:" << describe(std::current_exception());
        return;
    }
    const std::filesystem::path destination =
        objectFolder / Convert::toPath(PrivateCaches::copyName(object.name));
    std::error_code missing;
    // The status is that of the name itself, so a link there does not count as a copy. A missing
    // file gives another type rather than an exception.
    if (std::filesystem::symlink_status(destination, missing).type() == std::filesystem::file_type::regular) {
        item->url = destination;
        item->title = nameOf(object);
        return;
    }
    // An item that already has a url keeps it, so the placeholder is not written again on each
    // request.
    if (!item->url) {
        item->url = placeholder(object, *browser, objectFolder);
        item->title = nameOf(object);
    }
    // A file of exactly the limit is still fetched. A larger one keeps its placeholder, with the
    // reason in its title.
    if (object.size > largestFetched) {
        item->title = tooLargeTitle(object);
        return;
    }
    if (copyingHandle_ == object.handle)
        return;
    // One fetch runs at a time: moving on to an item without a copy gives up the one before it.
    copyTask.cancel();
    copyingHandle_ = object.handle;
    // The item is held by shared pointer because items_ may be cleared during the copy, and the
    // controller by QPointer because it may be gone by the end.
    copyTask.start([self = QPointer<QuickLook>(this), item, device = browser->device().mtp(), destination](
                       std::stop_token stop) { return fetch(self, item, device, destination, stop); });
}

QCoro::Task<> QuickLook::fetch(QPointer<QuickLook> self, std::shared_ptr<PreviewItem> item,
                               std::shared_ptr<mtpkit::MTPDevice> device, std::filesystem::path destination,
                               std::stop_token stop) {
    const Awaited<void> copied = co_await awaited(copy(item->object, std::move(device), destination, stop));
    // A stopped fetch leaves its item as it was; a newer fetch owns the handle now.
    if (stop.stop_requested())
        co_return;
    // Starting from the bare name keeps a failure note from an earlier try from being repeated in
    // the title.
    item->title = nameOf(item->object);
    if (!copied.failed())
        item->url = destination;
    else
        item->title += QStringLiteral(" — couldn't load the preview");
    if (!self)
        co_return;
    if (self->copyingHandle_ == item->object.handle)
        self->copyingHandle_.reset();
    // The selection may have changed during the copy, so the panel is refreshed only if it still
    // shows this very item.
    if (self->panelShows() && self->panel_->currentItem() == item.get())
        self->panel_->refreshCurrentItem();
}

std::optional<std::filesystem::path> QuickLook::placeholder(const MTPObject &object,
                                                            const BrowserModel &browser,
                                                            const std::filesystem::path &folder) {
    const auto thumbnail = browser.thumbnails().find(object.handle);
    // A thumbnail the browser already has is preferred; otherwise the icon of the file's type is
    // drawn.
    const QImage image = thumbnail != browser.thumbnails().end()
                             ? thumbnail->second
                             : UTTypeCache::icon(object).pixmap(placeholderSide).toImage();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded in memory first, so one that is empty or cannot be encoded leaves no
    // file. The item then has no url, and the next prepare() tries again.
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return std::nullopt;
    try {
        // prepare() only composed the path of the object's folder; it has to exist before the
        // writer opens a file in it.
        Folders::makePrivateFolder(folder);
        const std::filesystem::path file = folder / ".placeholder.png";
        FileWriter writer(file, false, false);
        writer.write(std::span(reinterpret_cast<const std::uint8_t *>(png.constData()),
                               static_cast<std::size_t>(png.size())));
        writer.close();
        return file;
    } catch (...) {
        qCWarning(logBrowser).noquote()
            << "A preview's placeholder could not be written:" << describe(std::current_exception());
        return std::nullopt;
    }
}

} // namespace corvane
