// A socket cell whose holder unwound stays refused: no script can make a
// native throw with the lock held, so this is checked here.
#include "interpreter/native_functions/net/sockets.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zorv;

TEST(NetSockets, AnUnwoundHolderPoisonsTheCell) {
    SharedTcpStreamSocket cell;
    ASSERT_TRUE(lock_shared_network(cell, "tcp_send"));
    try {
        auto held = lock_shared_network(cell, "tcp_send");
        ASSERT_TRUE(held);
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
    auto later = lock_shared_network(cell, "tcp_receive");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error(), "tcp_receive: shared network lock poisoned");
}
