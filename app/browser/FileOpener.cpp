/*
 * Hands out the process's one file opener and puts a desktop opener in the shared slot on first
 * use, unless one is there already.
 */
#include "app/browser/FileOpener.h"

#include "app/browser/DesktopFileOpener.h"

namespace corvane {

FileOpener &FileOpener::shared() {
    if (Installed<FileOpener>::get() == nullptr)
        Installed<FileOpener>::set(std::make_shared<DesktopFileOpener>());
    return *Installed<FileOpener>::get();
}

void FileOpener::setShared(std::shared_ptr<FileOpener> opener) {
    Installed<FileOpener>::set(std::move(opener));
}

} // namespace corvane
