#pragma once

#include "app/browser/FileOpener.h"

namespace corvane {

// Hands the file to the desktop, which opens it with the user's default application.
class DesktopFileOpener final : public FileOpener {
public:
    void open(const std::filesystem::path &file) override;
};

} // namespace corvane
