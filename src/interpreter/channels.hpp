#pragma once
// The Channel value: a bounded first-in, first-out queue of values shared
// by every copy of the value, for handing values between threads of Zorv
// code (a script and its tasks, or tasks among themselves). Values enter as
// they are: reference-counted payloads are shared, not copied.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "interpreter/value.hpp"
#include "support/poisoning_mutex.hpp"

namespace zorv {

inline constexpr size_t kChannelCapacity = 256;

// A new Channel with an empty queue.
Value new_channel_value();

// Puts the value in the queue of a Channel value and gives Bool true; while
// the queue is full the calling thread waits for a receiver. Either wait
// gives an Error "Task was cancelled" once the cancel flag (when given) is
// set, and a timeout Error once the run's wait limit has passed.
Value channel_send(const Value& channel, Value value, const std::shared_ptr<std::atomic<bool>>& cancel_flag);

// The oldest value of the queue, waiting for one when it is empty.
Value channel_receive(const Value& channel, const std::shared_ptr<std::atomic<bool>>& cancel_flag);

enum class ChannelOffer { Accepted, Full, Disconnected };

// A sending end of a Channel for code outside the script (the output pumps
// of a child process). The channel counts its handles, so an offer knows
// when nobody but sending ends is left to receive.
class ChannelSender {
public:
    // Null for a value that no channel() made.
    static std::optional<ChannelSender> of(const Value& channel);
    ChannelSender(const ChannelSender& other);
    ChannelSender& operator=(ChannelSender other) noexcept {
        channel_.swap(other.channel_);
        return *this;
    }
    ~ChannelSender();

    // Puts the value in the queue without waiting.
    ChannelOffer offer(Value value) const;

private:
    explicit ChannelSender(Value channel);
    Value channel_;
};

// Exclusive use of a Channel across several steps: a holder takes the
// channel's lock, looks at and refills its queue without waiting, and lets
// go. Holders of one channel take turns; plain send and receive do not
// take this lock, so a long holder never stalls them beyond one step.
class ChannelLock {
public:
    // Waits for the lock; null for a value that no channel() made.
    static std::optional<ChannelLock> of(const Value& channel);

    // Whether an earlier holder failed while holding the lock.
    bool poisoned() const { return guard_.poisoned(); }
    // The oldest value, or nothing when the queue is empty. A channel held
    // by a value can always be sent on, so it never reads as closed.
    std::optional<Value> try_receive();
    // Puts the value in the queue without waiting.
    ChannelOffer try_send(Value value);
    // Lets the next holder in; the destructor does it too.
    void release() { guard_.unlock(); }

private:
    ChannelLock(Value channel, PoisoningMutex& mutex) : channel_(std::move(channel)), guard_(mutex) {}
    Value channel_;
    PoisoningGuard guard_;
};

// The methods of a Channel receiver, with their argument-count messages:
// `send` (one value) and `receive` (none).
Value call_channel_method(const Value& channel, std::string_view method, std::span<const Value> args,
                          const std::shared_ptr<std::atomic<bool>>& cancel_flag);

}  // namespace zorv
