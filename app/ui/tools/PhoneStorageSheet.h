#pragma once

#include "app/storage/PhoneStorageModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace corvane {

// The Phone Storage sheet of one phone storage: what uses its space as the model's walk
// finds it, while the walk runs and after. "Free Up Space…" closes it and then goes on to
// the Free Up Space sheet of the phone through the presenter's action; while the phone is
// away it stays open and says so. Every way of closing it stops the walk.
class PhoneStorageSheet : public ToolSheet {
    Q_OBJECT

public:
    using FreeUpSpace = std::function<void(ConnectedDevice &)>;

    PhoneStorageSheet(std::shared_ptr<PhoneStorageModel> model, FreeUpSpace freeUpSpace,
                      QWidget *parent = nullptr);

    const PhoneStorageModel &model() const { return *model_; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *footer();
    void showModel();
    QWidget *kinds() const;
    QWidget *foldersList() const;
    QWidget *largestList() const;
    QWidget *bar(const QString &title, const QString &symbol, std::uint64_t bytes, bool muted) const;

    std::shared_ptr<PhoneStorageModel> model_;
    FreeUpSpace freeUpSpace;
    QWidget *progress = nullptr;
    QLabel *progressText = nullptr;
    QWidget *errorRow = nullptr;
    QLabel *errorText = nullptr;
    QWidget *skippedRow = nullptr;
    QLabel *skippedText = nullptr;
    QVBoxLayout *results = nullptr;
    bool scanned = false;
};

} // namespace corvane
