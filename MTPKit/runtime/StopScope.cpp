/*
 * Keeps one current token per thread; nested scopes must end innermost first, as each puts back
 * the token it replaced.
 */
#include "MTPKit/runtime/StopScope.h"

#include <utility>

namespace mtpkit {

namespace {
thread_local std::stop_token threadStop;
}

std::stop_token currentStop() { return threadStop; }

StopScope::StopScope(std::stop_token stop) : previous(std::exchange(threadStop, std::move(stop))) {}

StopScope::~StopScope() { threadStop = std::move(previous); }

} // namespace mtpkit
