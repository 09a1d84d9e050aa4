#include "app/ui/tools/PhotoSyncSheet.h"

#include "app/browser/FilePanels.h"
#include "app/phones/ShownName.h"
#include "app/ui/kit/FolderRow.h"
#include "app/ui/kit/SheetHeader.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString headerText(const PhotoSyncModel &model) {
    const QString phone = model.device ? shownName(*model.device) : QString();
    return QStringLiteral("Copy new photos and videos from ") + phone +
           QStringLiteral(" to this Mac. Files already copied are skipped.");
}

QGroupBox *box(const QString &title, QWidget *content) {
    auto *group = new QGroupBox(title);
    auto *column = new QVBoxLayout(group);
    column->addWidget(content);
    return group;
}

} // namespace

PhotoSyncSheet::PhotoSyncSheet(std::unique_ptr<PhotoSyncModel> model, QWidget *parent)
    : ToolSheet(520,
                new SheetHeader(QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Back Up Photos"),
                                headerText(*model)),
                parent),
      model_(std::move(model)),
      destination(new FolderRow(model_->destination, [this] { chooseDestination(); })) {
    addContent(box(QStringLiteral("From the phone"), sourceBox()));
    addContent(box(QStringLiteral("To this Mac"), destination));
    connect(addButton(QStringLiteral("Cancel"), false), &QPushButton::clicked, this, &QDialog::reject);
}

QWidget *PhotoSyncSheet::sourceBox() {
    auto *sources = new QWidget;
    auto *column = new QVBoxLayout(sources);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (std::size_t index = 0; index < model_->sources.size(); ++index) {
        const PhotoSyncModel::SourceFolder &source = model_->sources[index];
        QString title = source.name;
        if (source.name == QStringLiteral("DCIM"))
            title += QStringLiteral("  Camera photos, videos and screenshots");
        auto *toggle = new QCheckBox(title);
        toggle->setChecked(source.enabled);
        connect(toggle, &QCheckBox::toggled, this,
                [this, index](bool on) { model_->sources[index].enabled = on; });
        column->addWidget(toggle);
    }
    return sources;
}

void PhotoSyncSheet::chooseDestination() {
    QPointer<PhotoSyncSheet> self(this);
    const PanelRunner::Result chosen = FilePanels::run(OpenPanel::folder(
        QStringLiteral("Back up photos to"), QStringLiteral("Choose"), model_->destination.parent_path()));
    // The panel runs its own event loop: the sheet may have gone with its phone meanwhile.
    if (!self || chosen.response != PanelRunner::ok || chosen.urls.empty())
        return;
    model_->destination = chosen.urls.front();
    destination->setFolder(model_->destination);
}

} // namespace corvane
