#pragma once

#include <QWidget>

#include "MTPKit/MTPObject.h"

namespace corvane {

// The details of the file selected in the column view: a large icon, the name, the kind
// and size, and the modification date.
class ColumnPreview : public QWidget {
    Q_OBJECT

public:
    ColumnPreview(const mtpkit::MTPObject &object, int width, QWidget *parent = nullptr);
};

} // namespace corvane
