/*
 * Draws random floats, ids, integers, element choices and UUIDs. All but the UUIDs go through
 * with_generator, which hands the drawing code a source of 64-bit words: the shared seeded stream
 * if one is installed, otherwise the calling thread's own. Both are ChaCha streams that differ in
 * where the key comes from, a seed expansion or the operating system. UUIDs read the system source
 * directly, so setting a seed does not make them repeat.
 */
#include "builtins/random.hpp"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace zorv {

namespace {

constexpr std::array<uint32_t, 4> kSigma{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};  // "expand 32-byte k"
constexpr std::string_view kIdAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
// Thread generators take a fresh key after this many draws.
constexpr uint64_t kReseedInterval = uint64_t{1} << 20;

inline void quarter_round(std::array<uint32_t, 16>& s, int a, int b, int c, int d) {
    s[a] += s[b]; s[d] = std::rotl(s[d] ^ s[a], 16);
    s[c] += s[d]; s[b] = std::rotl(s[b] ^ s[c], 12);
    s[a] += s[b]; s[d] = std::rotl(s[d] ^ s[a], 8);
    s[c] += s[d]; s[b] = std::rotl(s[b] ^ s[c], 7);
}

// The process-wide seed slot; empty until `set_random_seed`.
struct SharedRng {
    std::mutex mutex;
    std::optional<ChaCha12Stream> generator;
};

SharedRng& shared_rng() {
    static SharedRng rng;
    return rng;
}

// A key from the OS source; a clock-and-thread mix only if that source
// fails, so an unseeded draw never stops the script.
std::array<uint32_t, 8> fresh_thread_key() {
    std::array<uint32_t, 8> key{};
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(key.data()), sizeof(key));
    if (os_random_bytes(bytes)) return key;
    uint64_t mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   std::hash<std::thread::id>{}(std::this_thread::get_id());
    return seed_key_from_u64(mix);
}

// The calling thread's generator when no seed is set.
struct ThreadRng {
    ChaCha12Stream stream{fresh_thread_key()};
    uint64_t draws = 0;

    uint64_t next_u64() {
        // The draw that reaches the interval is itself served from the new key.
        if (++draws >= kReseedInterval) {
            stream = ChaCha12Stream(fresh_thread_key());
            draws = 0;
        }
        return stream.next_u64();
    }
};

ThreadRng& thread_rng() {
    thread_local ThreadRng rng;
    return rng;
}

// Runs `draw` with the seeded generator under the slot's lock, or with the
// thread generator once the slot is found empty.
template <typename Draw>
auto with_generator(Draw&& draw) {
    // The lock covers the whole draw, so a value needing several words takes consecutive ones from
    // the seeded stream. The callback must not draw or set the seed itself, because the mutex is
    // not recursive.
    SharedRng& shared = shared_rng();
    std::unique_lock guard(shared.mutex);
    if (shared.generator) return draw([&] { return shared.generator->next_u64(); });
    // The thread generator is thread_local and needs no lock, so unseeded threads do not wait for
    // each other while drawing.
    guard.unlock();
    ThreadRng& local = thread_rng();
    return draw([&] { return local.next_u64(); });
}

// An offset uniform over 0 .. range-1 (range > 0), by widening rejection.
template <typename Next>
uint64_t uniform_below(uint64_t range, Next& next) {
    // Scales a word to the range by a 128-bit product: the high half is the offset, the low half
    // decides acceptance. For range 6 the shift is 61 and zone is 6 * 2^61 - 1, so each offset is
    // reached by exactly 2^61 words and a quarter of all words is redrawn. Range 0 would make the
    // shift invalid.
    uint64_t zone = (range << std::countl_zero(range)) - 1;
    while (true) {
        unsigned __int128 product = static_cast<unsigned __int128>(next()) * range;
        if (static_cast<uint64_t>(product) <= zone) return static_cast<uint64_t>(product >> 64);
    }
}

}  // namespace

std::array<uint32_t, 16> chacha_block(const std::array<uint32_t, 16>& input, int rounds) {
    std::array<uint32_t, 16> s = input;
    // One pass is two rounds, first the columns and then the diagonals, so an odd count is rounded
    // up.
    for (int i = 0; i < rounds; i += 2) {
        quarter_round(s, 0, 4, 8, 12);
        quarter_round(s, 1, 5, 9, 13);
        quarter_round(s, 2, 6, 10, 14);
        quarter_round(s, 3, 7, 11, 15);
        quarter_round(s, 0, 5, 10, 15);
        quarter_round(s, 1, 6, 11, 12);
        quarter_round(s, 2, 7, 8, 13);
        quarter_round(s, 3, 4, 9, 14);
    }
    // Without adding the input back, the rounds could be run in reverse to recover the key.
    for (size_t i = 0; i < 16; ++i) s[i] += input[i];
    return s;
}

