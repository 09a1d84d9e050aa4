#pragma once

#include <QWidget>

#include "app/transfers/TransferRecord.h"

namespace corvane {

// The details of one transfer as a grid of selectable texts, with "Show in Folder" while
// its file on this computer is there.
class TransferDetails : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 420;

    TransferDetails(const TransferRecord &record, const QString &status, bool isFinished,
                    QWidget *parent = nullptr);
};

} // namespace corvane
