#pragma once

#include <QWidget>

#include <cstdint>

namespace corvane {

// The thin bar under a kind of file on the Phone Storage sheet: a muted track and, over
// it, a capsule as long as the kind's share of the used space, never shorter than 2 px so
// a small kind still shows.
class PhoneStorageSheetBar : public QWidget {
    Q_OBJECT

public:
    PhoneStorageSheetBar(std::uint64_t bytes, std::uint64_t used, bool muted, QWidget *parent = nullptr);

    // The filled length in `width` pixels; `used` of 0 counts as 1.
    static int filled(std::uint64_t bytes, std::uint64_t used, int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::uint64_t bytes;
    std::uint64_t used;
    bool muted;
};

} // namespace corvane
