#pragma once
// A call's arguments made in place for a callee that takes a span: no
// vector is allocated, and only the values added are made and destroyed,
// so a call of a few arguments does not pay for every position.
#include <cstddef>
#include <new>
#include <span>
#include <utility>

#include "interpreter/value.hpp"

namespace zorv {

template <size_t N>
class ArgumentBlock {
public:
    static constexpr size_t kMost = N;

    ArgumentBlock() noexcept {}
    ~ArgumentBlock() {
        for (size_t i = 0; i < count_; ++i) slots_[i].~Value();
    }
    ArgumentBlock(const ArgumentBlock&) = delete;
    ArgumentBlock& operator=(const ArgumentBlock&) = delete;

    // The caller keeps the count within N.
    void add(Value value) noexcept { new (&slots_[count_++]) Value(std::move(value)); }
    std::span<const Value> span() const noexcept { return {slots_, count_}; }
    // The same values for a taker that moves them out.
    std::span<Value> values() noexcept { return {slots_, count_}; }

private:
    union {
        Value slots_[N];
    };
    size_t count_ = 0;
};

}  // namespace zorv
