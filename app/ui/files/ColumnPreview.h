#pragma once

#include <QWidget>

#include "MTPKit/codec/MTPObject.h"

#include <stop_token>

namespace corvane {

class BrowserModel;

// The details of the file selected in the column view: a large icon (its thumbnail, asked
// for while the pane shows), the name, the kind and size, and the modification date.
class ColumnPreview : public QWidget {
    Q_OBJECT

public:
    ColumnPreview(const mtpkit::MTPObject &object, BrowserModel &browser, int width,
                  QWidget *parent = nullptr);
    ~ColumnPreview() override;

private:
    std::stop_source thumbnail;
};

} // namespace corvane
