#pragma once

#include "app/storage/FreeUpSpaceModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <QString>

#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace corvane {

// The Free Up Space sheet of one phone: how many days to keep, the groups of backed-up
// files found, the confirmation, the deletion's progress and outcome. It scans each time
// it comes on screen; Cancel and Done close it, Stop ends a deletion and leaves it open.
// Return only ever opens the confirmation, whose default is not Delete.
class FreeUpSpaceSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit FreeUpSpaceSheet(std::shared_ptr<FreeUpSpaceModel> model, QWidget *parent = nullptr);

    const FreeUpSpaceModel &model() const { return *model_; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *picker();
    QWidget *groupBox();
    QWidget *warning();
    QWidget *statusLine();
    void addButtons();
    void showGroups();
    void showPhase();
    void confirm();
    QString phoneName() const;

    std::shared_ptr<FreeUpSpaceModel> model_;
    QComboBox *days = nullptr;
    QVBoxLayout *groupList = nullptr;
    QLabel *unreachableNote = nullptr;
    QProgressBar *statusBusy = nullptr;
    QLabel *statusIcon = nullptr;
    QLabel *statusText = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *stopButton = nullptr;
    QPushButton *doneButton = nullptr;
};

} // namespace corvane
