#pragma once

#include "app/platform/Installed.h"

#include <filesystem>
#include <memory>

namespace corvane {

// Opens a file of this computer in the application the desktop chose for it. The
// desktop's opener is used unless another was installed; tests install a recording one.
class FileOpener {
public:
    virtual ~FileOpener() = default;

    // The outcome is not reported: the desktop tells the user itself when nothing opens it.
    virtual void open(const std::filesystem::path &file) = 0;

    static FileOpener &shared();
    static void setShared(std::shared_ptr<FileOpener> opener);
    using Scope = Installed<FileOpener>::Scope;
};

} // namespace corvane