std::array<uint32_t, 8> seed_key_from_u64(uint64_t seed) {
    constexpr uint64_t kMultiplier = 6364136223846793005ull;
    constexpr uint64_t kIncrement = 11634580027462260723ull;
    std::array<uint32_t, 8> key{};
    uint64_t state = seed;
    for (uint32_t& word : key) {
        // The state advances before each output, so seed 0 still gives a nonzero state for the
        // first word. Its top five bits then choose the rotation, 0 to 31.
        state = state * kMultiplier + kIncrement;
        uint32_t xorshifted = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
        word = std::rotr(xorshifted, static_cast<int>(state >> 59));
    }
    return key;
}

ChaCha12Stream::ChaCha12Stream(const std::array<uint32_t, 8>& key) : key_(key) {}

void ChaCha12Stream::refill() {
    std::array<uint32_t, 16> input{};
    std::copy(kSigma.begin(), kSigma.end(), input.begin());
    std::copy(key_.begin(), key_.end(), input.begin() + 4);
    // The counter carries on across refills, so no block repeats under one key; words 14 and 15
    // stay zero as the nonce.
    for (size_t block = 0; block < 4; ++block) {
        input[12] = static_cast<uint32_t>(counter_);
        input[13] = static_cast<uint32_t>(counter_ >> 32);
        std::array<uint32_t, 16> out = chacha_block(input, 12);
        std::copy(out.begin(), out.end(), buffer_.begin() + static_cast<ptrdiff_t>(block * 16));
        ++counter_;
    }
    position_ = 0;
}

uint64_t ChaCha12Stream::next_u64() {
    if (position_ >= 64) refill();
    if (position_ == 63) {
        uint64_t low = buffer_[63];
        refill();
        position_ = 1;
        return low | (static_cast<uint64_t>(buffer_[0]) << 32);
    }
    // The earlier word is the low half. Swapping the halves would change every seeded sequence.
    uint64_t value = buffer_[position_] | (static_cast<uint64_t>(buffer_[position_ + 1]) << 32);
    position_ += 2;
    return value;
}

Status<std::string> os_random_bytes(std::span<uint8_t> out) {
    size_t filled = 0;
    while (filled < out.size()) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what is already filled.
        ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved first, since the calls that build the message may change errno.
            int error = errno;
            return fail(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
        }
        filled += static_cast<size_t>(got);
    }
    return Unit{};
}

void set_random_seed_value(uint64_t seed) {
    ChaCha12Stream generator(seed_key_from_u64(seed));
    SharedRng& shared = shared_rng();
    std::lock_guard guard(shared.mutex);
    shared.generator = generator;
}

void clear_random_seed_value() {
    SharedRng& shared = shared_rng();
    std::lock_guard guard(shared.mutex);
    shared.generator.reset();
}

double random_float() {
    uint64_t x = with_generator([](auto next) { return next(); });
    // The largest result is (2^53 - 1) / 2^53, which a double holds exactly, so 1.0 is never
    // reached.
    return static_cast<double>(x >> 11) * 0x1.0p-53;
}

std::string random_id_string(size_t length) {
    return with_generator([length](auto next) {
        std::string text;
        text.reserve(length);
        constexpr uint64_t kRejectFrom = 0x9000000000000000ull;  // 36 * 2^58
        while (text.size() < length) {
            unsigned __int128 product = static_cast<unsigned __int128>(next()) * kIdAlphabet.size();
            // The same rejection as in uniform_below with the bound fixed for 36 characters: each
            // one is reached by 2^58 words, and 9 of 16 words are accepted.
            if (static_cast<uint64_t>(product) >= kRejectFrom) continue;
            text.push_back(kIdAlphabet[static_cast<size_t>(product >> 64)]);
        }
        return text;
    });
}

double random_int_in_range(int64_t min, int64_t max) {
    return with_generator([min, max](auto next) {
        // Unsigned arithmetic avoids signed overflow: -5 to 5 gives 11. The full 64-bit span wraps
        // to 0, where any word is a valid result and uniform_below could not be called.
        uint64_t range = static_cast<uint64_t>(max) - static_cast<uint64_t>(min) + 1;
        if (range == 0) return static_cast<double>(static_cast<int64_t>(next()));
        uint64_t offset = uniform_below(range, next);
        return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(min) + offset));
    });
}

Value random_choice_element(std::span<const Value> elements) {
    // Returns before uniform_below, which needs a range above 0; no word is drawn.
    if (elements.empty()) return Value::from_int(0);
    size_t index = with_generator(
        [count = elements.size()](auto next) { return static_cast<size_t>(uniform_below(count, next)); });
    return elements[index].clone();
}

Result<std::string, std::string> uuid_v4_string() {
    std::array<uint8_t, 16> bytes{};
    if (auto status = os_random_bytes(bytes); !status) {
        return fail("uuid_v4 failed: operating system random source unavailable: " + status.error());
    }
    // Sets the version and variant bits: 0xFF becomes 0x4F in byte 6 and 0xBF in byte 8, leaving
    // 122 random bits.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace zorv
