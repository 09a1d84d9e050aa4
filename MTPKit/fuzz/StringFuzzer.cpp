#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/codec/UTF16.h"
#include "MTPKit/fuzz/ProtocolErrorsOnly.h"

#include <cstdlib>
#include <string>
#include <string_view>

using namespace mtpkit;

namespace {

std::string readBack(std::string_view text) {
    MTPWriter writer;
    writer.string(text);
    return MTPReader(writer.bytes()).string();
}

// Whatever the phone sent decodes to well-formed UTF-8 that our writer sends back unchanged.
void checkDecoded(const std::string &text) {
    const std::u16string units = UTF16::fromUTF8(text);
    if (UTF16::toUTF8(units) != text)
        std::abort();
    if (units.size() <= 254 && readBack(text) != text)
        std::abort();
}

// Any text of ours, even ill-formed, is sent as well-formed UTF-16 of at most 254 units.
void checkWritten(std::string_view text) {
    const std::string written = readBack(text);
    const std::u16string units = UTF16::fromUTF8(written);
    if (units.size() > 254 || (!units.empty() && UTF16::isHighSurrogate(units.back())))
        std::abort();
    if (UTF16::fromUTF8(text).size() <= 254 && written != UTF16::toUTF8(UTF16::fromUTF8(text)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    protocolErrorsOnly([&] {
        MTPReader reader({data, size});
        for (;;)
            checkDecoded(reader.string());
    });
    checkWritten({reinterpret_cast<const char *>(data), size});
    return 0;
}
