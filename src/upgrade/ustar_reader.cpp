// Header blocks of the ustar format: octal fields and the byte-sum checksum.
#include "upgrade/ustar_reader.hpp"

#include <cstring>

namespace zorv {

namespace {

// A NUL- or space-terminated octal field; nothing when it holds other bytes.
std::optional<uint64_t> octal_field(const uint8_t* field, size_t width) {
    size_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    uint64_t value = 0;
    bool any = false;
    for (; i < width && field[i] != 0 && field[i] != ' '; ++i) {
        if (field[i] < '0' || field[i] > '7') return std::nullopt;
        if (value > (UINT64_MAX >> 3)) return std::nullopt;
        value = value * 8 + (field[i] - '0');
        any = true;
    }
    if (!any) return std::nullopt;
    return value;
}

std::string text_field(const uint8_t* field, size_t width) {
    size_t length = 0;
    while (length < width && field[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

}  // namespace

bool is_zero_block(const uint8_t* block) {
    for (size_t i = 0; i < 512; ++i) {
        if (block[i] != 0) return false;
    }
    return true;
}

Result<TarEntry, std::string> parse_ustar_header(const uint8_t* block) {
    auto recorded = octal_field(block + 148, 8);
    uint64_t sum = 0;
    for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : block[i];
    if (!recorded || *recorded != sum) return fail(std::string("invalid TAR header checksum"));
    // Base-256 sizes (a high bit set) belong to GNU archives we never accept.
    if (block[124] & 0x80) return fail(std::string("unsupported TAR size field"));
    auto size = octal_field(block + 124, 12);
    if (!size) return fail(std::string("invalid TAR size field"));
    TarEntry entry;
    entry.path = text_field(block, 100);
    entry.type = static_cast<char>(block[156]);
    entry.size = *size;
    if (std::memcmp(block + 257, "ustar", 5) == 0) {
        std::string prefix = text_field(block + 345, 155);
        if (!prefix.empty()) entry.path = prefix + "/" + entry.path;
    }
    return entry;
}

}  // namespace zorv
