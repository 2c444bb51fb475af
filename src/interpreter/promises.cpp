// The one-shot result channel and promise values.
#include "interpreter/promises.hpp"

#include <utility>

#include "benchmarks/runtime_measurements.hpp"

namespace zorv {

namespace {

// Settles the channel once; the waiters run after the lock is released.
bool settle(OneShotState& channel, OneShotState::Phase phase, PromiseOutcome outcome) {
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(channel.mutex);
        // The first settlement wins: a later one changes neither phase nor outcome and reports
        // false.
        if (channel.phase != OneShotState::Phase::Pending) return false;
        channel.phase = phase;
        channel.outcome = std::move(outcome);
        // Swapping empties the channel's list, so each waiter runs once and its captures are freed
        // when this function returns.
        waiters.swap(channel.waiters);
    }
    // Waiters may poll the same channel, as the one in receiver_wait_work does, and that takes the
    // mutex again; calling them under the lock would deadlock.
    for (auto& waiter : waiters) waiter();
    return true;
}

}  // namespace

PromiseSender& PromiseSender::operator=(PromiseSender&& other) noexcept {
    if (this != &other) {
        // The channel being replaced is closed first, since nobody could settle it afterwards and
        // its receivers would wait forever.
        if (channel_) settle(*channel_, OneShotState::Phase::Closed, PromiseOutcome{});
        channel_ = std::move(other.channel_);
    }
    return *this;
}

// Dropping a sender that never sent closes its channel, which wakes the waiters with Closed.
PromiseSender::~PromiseSender() {
    if (channel_) settle(*channel_, OneShotState::Phase::Closed, PromiseOutcome{});
}

bool PromiseSender::send(PromiseOutcome outcome) {
    if (!channel_) return false;
    // Moving the pointer out makes a second send return false and leaves the destructor nothing to
    // close. The local copy also keeps the state alive while the waiters run.
    std::shared_ptr<OneShotState> channel = std::move(channel_);
    return settle(*channel, OneShotState::Phase::Sent, std::move(outcome));
}

PromiseChannel new_promise_channel() {
    auto channel = std::make_shared<OneShotState>();
    return PromiseChannel{PromiseSender(channel), SharedReceiver{channel}};
}

ReceivePoll poll_receiver(const SharedReceiver& receiver) {
    add_runtime_counter(RuntimeCounter::PromisePolls);
    ReceivePoll poll;
    {
        std::lock_guard lock(receiver.channel->mutex);
        switch (receiver.channel->phase) {
            case OneShotState::Phase::Pending: poll.kind = ReceivePoll::Kind::Pending; break;
            case OneShotState::Phase::Sent:
                poll.kind = ReceivePoll::Kind::Ready;
                // The outcome is copied, not moved, so further polls and other receivers of the
                // same channel still find it.
                poll.outcome = receiver.channel->outcome;
                break;
            case OneShotState::Phase::Closed: poll.kind = ReceivePoll::Kind::Closed; break;
        }
    }
    add_runtime_counter(poll.kind == ReceivePoll::Kind::Pending ? RuntimeCounter::PromisePendingPolls
                                                                : RuntimeCounter::PromiseReadyPolls);
    return poll;
}

void when_receiver_settled(const SharedReceiver& receiver, std::function<void()> on_settled) {
    {
        std::lock_guard lock(receiver.channel->mutex);
        // Testing the phase and adding the waiter happen under one lock; otherwise a settlement in
        // between would leave the waiter uncalled.
        if (receiver.channel->phase == OneShotState::Phase::Pending) {
            receiver.channel->waiters.push_back(std::move(on_settled));
            return;
        }
    }
    // Already settled: the callback runs at once on the calling thread, with the lock released.
    on_settled();
}

// The work writes through a reference, so out must live until done has been called.
AsyncWork receiver_wait_work(SharedReceiver receiver, ReceivePoll& out) {
    return [receiver = std::move(receiver), &out](const RuntimeHandle&, AsyncDone done) {
        ReceivePoll first = poll_receiver(receiver);
        if (first.kind != ReceivePoll::Kind::Pending) {
            out = std::move(first);
            return done();
        }
        when_receiver_settled(receiver, [receiver, &out, done = std::move(done)] {
            // The phase never returns to Pending, so this second poll gets the final state. It
            // must come before done, which may let the owner of out go on.
            out = poll_receiver(receiver);
            done();
        });
    };
}

ReceivePoll wait_for_receiver(const SharedReceiver& receiver) {
    ReceivePoll out;
    // Blocking here keeps the local out alive for as long as the work may write to it.
    run_async_blocking(receiver_wait_work(receiver, out));
    return out;
}

Value pending_promise_value(SharedReceiver receiver) {
    auto promise = Ref<PromiseObject>::make();
    promise->receiver->content = std::move(receiver);
    return host_value(std::move(promise));
}

Value resolved_promise_value(PromiseOutcome outcome) {
    PromiseChannel channel = new_promise_channel();
    // Sent before the receiver is handed on, so its first poll is already Ready.
    channel.sender.send(std::move(outcome));
    return pending_promise_value(std::move(channel.receiver));
}

}  // namespace zorv
