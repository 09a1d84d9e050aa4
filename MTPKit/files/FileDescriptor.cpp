/*
 * Closes the descriptor once: a move leaves -1 behind, which the destructor passes over.
 */
#include "MTPKit/files/FileDescriptor.h"

#include <unistd.h>
#include <utility>

namespace mtpkit {

FileDescriptor::~FileDescriptor() {
    if (fd >= 0)
        ::close(fd);
}

FileDescriptor::FileDescriptor(FileDescriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}

} // namespace mtpkit
