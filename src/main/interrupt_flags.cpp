// The two interrupt flags and the hash-map profiling switch.
#include "main/interrupt_flags.hpp"
#include "process/env.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "support/utf8_text.hpp"

namespace zorv {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "flags are stored from signal handlers");

std::atomic<bool> server_flag{false};
std::atomic<bool> process_flag{false};
std::atomic<bool> input_flag{false};
// Which installations have run: a later registration replaces an earlier
// one, so the one handler serves the flag of every installation made.
std::atomic<bool> server_installed{false};
std::atomic<bool> process_installed{false};
std::atomic<bool> input_installed{false};

// A signal that finds its flag already up ends zorv as the default action
// would: the first one has already cancelled the running child or started
// the server's drain, and without this Ctrl-C could never stop a script
// that keeps running. In the REPL only its own flag counts, so a later
// input can still be interrupted once the first has been honoured.
extern "C" void on_interrupt_signal(int signal_number) {
    bool again = false;
    if (server_installed.load(std::memory_order_relaxed)) again |= server_flag.exchange(true);
    if (process_installed.load(std::memory_order_relaxed)) again |= process_flag.exchange(true);
    if (input_installed.load(std::memory_order_relaxed) && signal_number == SIGINT) again = input_flag.exchange(true);
    if (again) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
}

void register_handlers(std::atomic<bool>& installed) {
    installed.store(true);
    std::signal(SIGINT, on_interrupt_signal);
    std::signal(SIGTERM, on_interrupt_signal);
}

}  // namespace

void install_server_interrupt_handlers() {
    static std::once_flag once;
    std::call_once(once, [] { register_handlers(server_installed); });
}

void install_process_interrupt_handlers() {
    static std::once_flag once;
    std::call_once(once, [] { register_handlers(process_installed); });
}

// SIGTERM keeps ending a REPL session: only Ctrl+C interrupts an input.
// The flag starts up, so a signal before the first input ends the process.
void install_input_interrupt_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        input_flag.store(true);
        input_installed.store(true);
        std::signal(SIGINT, on_interrupt_signal);
    });
}

std::shared_ptr<std::atomic<bool>> input_interrupt_flag() {
    // The flag outlives every holder: the handler stores to it directly.
    return std::shared_ptr<std::atomic<bool>>(&input_flag, [](std::atomic<bool>*) {});
}

void arm_input_interrupt() { input_flag.store(false); }

bool disarm_input_interrupt() { return input_flag.exchange(true); }

bool server_interrupted() { return server_flag.load(std::memory_order_relaxed); }

void clear_server_interrupted() { server_flag.store(false, std::memory_order_relaxed); }

bool process_interrupted() { return process_flag.load(); }

bool hashmap_profile_enabled() {
    static const bool enabled = [] {
        auto value = env_get("ZORV_HASHMAP_PROFILE");
        return value && is_valid_utf8(*value);
    }();
    return enabled;
}

}  // namespace zorv
