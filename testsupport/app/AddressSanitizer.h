#pragma once

namespace corvane {

// Whether this program was built with AddressSanitizer. A test whose only check is that
// nothing freed is touched proves something only then, and skips otherwise.
constexpr bool builtWithAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace corvane
