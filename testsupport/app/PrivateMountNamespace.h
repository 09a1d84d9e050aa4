#pragma once

#include <string>

namespace corvane {

// Runs a test in a mount namespace of its own, so that it may mount and unmount file
// systems without the rest of the system seeing them. A process with threads cannot
// enter a new mount namespace, so the test program starts itself again for the one test:
// the child enters the namespace before anything else runs, makes every mount in it
// private, and runs the test there. Needs root, and a system that lets it mount.
class PrivateMountNamespace {
public:
    // True in the child, where the test's body runs.
    static bool isInside();

    struct Result {
        enum class Kind { passed, failed, skipped };
        Kind kind;
        std::string output; // what the child printed, or why it was skipped
    };
    // Runs the current test again in a child inside a new namespace and waits for it.
    static Result runCurrentTest();
};

} // namespace corvane

// Opens a test that runs in a private mount namespace: outside, it runs the test in a
// child and reports the child's outcome; inside, the rest of the body runs.
#define RUN_IN_PRIVATE_MOUNT_NAMESPACE()                                                                     \
    do {                                                                                                     \
        if (!::corvane::PrivateMountNamespace::isInside()) {                                                 \
            const auto result = ::corvane::PrivateMountNamespace::runCurrentTest();                          \
            if (result.kind == ::corvane::PrivateMountNamespace::Result::Kind::skipped)                      \
                GTEST_SKIP() << result.output;                                                               \
            EXPECT_EQ(result.kind, ::corvane::PrivateMountNamespace::Result::Kind::passed) << result.output; \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)
