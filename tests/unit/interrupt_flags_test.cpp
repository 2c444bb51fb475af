// Interrupt flags: a signal after installation only sets the flags of the
// installations made, and the profiling switch is read once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "main/interrupt_flags.hpp"

namespace zorv {
namespace {

TEST(InterruptFlags, SignalsSetOnlyInstalledFlags) {
    install_process_interrupt_handlers();
    std::raise(SIGTERM);
    EXPECT_TRUE(process_interrupted());
    EXPECT_FALSE(server_interrupted());

    install_server_interrupt_handlers();
    install_server_interrupt_handlers();
    std::raise(SIGINT);
    EXPECT_TRUE(server_interrupted());
    clear_server_interrupted();
    EXPECT_FALSE(server_interrupted());
    EXPECT_TRUE(process_interrupted());
}

TEST(InterruptFlags, HashmapProfileReadOnce) {
    ::setenv("ZORV_HASHMAP_PROFILE", "", 1);
    EXPECT_TRUE(hashmap_profile_enabled());
    ::unsetenv("ZORV_HASHMAP_PROFILE");
    EXPECT_TRUE(hashmap_profile_enabled());
}

}  // namespace
}  // namespace zorv
