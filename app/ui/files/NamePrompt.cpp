#include "app/ui/files/NamePrompt.h"

#include "app/browser/BrowserModel.h"
#include "app/platform/Convert.h"
#include "app/transfers/LocalName.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace corvane::NamePrompt {

namespace {

using Check = std::function<NameCheck(const QString &typed)>;

// Puts the note under the field and keeps it and the button in step with the text.
void followName(AlertDialog &prompt, QPushButton &button, Check check) {
    QLabel *note = PlainText::label({});
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("nameNote"));
    PanelText::makeSecondary(note);
    if (auto *column = qobject_cast<QBoxLayout *>(prompt.layout()))
        column->insertWidget(column->indexOf(prompt.field()) + 1, note);
    const auto show = [&prompt, note, button = &button, check = std::move(check)](const QString &typed) {
        const NameCheck checked = check(typed);
        const QString text = checked.note();
        if (text != note->text() || text.isEmpty() != note->isHidden()) {
            note->setText(text);
            note->setVisible(!text.isEmpty());
            // A wrapped note needs the height of its lines: the alert was sized without it.
            prompt.adjustSize();
        }
        button->setEnabled(checked.outcome != NameCheck::Outcome::blank &&
                           checked.outcome != NameCheck::Outcome::refused);
    };
    QObject::connect(prompt.field(), &QLineEdit::textChanged, note, show);
    show(prompt.field()->text());
}

} // namespace

AlertDialog *newFolder(BrowserModel &browser, QWidget *parent) {
    auto *prompt = new AlertDialog(
        QStringLiteral("New Folder"),
        QStringLiteral("Create a folder in “") + browser.currentTitle() + QStringLiteral("”."), parent);
    prompt->addField(QStringLiteral("Name"), QStringLiteral("New Folder"));
    QPointer<BrowserModel> model(&browser);
    QPointer<AlertDialog> field(prompt);
    QPushButton *create =
        prompt->addButton(QStringLiteral("Create"), AlertDialog::Role::normal, [model, field] {
            if (model && field)
                model->createFolder(field->text());
        });
    prompt->addButton(QStringLiteral("Cancel"), AlertDialog::Role::cancel);
    followName(*prompt, *create, [model](const QString &typed) {
        return model ? model->checkNewFolderName(typed) : NameCheck();
    });
    return prompt;
}

AlertDialog *rename(BrowserModel &browser, const mtpkit::MTPObject &object, QWidget *parent) {
    // The name as every view shows it, hidden characters marked: the field holds it as it
    // is, where a zero-width space shows as nothing and a reversing mark turns it around.
    auto *prompt = new AlertDialog(
        QStringLiteral("Rename"),
        QStringLiteral("Rename “") + LocalName::shown(Convert::toQString(object.name)) + QStringLiteral("”."),
        parent);
    prompt->addField(QStringLiteral("Name"), Convert::toQString(object.name));
    QPointer<BrowserModel> model(&browser);
    QPointer<AlertDialog> field(prompt);
    QPushButton *confirm =
        prompt->addButton(QStringLiteral("Rename"), AlertDialog::Role::normal, [model, object, field] {
            if (model && field)
                model->rename(object, field->text());
        });
    prompt->addButton(QStringLiteral("Cancel"), AlertDialog::Role::cancel);
    followName(*prompt, *confirm, [model, object](const QString &typed) {
        return model ? model->checkNewName(object, typed) : NameCheck();
    });
    return prompt;
}

} // namespace corvane::NamePrompt
