/*
 * Lays out the sheet once in the constructor and from then on only follows the model: its change
 * signals lead to showModel, which updates the progress, error and skipped rows in place and
 * builds the boxes of results anew. The walk does not start with construction but with the first
 * showEvent, and reject cancels it. The builders kinds, foldersList and largestList read the model
 * and return fresh widgets with no parent; showModel must put them into a layout, which gives them
 * their owner. Nothing is cached between two calls, so the boxes show what the model holds at that
 * moment.
 */
#include "app/ui/tools/PhoneStorageSheet.h"
#include "app/ui/kit/BusyIndicator.h"

#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/transfers/LocalName.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SheetHeader.h"
#include "app/ui/kit/Tint.h"
#include "app/ui/tools/PhoneStorageSheetBar.h"
#include "app/ui/tools/PhoneStorageSheetTexts.h"
#include "app/ui/tools/ToolSheetParts.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace corvane {

namespace Texts = PhoneStorageSheetTexts;
using Category = PhoneStorageModel::Category;

namespace {

constexpr int sheetWidth = 640;
// An upper limit for the rows in the folder box; a phone with fewer folders gets fewer rows.
constexpr std::size_t foldersShown = 8;
constexpr int iconGap = 5; // between a row's symbol and its text

// The switch has no default, so a compiler can warn when a new category lacks a symbol. Until it
// gets one, it falls through to the folder with the question mark, as `other` does.
QString kindSymbol(Category category) {
    switch (category) {
    case Category::photos:
        return QStringLiteral("photo");
    case Category::videos:
        return QStringLiteral("video");
    case Category::chats:
        return QStringLiteral("bubble.left.and.bubble.right");
    case Category::audio:
        return QStringLiteral("waveform");
    case Category::documents:
        return QStringLiteral("doc.text");
    case Category::apps:
        return QStringLiteral("shippingbox");
    case Category::other:
        break;
    }
    return QStringLiteral("questionmark.folder");
}

// Changes the text colour alone. palette() gives a copy, so the change takes effect only through
// setPalette, and the other roles stay as they were.
void tint(QWidget *widget, Tint tint) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colorOf(tint));
    widget->setPalette(palette);
}

// Takes the font by value, so the caller's font stays as it is. The font must be sized in points:
// for one sized in pixels pointSizeF() is -1.
QFont scaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// A byte count in the secondary colour, its digits of one width.
QLabel *bytesLabel(std::uint64_t bytes) {
    QLabel *label = PlainText::label(Format::bytes(bytes));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed font comes with a size of its own, so the size is taken from the label, and before
    // setFont replaces the label's font. A label of 12 pt gives digits of 11.4 pt.
    font.setPointSizeF(label->font().pointSizeF() * 0.95);
    label->setFont(font);
    tint(label, Tint::secondary);
    return label;
}

// A titled box of `rows`, at least `minimumHeight` high. The scroll area gives its content
// no more than its minimum height once the content is taller than the area, so the box's
// minimum must cover every row: a bare minimum height would replace the rows' own and cut
// the last ones off.
QGroupBox *box(const QString &title, int spacing, const std::vector<QWidget *> &rows, int minimumHeight) {
    auto *group = new QGroupBox(title);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (QWidget *row : rows)
        column->addWidget(row);
    // Must come after the rows are added, as the size hint counts only what the layout holds by
    // then. With a minimum of 120, rows that need 90 give 120 and rows that need 200 give 200.
    group->setMinimumHeight(std::max(minimumHeight, group->minimumSizeHint().height()));
    return group;
}

} // namespace

