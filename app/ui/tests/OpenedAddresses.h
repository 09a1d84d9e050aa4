#pragma once

#include "app/platform/WebAddress.h"

#include <QList>
#include <QUrl>

#include <functional>

namespace corvane::test {

// Stands in for the web browser while it lives: the addresses handed to it are kept in
// `opened`, in order, and none opens. With `answers` false it says it opened nothing, as
// where no web browser is set up.
class OpenedAddresses {
public:
    OpenedAddresses() {
        WebAddress::browser = [this](const QUrl &url) {
            opened.append(url);
            return answers;
        };
    }
    ~OpenedAddresses() { WebAddress::browser = previous; }
    OpenedAddresses(const OpenedAddresses &) = delete;
    OpenedAddresses &operator=(const OpenedAddresses &) = delete;

    QList<QUrl> opened;
    bool answers = true;

private:
    const std::function<bool(const QUrl &)> previous = WebAddress::browser;
};

} // namespace corvane::test
