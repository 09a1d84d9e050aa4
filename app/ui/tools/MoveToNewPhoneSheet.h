#pragma once

#include "app/move/MoveModel.h"
#include "app/move/MoveTexts.h"
#include "app/ui/kit/ToolSheet.h"

#include <memory>

class QButtonGroup;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace corvane {

class FolderRow;
class MoveGridCell;
class MoveStatusLine;
class RestoreGuideView;

// The Move to New Phone sheet: on the old phone, copies its chosen folders and apps into
// a move folder here; on the new phone, copies a move onto it and checks that nothing is
// missing. It shows the model and calls it; closing it during step 1 leaves the copy
// running.
class MoveToNewPhoneSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit MoveToNewPhoneSheet(std::shared_ptr<MoveModel> model, QWidget *parent = nullptr);

    const MoveModel &model() const { return *model_; }

    // The height that shows every row of step 1's grid of ticks for a number of cells.
    static int gridHeight(std::size_t cells);

    // Escape: what the button row says for the phase and step.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeFromOld();
    QWidget *makeToNew();
    QWidget *makeCheck();
    QWidget *makeMovePicker();
    void showStep();
    void showGrid();
    void showMoves();
    void showStatus();
    void showButtons();
    void showPages();
    void showAppsInMove(const std::vector<BackupApp> &apps);
    void showAfterRestore();
    // The restore guide takes the place of the page, status and buttons while it is on.
    void showGuide();
    void setGuiding(bool on);
    bool continues() const;
    void press(int does);
    void act();
    QString actionTitle() const;
    bool actionEnabled() const;
    void chooseDestination();
    void chooseMove();
    QString phone() const;

    std::shared_ptr<MoveModel> model_;
    QButtonGroup *steps;
    QStackedWidget *pages;
    QLabel *looking;
    QScrollArea *gridArea;
    QGridLayout *grid;
    // The grid's ticks by cell: "app:<id>" or "folder:<name>".
    std::vector<std::pair<QString, MoveGridCell *>> cells;
    QLabel *whatsApp;
    FolderRow *destination;
    std::vector<QComboBox *> movePickers;
    std::vector<QPushButton *> chooseButtons;
    QLabel *noMove;
    QLabel *everything;
    QWidget *appsInMove;
    QVBoxLayout *appsColumn;
    std::vector<QString> appsShown;
    QLabel *continueHint;
    QVBoxLayout *toNewColumn;
    QWidget *afterRestore = nullptr;
    bool guiding = false;
    RestoreGuideView *guide = nullptr;
    QLabel *checkText;
    MoveStatusLine *status;
    QTimer *refresh;
    QWidget *buttons;
    QHBoxLayout *buttonRow;
    std::vector<MoveTexts::Button> buttonsShown;
    QPushButton *actionButton = nullptr;
    // Whether the sheet has looked at the phone, on its first show.
    bool looked = false;
};

} // namespace corvane
