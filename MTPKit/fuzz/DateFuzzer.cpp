#include "MTPKit/codec/MTPDate.h"

#include <cstdlib>
#include <ctime>
#include <string_view>

// A zone with daylight saving time, so its gaps and overlaps are reached.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto date = mtpkit::MTPDate::parse({reinterpret_cast<const char *>(data), size});
    if (date && mtpkit::MTPDate::format(*date).size() < 15)
        std::abort();
    return 0;
}
