// The checksum file and the archive's one executable, judged in memory
// before anything downloaded is run or installed.
#include "upgrade/archive_verify.hpp"

#include <unistd.h>

#include <cerrno>

#include "archives/gzip_codec.hpp"
#include "files/confined_path.hpp"
#include "files/private_publish.hpp"
#include "support/utf8_text.hpp"
#include "upgrade/ustar_reader.hpp"

namespace zorv {

namespace {

constexpr std::string_view kMalformedChecksum = "malformed SHA-256 checksum or mismatched archive filename";

// Unicode white space, as the checksum file's fields are split at it.
bool is_unicode_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Walks whole characters, with start at npos while between fields. For "ab  c" the field "ab" is
// pushed at index 2, the second space changes nothing, and "c" is pushed after the loop because no
// space follows it. The views point into the text, which must outlive them.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = std::string_view::npos;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80 ? 1 : utf8_sequence_length(text, i);
        bool space = is_unicode_space(byte < 0x80 ? byte : utf8_decode(text, i, length));
        if (space && start != std::string_view::npos) {
            fields.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = i;
        }
        i += length;
    }
    if (start != std::string_view::npos) fields.push_back(text.substr(start));
    return fields;
}

// Both letter cases pass here; verify_archive_checksum lowers the digest before it compares.
bool is_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// The decompressed archive as a reader for the TAR layer.
struct GzipSource {
    // A reference, so the gzip reader must outlive this source and the TAR reader built on it.
    // extract_release_executable declares them in that order.
    GzipMemberReader& gzip;
    Result<size_t, std::string> read(uint8_t* out, size_t capacity) { return gzip.read(out, capacity); }
};

}  // namespace

std::string over_limit_text(uint64_t limit) { return "input exceeds " + std::to_string(limit) + " byte limit"; }

Result<size_t, std::string> DescriptorReader::read(uint8_t* out, size_t capacity) {
    while (true) {
        ssize_t got = ::read(fd, out, capacity);
        // Zero is passed on as a successful read and means the end of the input; a caller loops
        // until it sees it.
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return fail(os_error_text(errno));
    }
}

Status<std::string> verify_archive_checksum(const std::vector<uint8_t>& archive, const std::vector<uint8_t>& checksum,
                                            std::string_view asset_name) {
    std::string_view text(reinterpret_cast<const char*>(checksum.data()), checksum.size());
    // Checked before the split, which steps through the text by UTF-8 sequence lengths.
    if (!is_valid_utf8(text)) return fail(std::string("checksum is not UTF-8"));
    auto fields = split_white_space(text);
    // Exactly a digest and a name are accepted. A second line, or a file name containing white
    // space, makes more than two fields and is refused, as is an empty file.
    if (fields.size() != 2) return fail(std::string(kMalformedChecksum));
    // The sha256sum format puts '*' before the name of a file read in binary mode, so leading
    // stars are dropped before the name is compared.
    std::string_view name = fields[1];
    while (name.starts_with('*')) name.remove_prefix(1);
    if (name != asset_name || !is_hex_digest(fields[0])) return fail(std::string(kMalformedChecksum));
    std::string expected(fields[0]);
    // The comparison below is by text and the computed digest is in lower case, so "AB" in the
    // file has to become "ab" first.
    for (char& c : expected) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    if (sha256_hex(std::span<const uint8_t>(archive)) != expected) {
        return fail(std::string("archive SHA-256 mismatch; nothing was executed or installed"));
    }
    return Unit{};
}

Result<std::vector<uint8_t>, std::string> extract_release_executable(const std::vector<uint8_t>& archive) {
    GzipMemberReader gzip(archive);
    GzipSource source{gzip};
    UstarReader<GzipSource> tar(source);
    std::optional<std::vector<uint8_t>> found;
    // The loop goes on after the executable is found, so that a further entry is seen and refused
    // instead of being ignored.
    while (true) {
        auto entry = tar.next();
        if (!entry) return fail(std::move(entry).error());
        // The result has two layers: a failed read was returned above, and an empty optional marks
        // the end of the archive.
        if (!*entry) break;
        const TarEntry& header = **entry;
        // The ustar format writes a regular file's type as '0', and the older TAR form as a zero
        // byte. Links, folders and devices carry other types and are refused below.
        bool regular = header.type == '0' || header.type == '\0';
        // The size in the header is judged before the data is read, so an entry that declares too
        // much is turned away without filling memory. A non-empty found means that this is a
        // second entry.
        if (header.path != "zorv" || !regular || found || header.size > kReleaseExecutableLimit) {
            return fail(std::string("unsafe, duplicate, or oversized TAR entry"));
        }
        // The TAR reader itself serves as the reader here and hands out the data of the entry that
        // next() just returned.
        auto data = read_bounded(tar, kReleaseExecutableLimit);
        if (!data) return fail(std::move(data).error());
        found = std::move(data).value();
    }
    // An entry of zero bytes passes the loop, so emptiness is tested here together with absence.
    if (!found || found->empty()) return fail(std::string("archive has no executable"));
    return std::move(*found);
}

}  // namespace zorv
