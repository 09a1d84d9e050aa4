#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/browser/PreviewItem.h"
#include "app/platform/StoredTask.h"

#include "MTPKit/codec/MTPObject.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace mtpkit {
class MTPDevice;
}

namespace corvane {

class BrowserModel;
class PreviewPanel;

// Previews phone files without downloading them: decides which files of a browser the
// preview panel steps through, opens and closes the panel, and fetches the file shown
// into a private cache folder, one file at a time, with a placeholder picture until it
// has arrived. Main thread only; one controller serves the whole program.
class QuickLook : public QObject {
    Q_OBJECT

public:
    using BrowserSource = std::function<BrowserModel *()>;

    // The largest file fetched for a preview.
    static constexpr std::uint64_t largestFetched = 0xC800000;
    // Bytes asked for by each partial read of a fetch.
    static constexpr std::uint32_t chunk = 0x800000;

    QuickLook() = default;
    static QuickLook &shared();

    // The cache of fetched copies, made private when missing; throws std::system_error
    // when it cannot be.
    static std::filesystem::path folder();
    // Copies a phone file to `destination` through "." + its name + ".part" beside it,
    // never replacing a file there. Throws the first error met (the cancellation error
    // once `stop` is requested), leaving no temporary behind; a copy that ends short of
    // the object's listed size fails with MTPError::incomplete.
    static QCoro::Task<> copy(mtpkit::MTPObject object, std::shared_ptr<mtpkit::MTPDevice> device,
                              std::filesystem::path destination, std::stop_token stop);

    // When a window's content is shown: empties the cache and, the first time, keeps how
    // to find the browser that the Space key previews.
    void install(BrowserSource selectedBrowser);
    // When the application that installed it ends: ends any preview and forgets the way to
    // its browsers and its panel, so that an application made after it previews its own.
    void uninstall();
    void setPanel(PreviewPanel *panel) { panel_ = panel; }
    PreviewPanel *panel() const { return panel_; }

    // Closes the panel when it shows, else opens it for `objects` (none: the selection).
    // True when it closed or opened it.
    bool toggle(BrowserModel &browser, std::optional<std::vector<mtpkit::MTPObject>> objects = std::nullopt);
    // The Space key, once the key monitor found it meant for us; true takes the key.
    bool spacePressed();
    // The panel follows a browser's selection while it shows that browser's files.
    void selectionChanged(BrowserModel &browser);

    // Control of the panel, from its showing to its hiding.
    void beginPreviewPanelControl();
    void endPreviewPanelControl();
    bool isControlling() const { return isControlling_; }

    int numberOfPreviewItems() const { return static_cast<int>(items_.size()); }
    // The item at `index`, prepared for showing: its copy, or its placeholder while the
    // copy is fetched. None past the end.
    std::shared_ptr<PreviewItem> previewItemAt(int index);

    const std::vector<std::shared_ptr<PreviewItem>> &items() const { return items_; }
    std::optional<std::uint32_t> copyingHandle() const { return copyingHandle_; }

private:
    bool show(BrowserModel &browser, std::optional<std::vector<mtpkit::MTPObject>> objects);
    bool panelShows() const;
    void replaceItems(const std::vector<mtpkit::MTPObject> &files);
    void prepare(const std::shared_ptr<PreviewItem> &item);
    static std::optional<std::filesystem::path> placeholder(const mtpkit::MTPObject &object,
                                                            const BrowserModel &browser,
                                                            const std::filesystem::path &folder);
    static QCoro::Task<> fetch(QPointer<QuickLook> self, std::shared_ptr<PreviewItem> item,
                               std::shared_ptr<mtpkit::MTPDevice> device, std::filesystem::path destination,
                               std::stop_token stop);

    QPointer<BrowserModel> browser;
    std::vector<std::shared_ptr<PreviewItem>> items_;
    bool isControlling_ = false;
    std::optional<BrowserSource> selectedBrowser;
    StoredTask copyTask;
    std::optional<std::uint32_t> copyingHandle_;
    PreviewPanel *panel_ = nullptr;
};

} // namespace corvane
