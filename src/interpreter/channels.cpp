// Channels: one mutex and two condition variables around a deque. The lock
// is held only to take or put one value, never while a sender or receiver
// waits.
#include "interpreter/channels.hpp"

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
};

// Null for a bare payload that no channel() made.
ChannelRecord* record_of(const Value& channel) {
    return dynamic_cast<ChannelRecord*>(const_cast<ChannelObject*>(&channel.payload<ChannelObject>()));
}

Value not_a_channel() { return value_error("Expected Channel for channel method call"); }

bool is_cancelled(const std::shared_ptr<std::atomic<bool>>& flag) {
    return flag && flag->load(std::memory_order_acquire);
}

// The cancel flag is looked at every millisecond while the queue is empty.
constexpr std::chrono::milliseconds kReceiveStep{1};

}  // namespace

Value new_channel_value() { return host_value(Ref<ChannelObject>(Ref<ChannelRecord>::make())); }

Value channel_send(const Value& channel, Value value) {
    ChannelRecord* found = record_of(channel);
    if (!found) return not_a_channel();
    ChannelRecord& record = *found;
    {
        std::unique_lock lock(record.mutex);
        record.not_full.wait(lock, [&] { return record.queue.size() < kChannelCapacity; });
        record.queue.push_back(std::move(value));
    }
    record.not_empty.notify_one();
    return Value::from_bool(true);
}

Value channel_receive(const Value& channel, const std::shared_ptr<std::atomic<bool>>& cancel_flag) {
    ChannelRecord* found = record_of(channel);
    if (!found) return not_a_channel();
    ChannelRecord& record = *found;
    std::unique_lock lock(record.mutex);
    for (;;) {
        if (is_cancelled(cancel_flag)) return value_error("Task was cancelled");
        if (!record.queue.empty()) {
            Value value = std::move(record.queue.front());
            record.queue.pop_front();
            lock.unlock();
            record.not_full.notify_one();
            return value;
        }
        record.not_empty.wait_for(lock, kReceiveStep);
    }
}

Value call_channel_method(const Value& channel, std::string_view method, std::span<const Value> args,
                          const std::shared_ptr<std::atomic<bool>>& cancel_flag) {
    if (method == "send") {
        if (args.size() != 1) return value_error("Channel.send expects 1 arguments, got " + std::to_string(args.size()));
        return channel_send(channel, args[0]);
    }
    if (method == "receive") {
        if (!args.empty()) return value_error("Channel.receive expects 0 arguments, got " + std::to_string(args.size()));
        return channel_receive(channel, cancel_flag);
    }
    return value_error("Channel has no method '" + std::string(method) + "'");
}

}  // namespace zorv
