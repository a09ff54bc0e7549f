#include "platform/console.h"

#include <atomic>

namespace veltrap {

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<InterruptHandler> gHandler{nullptr};

}  // namespace

void take_interrupt_handler(InterruptHandler handler) { gHandler = handler; }

// Without a handler a second interrupt goes to the default one, which ends
// the process.
OnInterrupt on_interrupt(const char** text, std::size_t* length) {
    const InterruptHandler handler = gHandler.load();
    if (handler != nullptr) return handler(text, length);
    return gInterrupted.exchange(true) ? OnInterrupt::pass_on : OnInterrupt::go_on;
}

bool interrupted() { return gInterrupted.load(); }

}  // namespace veltrap
