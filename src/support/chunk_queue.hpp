#pragma once
// A bounded hand-over of byte chunks from one producer thread to one
// consumer thread, so that reading, writing and hashing a stream can run
// side by side while memory stays at `capacity` chunks.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace zorv {

using ByteChunk = std::shared_ptr<const std::vector<uint8_t>>;

class ChunkQueue {
public:
    explicit ChunkQueue(size_t capacity) : capacity_(capacity) {}

    // Waits for room; false once the consumer has abandoned the queue.
    bool push(ByteChunk chunk) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return abandoned_ || chunks_.size() < capacity_; });
        if (abandoned_) return false;
        chunks_.push_back(std::move(chunk));
        ready_.notify_one();
        return true;
    }

    // The next chunk, or null once the producer closed the queue and every
    // chunk was taken.
    ByteChunk pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !chunks_.empty(); });
        if (chunks_.empty()) return nullptr;
        ByteChunk chunk = std::move(chunks_.front());
        chunks_.pop_front();
        room_.notify_one();
        return chunk;
    }

    // Producer: no more chunks will come.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }

    // Consumer: stop taking chunks; waiting and later pushes fail.
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        chunks_.clear();
        room_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<ByteChunk> chunks_;
    size_t capacity_;
    bool closed_ = false;
    bool abandoned_ = false;
};

}  // namespace zorv
