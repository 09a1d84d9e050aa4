#pragma once

#include <QDialog>
#include <QPointer>

class QVBoxLayout;

namespace corvane {

class ConnectedDevice;

// The "Phone Info…" sheet: the phone's identity, its battery charge and each storage with
// its free space, as selectable texts. Follows the phone while it is open; "Done", Return
// and Escape close it.
class PhoneInfoView : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 420;

    explicit PhoneInfoView(ConnectedDevice *device, QWidget *parent = nullptr);

private:
    void rebuild();

    QPointer<ConnectedDevice> device;
    QVBoxLayout *sections;
    QWidget *form = nullptr;
};

} // namespace corvane
