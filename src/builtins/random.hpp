#pragma once
// Random values for scripts: the seeded generator that `set_random_seed`
// installs process-wide, the per-thread generators used while no seed is
// set, and the operating system's random source for what must never repeat
// (UUIDs, internal temporary names).
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// ChaCha with 12 rounds over a 32-byte key, 64-bit block counter, nonce 0,
// handing out 64-bit words from a buffer of four blocks. Deterministic: the
// same key gives the same words on every platform.
class ChaCha12Stream {
public:
    explicit ChaCha12Stream(const std::array<uint32_t, 8>& key);
    uint64_t next_u64();

private:
    void refill();

    std::array<uint32_t, 8> key_;
    uint64_t counter_ = 0;
    std::array<uint32_t, 64> buffer_{};
    size_t position_ = 64;  // 64: empty
};

// One ChaCha block: `rounds` rounds over the 16-word input state, added
// back to it. Exposed for the known-answer test of the stream.
std::array<uint32_t, 16> chacha_block(const std::array<uint32_t, 16>& input, int rounds);

// The 32-byte key a 64-bit seed expands to (eight PCG-32 output steps).
std::array<uint32_t, 8> seed_key_from_u64(uint64_t seed);

// Fills `out` from the operating system's random source (getrandom).
Status<std::string> os_random_bytes(std::span<uint8_t> out);

// Installs a generator seeded from `seed`, restarting its sequence.
void set_random_seed_value(uint64_t seed);
// Empties the slot; later draws come from the thread generators.
void clear_random_seed_value();

// A float in [0, 1) from the top 53 bits of one draw.
double random_float();
// n characters of "abcdefghijklmnopqrstuvwxyz0123456789"; a seeded text is
// drawn under one hold of the seed lock.
std::string random_id_string(size_t length);
// A whole number in [min, max] (min <= max), returned as a double.
double random_int_in_range(int64_t min, int64_t max);
// A copy of a uniformly chosen element; Int 0 for none.
Value random_choice_element(std::span<const Value> elements);
// A version-4 UUID from the operating system's random source.
Result<std::string, std::string> uuid_v4_string();

}  // namespace zorv
