#pragma once
// A constant table's rows in key order, worked out by the compiler: a
// lookup is a binary search over read-only data, and nothing is built or
// hashed when the process starts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorv {

// The row numbers of `rows` by key, equal keys by row number, so the
// first row of a key is the one found.
template <typename Row, size_t N, typename Key>
constexpr std::array<uint16_t, N> sorted_row_order(const Row (&rows)[N], Key key) {
    static_assert(N <= UINT16_MAX);
    std::array<uint16_t, N> order{};
    for (size_t i = 0; i < N; ++i) order[i] = static_cast<uint16_t>(i);
    std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
        std::string_view left = key(rows[a]), right = key(rows[b]);
        return left != right ? left < right : a < b;
    });
    return order;
}

// The first row whose key is `wanted`, or null.
template <typename Row, size_t N, typename Key>
const Row* find_sorted_row(const Row (&rows)[N], const std::array<uint16_t, N>& order, std::string_view wanted,
                           Key key) {
    auto at = std::lower_bound(order.begin(), order.end(), wanted,
                               [&](uint16_t row, std::string_view w) { return key(rows[row]) < w; });
    if (at == order.end() || key(rows[*at]) != wanted) return nullptr;
    return &rows[*at];
}

}  // namespace zorv
