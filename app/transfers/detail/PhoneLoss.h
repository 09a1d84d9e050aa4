#pragma once

#include "MTPKit/codec/Date.h"

#include <exception>

namespace corvane {

// What a failed call to a phone says about the phone itself: that its link broke, or that
// it is away, rather than what it holds.
class PhoneLoss {
public:
    // How long a link error waits for the phone's detach to be reported.
    static constexpr mtpkit::Seconds detachGrace{2.0};

    // The phone's link failed, which a disconnect may explain. A phone pulled out in the
    // middle of a container leaves a piece of it, which reads as a broken exchange: that
    // is the same loss, and a download cut that way must be kept for resuming as any other.
    static bool isLinkError(const std::exception_ptr &error);
    // The phone could not be asked at all: its link broke, its session or connection
    // ended, or it was busy. Unlike an answer about a file, this says nothing of the file.
    static bool meansPhoneAway(const std::exception_ptr &error);
};

} // namespace corvane
