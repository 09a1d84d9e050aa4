/*
 * Sends each line to one process-wide handler, or to stderr while none is set.
 */
#include "MTPKit/runtime/DeveloperLog.h"

#include <cstdio>
#include <mutex>

namespace mtpkit {

namespace {
std::mutex handlerMutex;
DeveloperLogHandler handler;
} // namespace

void setDeveloperLogHandler(DeveloperLogHandler newHandler) {
    std::lock_guard lock(handlerMutex);
    handler = std::move(newHandler);
}

void logDeveloper(const std::string &line) {
    // Held during the handler's call too, so lines come one at a time; a handler must not log or
    // install another.
    std::lock_guard lock(handlerMutex);
    if (handler)
        handler(line);
    else
        std::fprintf(stderr, "corvane.mtp: %s\n", line.c_str());
}

} // namespace mtpkit
