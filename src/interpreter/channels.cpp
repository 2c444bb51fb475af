// Channels: one mutex and two condition variables around a deque. The lock
// is held only to take or put one value, never while a sender or receiver
// waits; a wait ends on cancellation and at the run's wait limit.
#include "interpreter/channels.hpp"
#include "interpreter/module_call_lock.hpp"
#include "interpreter/wait_limit.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace zorv {

namespace {

struct ChannelRecord final : ChannelObject {
    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<Value> queue;  // guarded by mutex
    std::atomic<uint32_t> senders{0};  // ChannelSender handles alive
    PoisoningMutex holder;  // ChannelLock: held across a holder's steps
};

// Null for a bare payload that no channel() made.
ChannelRecord* record_of(const Value& channel) {
    return dynamic_cast<ChannelRecord*>(const_cast<ChannelObject*>(&channel.payload<ChannelObject>()));
}

// Puts the value in the queue unless it is full or nobody can receive.
ChannelOffer offer_to(ChannelRecord& record, Value value) {
    // Every remaining reference is a sending end: no receiver can appear.
    if (record.refs.load() <= record.senders.load()) return ChannelOffer::Disconnected;
    {
        std::lock_guard lock(record.mutex);
        if (record.queue.size() >= kChannelCapacity) return ChannelOffer::Full;
        record.queue.push_back(std::move(value));
    }
    record.not_empty.notify_one();
    return ChannelOffer::Accepted;
}

Value not_a_channel() { return value_error("Expected Channel for channel method call"); }

bool is_cancelled(const std::shared_ptr<std::atomic<bool>>& flag) {
    return flag && flag->load(std::memory_order_acquire);
}

// Waiters look at the cancel flag and the wait limit every millisecond.
constexpr std::chrono::milliseconds kWaitStep{1};

enum class WaitEnd { Ready, Cancelled, TimedOut };

// Waits on `signal` until `ready()` holds, the task is cancelled or the
// run's wait limit has passed, so that a channel nobody will ever move
// cannot hold its thread (and with it the run) forever. A wait lets go of
// the module-call lock through `paused`, which the caller declares before
// the channel's lock, so it is taken again only after that one is let go.
template <typename Ready>
WaitEnd wait_for_channel(std::unique_lock<std::mutex>& lock, std::condition_variable& signal, Ready ready,
                         const std::shared_ptr<std::atomic<bool>>& cancel_flag,
                         std::optional<ModuleCallPause>& paused) {
    const auto limit = wait_limit();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (is_cancelled(cancel_flag)) return WaitEnd::Cancelled;
        if (ready()) return WaitEnd::Ready;
        if (limit && std::chrono::steady_clock::now() - start >= *limit) return WaitEnd::TimedOut;
        // The other end may be module code on another job's thread.
        if (!paused) paused.emplace();
        signal.wait_for(lock, kWaitStep);
    }
}

Value wait_failure(WaitEnd end, std::string_view method, std::string_view waiting_for) {
    if (end == WaitEnd::Cancelled) return value_error("Task was cancelled");
    std::string message(method);
    message += " timed out after " + std::to_string(wait_limit().value_or(std::chrono::milliseconds(0)).count());
    message += "ms waiting for ";
    message += waiting_for;
    return value_error(std::move(message));
}

}  // namespace

Value new_channel_value() { return host_value(Ref<ChannelObject>(Ref<ChannelRecord>::make())); }

Value channel_send(const Value& channel, Value value, const std::shared_ptr<std::atomic<bool>>& cancel_flag) {
    ChannelRecord* found = record_of(channel);
    if (!found) return not_a_channel();
    ChannelRecord& record = *found;
    std::optional<ModuleCallPause> paused;
    {
        std::unique_lock lock(record.mutex);
        WaitEnd end = wait_for_channel(
            lock, record.not_full, [&] { return record.queue.size() < kChannelCapacity; }, cancel_flag, paused);
        if (end != WaitEnd::Ready) {
            return wait_failure(end, "Channel.send", "a receiver (the channel holds " +
                                                         std::to_string(kChannelCapacity) + " values)");
        }
        record.queue.push_back(std::move(value));
    }
    record.not_empty.notify_one();
    return Value::from_bool(true);
}

Value channel_receive(const Value& channel, const std::shared_ptr<std::atomic<bool>>& cancel_flag) {
    ChannelRecord* found = record_of(channel);
    if (!found) return not_a_channel();
    ChannelRecord& record = *found;
    std::optional<ModuleCallPause> paused;
    std::unique_lock lock(record.mutex);
    WaitEnd end =
        wait_for_channel(lock, record.not_empty, [&] { return !record.queue.empty(); }, cancel_flag, paused);
    if (end != WaitEnd::Ready) return wait_failure(end, "Channel.receive", "a value");
    Value value = std::move(record.queue.front());
    record.queue.pop_front();
    lock.unlock();
    record.not_full.notify_one();
    return value;
}

std::optional<ChannelSender> ChannelSender::of(const Value& channel) {
    if (!channel.is(ValueTag::Channel) || !record_of(channel)) return std::nullopt;
    return ChannelSender(channel);
}

ChannelSender::ChannelSender(Value channel) : channel_(std::move(channel)) {
    record_of(channel_)->senders.fetch_add(1);
}

ChannelSender::ChannelSender(const ChannelSender& other) : ChannelSender(other.channel_) {}

ChannelSender::~ChannelSender() { record_of(channel_)->senders.fetch_sub(1); }

ChannelOffer ChannelSender::offer(Value value) const { return offer_to(*record_of(channel_), std::move(value)); }

std::optional<ChannelLock> ChannelLock::of(const Value& channel) {
    if (!channel.is(ValueTag::Channel)) return std::nullopt;
    ChannelRecord* record = record_of(channel);
    if (!record) return std::nullopt;
    return ChannelLock(channel, record->holder);
}

std::optional<Value> ChannelLock::try_receive() {
    ChannelRecord& record = *record_of(channel_);
    std::unique_lock lock(record.mutex);
    if (record.queue.empty()) return std::nullopt;
    Value value = std::move(record.queue.front());
    record.queue.pop_front();
    lock.unlock();
    record.not_full.notify_one();
    return value;
}

ChannelOffer ChannelLock::try_send(Value value) { return offer_to(*record_of(channel_), std::move(value)); }

Value call_channel_method(const Value& channel, std::string_view method, std::span<const Value> args,
                          const std::shared_ptr<std::atomic<bool>>& cancel_flag) {
    if (method == "send") {
        if (args.size() != 1) return value_error("Channel.send expects 1 arguments, got " + std::to_string(args.size()));
        return channel_send(channel, args[0], cancel_flag);
    }
    if (method == "receive") {
        if (!args.empty()) return value_error("Channel.receive expects 0 arguments, got " + std::to_string(args.size()));
        return channel_receive(channel, cancel_flag);
    }
    return value_error("Channel has no method '" + std::string(method) + "'");
}

}  // namespace zorv
