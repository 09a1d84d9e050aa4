#pragma once

#include <QWidget>

namespace corvane {

// The sidebar's note that a newer version is offered (with "Download…", hidden until the
// next version when closed) or that a downloaded update is ready (with "Restart to Update").
// Takes no room when there is nothing to say.
class UpdateBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *dismissedKey = "dismissedUpdate";

    explicit UpdateBanner(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QWidget *content = nullptr;
};

} // namespace corvane
