#pragma once
// The flat local slots of all active calls, with their first-store flags.
// Everything past the top stays Null and unflagged, so a call claims its
// window by moving the top (one capacity test, no writes) and a return
// hands its window back by nulling only the slots that hold objects.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

class LocalSlots {
public:
    LocalSlots() = default;
    LocalSlots(const LocalSlots& other) { copy_from(other); }
    LocalSlots(LocalSlots&& other) noexcept { swap(other); }
    LocalSlots& operator=(const LocalSlots& other) {
        if (this != &other) {
            LocalSlots copy(other);
            swap(copy);
        }
        return *this;
    }
    LocalSlots& operator=(LocalSlots&& other) noexcept {
        if (this != &other) {
            LocalSlots gone;
            gone.swap(*this);
            swap(other);
        }
        return *this;
    }
    ~LocalSlots() { shrink(0); }

    // The given values and flags as slots 0.. of a fresh stack.
    LocalSlots(std::vector<Value> values, const std::vector<uint8_t>& flags) {
        reserve(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            values_[i] = std::move(values[i]);
            flags_[i] = i < flags.size() ? flags[i] : 0;
        }
        top_ = values.size();
    }

    size_t size() const noexcept { return top_; }
    size_t capacity() const noexcept { return capacity_; }
    Value* values() noexcept { return values_.get(); }
    const Value* values() const noexcept { return values_.get(); }
    uint8_t* flags() noexcept { return flags_.get(); }
    const uint8_t* flags() const noexcept { return flags_.get(); }

    // Claims `count` more slots, each Null and unflagged.
    [[gnu::always_inline]] void grow(size_t count) {
        if (count > capacity_ - top_) [[unlikely]] reserve(top_ + count);
        top_ += count;
    }
    // Gives back every slot from `size` on. The top moves first, so a
    // payload whose release reaches this stack again sees it settled.
    void shrink(size_t size) noexcept {
        if (size >= top_) return;
        size_t old_top = top_;
        top_ = size;
        Value* values = values_.get();
        uint8_t* flags = flags_.get();
        // A frame has few slots: a loop beats a call of memset.
        for (size_t i = size; i < old_top; ++i) {
            flags[i] = 0;
            if (values[i].has_object()) {
                Value dead(std::move(values[i]));
            }
        }
    }
    void clear() noexcept { shrink(0); }
    // The first step of a shrink, for a caller that must not call out
    // yet: only the top moves. The caller then clears each handed-back
    // slot's flag and nulls its value in one pass, before anything claims
    // slots again or a release can reach this stack. Returns how many
    // slots were handed back.
    [[gnu::always_inline]] size_t lower_top(size_t size) noexcept {
        size_t old_top = top_;
        if (size >= old_top) return 0;
        top_ = size;
        return old_top - size;
    }

    // Clears `count` flags from `at`, eight to a store: the flags have
    // eight spare bytes past the capacity, and every flag past the top is
    // clear already, so a store reaching past the window changes nothing.
    [[gnu::always_inline]] static void clear_flags(uint8_t* at, size_t count) noexcept {
        uint64_t zero = 0;
        std::memcpy(at, &zero, sizeof zero);
        for (size_t i = sizeof zero; i < count; i += sizeof zero) std::memcpy(at + i, &zero, sizeof zero);
    }

    // The same for a frame's own base, never above the top: no test.
    [[gnu::always_inline]] size_t lower_to_base(size_t base) noexcept {
        size_t count = top_ - base;
        top_ = base;
        return count;
    }

    // Room for `size` slots without moving them again.
    void reserve(size_t size) {
        if (size <= capacity_) return;
        size_t capacity = capacity_ < 64 ? 64 : capacity_;
        while (capacity < size) capacity *= 2;
        auto values = std::make_unique<Value[]>(capacity);
        auto flags = std::make_unique<uint8_t[]>(capacity + kSpareFlags);  // zeroed
        for (size_t i = 0; i < top_; ++i) values[i] = std::move(values_[i]);
        if (top_ > 0) std::memcpy(flags.get(), flags_.get(), top_);
        values_ = std::move(values);
        flags_ = std::move(flags);
        capacity_ = capacity;
    }

    void swap(LocalSlots& other) noexcept {
        values_.swap(other.values_);
        flags_.swap(other.flags_);
        std::swap(top_, other.top_);
        std::swap(capacity_, other.capacity_);
    }

private:
    // Room past the capacity for `clear_flags`' last store.
    static constexpr size_t kSpareFlags = 8;

    void copy_from(const LocalSlots& other) {
        reserve(other.top_);
        for (size_t i = 0; i < other.top_; ++i) values_[i] = other.values_[i];
        if (other.top_ > 0) std::memcpy(flags_.get(), other.flags_.get(), other.top_);
        top_ = other.top_;
    }

    std::unique_ptr<Value[]> values_;
    std::unique_ptr<uint8_t[]> flags_;
    size_t top_ = 0;
    size_t capacity_ = 0;
};

}  // namespace zorv
