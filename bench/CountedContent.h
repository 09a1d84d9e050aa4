#pragma once

#include "testsupport/phone/ObjectContent.h"

#include <cstdint>
#include <span>
#include <stdexcept>

namespace bench {

// What an upload leaves on the simulated phone: only how many bytes arrived, since storing
// them is the phone's work, not ours.
class CountedContent final : public mtpkit::sim::WritableContent {
public:
    std::uint64_t size() const override { return received; }
    void read(std::uint64_t, std::span<std::uint8_t>) const override { throw std::logic_error("not kept"); }
    void append(std::span<const std::uint8_t> bytes) override { received += bytes.size(); }

private:
    std::uint64_t received = 0;
};

} // namespace bench
