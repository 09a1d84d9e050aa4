#pragma once

#include <csignal>
#include <sys/resource.h>

namespace mtpkit::test {

// Lets the files of this process grow only up to `bytes`, as a full disk would: a write
// past it fails (EFBIG) once the bytes up to it are written.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = previous;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        lift();
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    void lift() { ::setrlimit(RLIMIT_FSIZE, &previous); }

private:
    struct rlimit previous;
    void (*previousHandler)(int);
};

} // namespace mtpkit::test
