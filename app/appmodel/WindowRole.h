#pragma once

#include <QString>

namespace corvane {

// Which window a view belongs to: the main window, or a phone's own window, named by the
// phone's history key so that it outlives one connection.
struct WindowRole {
    enum class Kind { main, phone };

    Kind kind = Kind::main;
    QString key; // the phone's history key, for `phone` only

    static WindowRole mainWindow() { return {}; }
    static WindowRole phone(QString key) { return {Kind::phone, std::move(key)}; }

    bool operator==(const WindowRole &) const = default;
    bool operator<(const WindowRole &other) const {
        return kind != other.kind ? kind < other.kind : key < other.key;
    }
};

} // namespace corvane
