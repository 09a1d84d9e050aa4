#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace corvane {

// How an open panel is set up: what it says and what the user may choose in it.
struct OpenPanel {
    QString title;
    QString prompt; // the title of the button that accepts the choice
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    std::optional<std::filesystem::path> directory; // where it starts

    // A panel that chooses one folder, in which new folders may be made.
    static OpenPanel folder(QString title, QString prompt, std::optional<std::filesystem::path> directory) {
        return {std::move(title), std::move(prompt), false, true, false, true, std::move(directory)};
    }

    bool operator==(const OpenPanel &) const = default;
};

} // namespace corvane
