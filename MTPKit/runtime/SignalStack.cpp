#include "MTPKit/runtime/SignalStack.h"

#include <sys/mman.h>
#include <unistd.h>

namespace mtpkit {

SignalStack::SignalStack() {
    // A guard page below the stack: a handler that overflows it faults instead of writing
    // over whatever lies beneath.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    mapped = size + page;
    mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        mapping = nullptr;
        return;
    }
    ::mprotect(mapping, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char *>(mapping) + page;
    stack.ss_size = size;
    installed = ::sigaltstack(&stack, &previous) == 0;
}

SignalStack::~SignalStack() {
    if (installed) {
        stack_t back = previous;
        back.ss_flags = (previous.ss_flags & SS_DISABLE) != 0 ? SS_DISABLE : 0;
        ::sigaltstack(&back, nullptr);
    }
    if (mapping != nullptr)
        ::munmap(mapping, mapped);
}

} // namespace mtpkit
