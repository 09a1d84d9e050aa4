#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace mtpkit {

// A phone's answer ran past the most the caller would read of it. The transaction was
// abandoned part-way, so the link stays in order for the next one.
class AnswerTooLarge : public std::length_error {
public:
    explicit AnswerTooLarge(std::size_t limit)
        : std::length_error("The phone's answer is larger than " + std::to_string(limit) + " bytes") {}
};

} // namespace mtpkit
