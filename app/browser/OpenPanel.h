#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace corvane {

// How a file panel is set up: what it says and what the user may choose in it. A save
// panel asks for one new file's name and place instead.
struct OpenPanel {
    QString title;
    QString prompt; // the title of the button that accepts the choice
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    std::optional<std::filesystem::path> directory; // where it starts
    bool saves = false;
    QString proposedName = {};      // a save panel's name to start with
    QString requiredExtension = {}; // a save panel's names end in it ("zip")
    QString note = {};              // an explanation shown under a save panel

    // A panel that chooses one folder, in which new folders may be made.
    static OpenPanel folder(QString title, QString prompt, std::optional<std::filesystem::path> directory) {
        return {std::move(title), std::move(prompt), false, true, false, true, std::move(directory)};
    }

    // A panel that asks where to save a new file of the given extension.
    static OpenPanel save(QString title, QString proposedName, QString extension, QString note) {
        OpenPanel panel{std::move(title), QStringLiteral("Save"), false, false, false, true, std::nullopt};
        panel.saves = true;
        panel.proposedName = std::move(proposedName);
        panel.requiredExtension = std::move(extension);
        panel.note = std::move(note);
        return panel;
    }

    bool operator==(const OpenPanel &) const = default;
};

} // namespace corvane
