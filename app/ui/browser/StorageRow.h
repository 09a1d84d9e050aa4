#pragma once

#include <QWidget>

#include "MTPKit/codec/MTPStorage.h"

namespace corvane {

// One storage of a ready phone in the sidebar: its name with an internal-storage or SD card
// symbol and, when the phone reports a capacity, a bar of the used space and "{free} free of
// {capacity}". Clicking it selects the storage; a selected row is highlighted.
class StorageRow : public QWidget {
    Q_OBJECT

public:
    StorageRow(const mtpkit::MTPStorage &storage, bool selected, QWidget *parent = nullptr);

    const mtpkit::MTPStorage &storage() const { return storage_; }
    bool isSelected() const { return selected; }
    // "{free} free of {capacity}"; empty without a capacity.
    static QString spaceText(const mtpkit::MTPStorage &storage);
    // The used share of the capacity, 0 to 1; an empty bar when the phone reports more free
    // space than capacity.
    static double usedFraction(const mtpkit::MTPStorage &storage);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    mtpkit::MTPStorage storage_;
    bool selected;
};

} // namespace corvane
