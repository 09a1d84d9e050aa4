#pragma once

#include <QWidget>

class QLabel;

namespace corvane {

// The battery symbol and percentage in the header of a phone's sidebar section.
class BatteryBadge : public QWidget {
    Q_OBJECT

public:
    explicit BatteryBadge(int level, QWidget *parent = nullptr);

    void setLevel(int level);

private:
    QLabel *symbol;
    QLabel *percent;
};

} // namespace corvane
