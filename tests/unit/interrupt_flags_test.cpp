// Interrupt flags: a signal after installation only sets the flags of the
// installations made, a second one once the process flag is up ends the
// program, and the profiling switch is read once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "main/interrupt_flags.hpp"

namespace zorv {
namespace {

TEST(InterruptFlags, SignalsSetOnlyInstalledFlags) {
    install_server_interrupt_handlers();
    install_server_interrupt_handlers();
    std::raise(SIGINT);
    EXPECT_TRUE(server_interrupted());
    EXPECT_FALSE(process_interrupted());
    clear_server_interrupted();

    install_process_interrupt_handlers();
    std::raise(SIGTERM);
    EXPECT_TRUE(process_interrupted());
    EXPECT_TRUE(server_interrupted());
    clear_server_interrupted();
    EXPECT_FALSE(server_interrupted());
    EXPECT_TRUE(process_interrupted());
}

// The first signal only cancels child processes; a second one must still
// be able to stop the program.
TEST(InterruptFlags, ASecondSignalEndsTheProcess) {
    EXPECT_EXIT(
        {
            install_process_interrupt_handlers();
            std::raise(SIGINT);
            if (!process_interrupted()) std::_Exit(3);
            std::raise(SIGINT);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(InterruptFlags, HashmapProfileReadOnce) {
    ::setenv("ZORV_HASHMAP_PROFILE", "", 1);
    EXPECT_TRUE(hashmap_profile_enabled());
    ::unsetenv("ZORV_HASHMAP_PROFILE");
    EXPECT_TRUE(hashmap_profile_enabled());
}

}  // namespace
}  // namespace zorv
