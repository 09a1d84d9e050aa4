#pragma once

namespace corvane {

struct PreviewItem;

// The window that previews phone files, as the preview controller drives it. It asks
// the controller for its items; it takes control when it shows and gives it up when it
// hides.
class PreviewPanel {
public:
    virtual ~PreviewPanel() = default;

    // Whether a window of ours is there to preview from: the active one, else a main one.
    virtual bool hasHostWindow() const = 0;
    virtual bool isVisible() const = 0;
    // Shows the panel in front and gives it the keyboard.
    virtual void open() = 0;
    virtual void close() = 0;
    // Asks the controller again for the items and shows the current one afresh.
    virtual void reloadData() = 0;
    // Shows the current item afresh, as it is now.
    virtual void refreshCurrentItem() = 0;
    virtual const PreviewItem *currentItem() const = 0;
    virtual void setCurrentIndex(int index) = 0;
};

} // namespace corvane
