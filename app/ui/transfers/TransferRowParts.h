#pragma once

#include <QLabel>
#include <QString>
#include <QToolButton>

#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/Tint.h"

class QHBoxLayout;
class QVBoxLayout;

namespace corvane {

// What the rows of live transfers and of history records share: the direction icon, the
// name cut in the middle, the detail of at most two lines cut at its end (the whole of it in
// its tooltip) and a borderless icon button.
struct TransferRowParts {
    QLabel *icon = nullptr;
    ElidedLabel *name = nullptr;
    ElidedLabel *detail = nullptr;
    // Holds the name, anything added below it, then the detail.
    QVBoxLayout *texts = nullptr;
    QHBoxLayout *row = nullptr;

    // Lays the parts out in `owner`; a trailing button goes at the end of `row`.
    static TransferRowParts in(QWidget *owner);

    void setIcon(bool isDownload, Tint tint);
    // The detail in red for a failure, else in the secondary colour.
    void setDetail(const QString &text, bool failed);

    static QToolButton *iconButton(const QString &symbol, const QString &help, Tint tint);
};

} // namespace corvane
