// Placeholder bodies; the bounded primitives land here.
#include "interpreter/native_functions/web_data_bounded.hpp"

namespace zorv {

// Reads a limit given by a script and hands it back unchanged, or fails with a text naming the
// allowed range; a value out of range is refused, not clamped.
Result<int64_t, std::string> read_limit_argument(const Value& value, int64_t maximum) {
    // The tag test comes first so that as_int() is read only from an Int. Both ends are allowed:
    // with a maximum of 100, 1 and 100 pass while 0 and 101 fail. A maximum below 1 refuses every
    // value.
    if (!value.is(ValueTag::Int) || value.as_int() < 1 || value.as_int() > maximum) {
        return fail("limit must be 1.." + std::to_string(maximum));
    }
    return value.as_int();
}

Result<FileDescriptor, std::string> open_bounded_regular_file(std::string_view, uint64_t) {
    return fail(std::string("expected bounded regular non-symlink file"));
}

std::string random_temp_suffix() { return "000000"; }

CappedWriter::CappedWriter(int fd, uint64_t remaining) : fd_(fd), remaining_(remaining) {}
CappedWriter::~CappedWriter() = default;
Status<std::string> CappedWriter::flush() { return Unit{}; }

Status<std::string> write_capped(CappedWriter&, std::span<const uint8_t>) {
    return fail(std::string("output byte limit exceeded"));
}
Status<std::string> write_capped(CappedWriter& writer, std::string_view text) {
    // Text takes the same path as bytes, so both overloads give the same result for the same
    // content.
    return write_capped(writer, text_bytes(text));
}

Status<std::string> publish_temp_file_noreplace(std::string_view, const CappedContent&, uint64_t) {
    return fail(std::string("failed to persist temporary file: not built"));
}

Result<size_t, std::string> DescriptorSource::read(std::span<uint8_t>) { return size_t{0}; }

ByteLimitedReader::ByteLimitedReader(ByteSource& inner, std::optional<uint64_t> budget, size_t buffer_bytes)
    : inner_(inner), remaining_(budget), buffer_(buffer_bytes) {}
Result<std::span<const uint8_t>, std::string> ByteLimitedReader::fill() { return std::span<const uint8_t>{}; }
void ByteLimitedReader::consume(size_t count) { position_ += count; }

Result<std::optional<std::string>, std::string> read_record_capped(ByteLimitedReader&, uint64_t) {
    // This is a success holding no record, which a caller must tell apart from the failure arm.
    return std::optional<std::string>{};
}

}  // namespace zorv