// The base class is initialised before the members, so the header can still read `model`; the move
// into model_ comes after it. In the body `model` is empty, and only model_ may be used.
PhoneStorageSheet::PhoneStorageSheet(std::shared_ptr<PhoneStorageModel> model, FreeUpSpace freeUpSpace,
                                     QWidget *parent)
    : ToolSheet(sheetWidth,
                new SheetHeader(QStringLiteral("chart.pie"), QStringLiteral("Phone Storage"),
                                Texts::header(model->phone.name(), model->storage)),
                parent),
      model_(std::move(model)), freeUpSpace(std::move(freeUpSpace)) {
    progress = new QWidget;
    auto *progressRow = new QHBoxLayout(progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    // Starts empty, like the error and skipped texts below; showModel fills them.
    progressText = PlainText::label({});
    tint(progressText, Tint::secondary);
    progressRow->addWidget(new BusyIndicator(BusyIndicator::Size::small));
    progressRow->addWidget(progressText, 1);
    addContent(progress);

    errorText = PlainText::label({});
    errorText->setWordWrap(true);
    tint(errorText, Tint::red);
    errorRow = ToolSheetParts::iconRow(QStringLiteral("exclamationmark.triangle.fill"), Tint::red, errorText,
                                       iconGap);
    addContent(errorRow);

    skippedText = PlainText::label({});
    skippedText->setFont(scaled(skippedText->font(), 0.85));
    tint(skippedText, Tint::secondary);
    // 640 less 60 gives 580 px. showModel wraps the text to the same width again, so both places
    // must change together.
    PlainText::wrap(skippedText, sheetWidth - 60);
    skippedRow = ToolSheetParts::iconRow(QStringLiteral("lock"), Tint::secondary, skippedText, iconGap);
    addContent(skippedRow);

    auto *scroll = new QScrollArea;
    scroll->setFixedHeight(330);
    // Lets the content follow the width of the area and grow with its rows. Without it, the
    // content would keep its own size while showModel swaps what is inside.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown even when everything fits, so the rows keep their width when the results outgrow the
    // 330 px during the walk.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    results = new QVBoxLayout(content);
    // The 10 px on the right keep the byte counts clear of the scroll bar.
    results->setContentsMargins(0, 0, 10, 0);
    results->setSpacing(14);
    results->setAlignment(Qt::AlignTop);
    scroll->setWidget(content);
    addContent(scroll);
    addContent(footer());

    PhoneStorageModel *shown = model_.get();
    // One slot serves all of them, since the boxes draw on several of these values at once. The
    // braces need elements of one type, so a signal with other parameters can't join this list and
    // needs its own connect.
    for (const auto signal : {&PhoneStorageModel::scanningChanged, &PhoneStorageModel::errorChanged,
                              &PhoneStorageModel::filesChanged, &PhoneStorageModel::countedChanged,
                              &PhoneStorageModel::byCategoryChanged, &PhoneStorageModel::foldersChanged,
                              &PhoneStorageModel::largestChanged, &PhoneStorageModel::skippedFoldersChanged})
        connect(shown, signal, this, &PhoneStorageSheet::showModel);
    // No signal has come yet, so this first call fills the texts and hides the rows that don't
    // apply.
    showModel();
}

// Returns the note only. The two buttons are added to the sheet itself through addButton, so a
// second call would add a second pair.
QWidget *PhoneStorageSheet::footer() {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *note = PlainText::label(Texts::footer());
    note->setFont(scaled(note->font(), 0.85));
    note->setWordWrap(true);
    tint(note, Tint::secondary);
    layout->addWidget(note, 1);
    QPushButton *freeUp = addButton(QStringLiteral("Free Up Space…"), false);
    QPushButton *done = addButton(QStringLiteral("Done"), true);
    connect(done, &QPushButton::clicked, this, &PhoneStorageSheet::reject);
    connect(freeUp, &QPushButton::clicked, this, [this] {
        // Asked before closing, because null means that there is no phone to go on with, and the
        // sheet must then stay open.
        ConnectedDevice *phone = model_->phoneToGoOnWith();
        if (phone == nullptr)
            return;
        reject();
        // The action may be empty; calling an empty std::function would throw, so the sheet then
        // just closes.
        if (freeUpSpace)
            freeUpSpace(*phone);
    });
    return row;
}

void PhoneStorageSheet::showEvent(QShowEvent *event) {
    ToolSheet::showEvent(event);
    // Qt sends a show event again when a minimised window is restored. exchange returns the old
    // value, false on the first show and true on later ones, so the walk starts once in the life
    // of the sheet.
    if (!std::exchange(scanned, true))
        model_->scan();
}

// Cancels explicitly, as the model is shared: another owner may keep it alive, so dropping the
// sheet's pointer need not end the walk.
void PhoneStorageSheet::reject() {
    model_->cancel();
    ToolSheet::reject();
}

// Runs on each change signal, often during a walk. Texts are set even for rows that are hidden, so
// a row is up to date whenever it appears.
void PhoneStorageSheet::showModel() {
    const PhoneStorageModel &model = *model_;
    progress->setVisible(model.scanning());
    progressText->setText(Texts::looking(model.files(), model.counted()));
    errorRow->setVisible(model.error().has_value());
    errorText->setText(model.error().value_or(QString()));
    // Held back until the walk ends, so the note doesn't show a count that is still growing.
    skippedRow->setVisible(!model.scanning() && model.skippedFolders() > 0);
    skippedText->setText(Texts::skipped(model.skippedFolders()));
    PlainText::wrap(skippedText, sheetWidth - 60);

    // takeAt(0) hands over the first item and moves the rest up, until it returns null for an
    // empty layout. The item is ours to delete, but deleting it leaves its widget alive, so the
    // widget is disposed of separately, once control is back in the event loop.
    while (QLayoutItem *item = results->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    auto *boxes = new QWidget;
    auto *row = new QHBoxLayout(boxes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // Equal stretch gives both boxes half the width. Aligned to the top, each keeps its own height
    // instead of being pulled to that of the taller one.
    row->addWidget(kinds(), 1, Qt::AlignTop);
    row->addWidget(foldersList(), 1, Qt::AlignTop);
    results->addWidget(boxes);
    // The largest files join only when the walk is over; kinds and folders already show while it
    // runs.
    if (!model.scanning())
        results->addWidget(largestList());
}

// Each bar is measured against the used space of the whole storage, not against the largest kind,
// so the bars can be compared with one another. With 100 GB used, a kind of 25 GB fills a quarter.
QWidget *PhoneStorageSheet::bar(const QString &title, const QString &symbol, std::uint64_t bytes,
                                bool muted) const {
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    QLabel *name = PlainText::label(title);
    line->addWidget(ToolSheetParts::iconRow(symbol, Tint::primary, name, iconGap));
    line->addStretch(1);
    line->addWidget(bytesLabel(bytes));
    column->addLayout(line);
    column->addWidget(new PhoneStorageSheetBar(bytes, Texts::used(model_->storage), muted));
    return block;
}

QWidget *PhoneStorageSheet::kinds() const {
    std::vector<QWidget *> rows;
    // The order is that of the fixed category list, so rows don't change places as their sizes
    // grow. Kinds that are absent or still at 0 get no row.
    for (const Category category : PhoneStorageModel::categories) {
        const auto found = model_->byCategory().find(category);
        if (found != model_->byCategory().end() && found->second > 0)
            rows.push_back(
                bar(PhoneStorageModel::title(category), kindSymbol(category), found->second, false));
    }
    // Comes last and muted, to set it apart from the kinds that were counted file by file. It
    // waits for the end of the walk, since until then files may still be found.
    if (!model_->scanning() && model_->unseen() > 0)
        rows.push_back(
            bar(QStringLiteral("Apps and system"), QStringLiteral("gearshape"), model_->unseen(), true));
    return box(QStringLiteral("By kind"), 7, rows, 120);
}

// Doesn't sort: it takes the first folders as they come, so the title holds only while the model
// keeps them largest first.
QWidget *PhoneStorageSheet::foldersList() const {
    std::vector<QWidget *> rows;
    const std::vector<PhoneStorageModel::Folder> &folders = model_->folders();
    for (std::size_t index = 0; index < std::min(folders.size(), foldersShown); ++index) {
        const PhoneStorageModel::Folder &folder = folders[index];
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // The name takes the free width and is cut in the middle when that is too little; the byte
        // count keeps its full width.
        auto *name = new ElidedLabel(Qt::ElideMiddle, LocalName::shown(folder.name));
        layout->addWidget(ToolSheetParts::iconRow(QStringLiteral("folder"), Tint::accent, name, iconGap), 1);
        layout->addWidget(bytesLabel(folder.bytes));
        // Gives the name in full, which the row may have shortened, and the count of files, as in
        // "DCIM: 1,204 files".
        row->setToolTip(LocalName::shown(folder.name) + QStringLiteral(": ") + Texts::grouped(folder.files) +
                        QStringLiteral(" files"));
        rows.push_back(row);
    }
    return box(QStringLiteral("Largest folders"), 5, rows, 120);
}

// Unlike the folder list this sets no limit of its own: each file in the model's list gets a row,
// in the model's order.
QWidget *PhoneStorageSheet::largestList() const {
    std::vector<QWidget *> rows;
    for (const PhoneStorageModel::BigFile &file : model_->largest()) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // Cut in the middle, so that the start of the name and its extension stay readable. The
        // tooltip has the whole path.
        auto *name = new ElidedLabel(Qt::ElideMiddle, LocalName::shown(Convert::toQString(file.object.name)));
        name->setToolTip(LocalName::shown(file.path));
        layout->addWidget(name, 1);
        if (file.onMac) {
            QLabel *onMac = PlainText::label(QStringLiteral("On this computer"));
            onMac->setFont(scaled(onMac->font(), 0.85));
            tint(onMac, Tint::green);
            layout->addWidget(ToolSheetParts::iconRow(QStringLiteral("checkmark.circle.fill"), Tint::green,
                                                      onMac, iconGap));
        }
        layout->addStretch(1);
        // "DCIM/Camera/a.mp4" gives "DCIM/Camera". A path without a slash gives -1 and so an empty
        // text. Eliding on the left keeps the folder nearest to the file.
        const qsizetype slash = file.path.lastIndexOf(u'/');
        auto *folder =
            new ElidedLabel(Qt::ElideLeft, slash < 0 ? QString() : LocalName::shown(file.path.left(slash)));
        // The smaller font must be set before the width is measured below, or the label would be
        // sized for larger letters.
        folder->setFont(scaled(folder->font(), 0.85));
        // As wide as the path, up to 200: the row's layout must reserve that width, or it
        // lays the size over a path it counted as nothing wide. The file name gives way.
        folder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // Measures the full text, not the elided one, with 2 px to spare: a path of 150 px gets
        // 152, one of 300 px gets 200 and is elided.
        folder->setFixedWidth(std::min(200, folder->fontMetrics().horizontalAdvance(folder->fullText()) + 2));
        folder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        tint(folder, Tint::secondary);
        layout->addWidget(folder);
        QLabel *size = bytesLabel(file.object.size);
        // One width for all rows makes the sizes a column, and the paths before them end at the
        // same place.
        size->setFixedWidth(70);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(size);
        rows.push_back(row);
    }
    // A minimum of 0 leaves the height to the rows alone.
    return box(QStringLiteral("Largest files"), 5, rows, 0);
}

} // namespace corvane
