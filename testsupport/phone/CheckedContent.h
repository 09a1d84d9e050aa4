#pragma once

#include "testsupport/phone/ObjectContent.h"

#include <memory>
#include <optional>
#include <vector>

namespace mtpkit::sim {

// An uploaded file that keeps no bytes: it compares what arrives with the content the
// test expects, so an upload of 4 GiB or more costs neither memory nor disk. Read back,
// it gives the expected bytes for as many as arrived.
class CheckedContent final : public WritableContent {
public:
    explicit CheckedContent(std::shared_ptr<const ObjectContent> expected);

    std::uint64_t size() const override;
    void read(std::uint64_t offset, std::span<std::uint8_t> into) const override;
    void append(std::span<const std::uint8_t> bytes) override;

    // The offset of the first byte that differs from the expected content, or that lies
    // beyond its end; empty while everything matched.
    std::optional<std::uint64_t> firstMismatch() const;

private:
    std::shared_ptr<const ObjectContent> expected;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> mismatch;
    // Reused for every piece, so a long upload allocates once.
    std::vector<std::uint8_t> wanted;
};

} // namespace mtpkit::sim
