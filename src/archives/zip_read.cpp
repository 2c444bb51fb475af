// Zip reading: libzip for the directory, zlib for the data.
#include "archives/zip_read.hpp"

#include <unistd.h>

#include <algorithm>

#include "files/confined_path.hpp"

namespace zorv {

namespace {

// Opens an archive from a descriptor or from memory, describes its entries from the directory, and
// streams one entry's data at a time. libzip hands over the raw entry bytes, and the stream
// inflates or copies them itself while counting output and updating a CRC. Control runs from read
// through decode to one of two decoders, which call refill when their input buffer is empty. A
// read that meets the end of the data compares the CRC before answering 0, so a caller has to read
// up to that 0 for the check to take place.
std::string zip_error_code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Copied into a string at once, because libzip owns the text and a later call on the archive may
// replace it.
std::string archive_error_text(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// File-type bits of a Unix mode that mark a symbolic link.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kSymlinkType = 0120000;

// MS-DOS attributes never describe a link; other hosts keep the Unix mode
// in the high 16 bits when they record one.
bool attributes_mark_symlink(uint8_t opsys, uint32_t attributes) {
    if (attributes == 0 || opsys == ZIP_OPSYS_DOS) return false;
    // For attributes 0xA1FF0000 the mode is 0xA1FF, octal 0120777, whose type bits are 0120000, a
    // link. A regular file's 0100644 gives 0100000 instead.
    uint32_t mode = attributes >> 16;
    return mode != 0 && (mode & kTypeMask) == kSymlinkType;
}

}  // namespace

// Takes over the descriptor whatever the outcome, so the caller must not close it afterwards.
Result<ZipReader, std::string> ZipReader::open_descriptor(int fd) {
    int code = 0;
    zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (archive) return ZipReader(archive);
    // zip_fdopen keeps the descriptor only when it succeeds.
    ::close(fd);
    return fail(zip_error_code_text(code));
}

Result<ZipReader, std::string> ZipReader::open_memory(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It does not copy it either, so the bytes must
    // outlive the reader.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail(std::move(text));
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive) {
        zip_error_fini(&error);
        return ZipReader(archive);
    }
    // A successful open takes over the source; after a failed one it still belongs to this
    // function.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
}

ZipReader::~ZipReader() {
    // Discards instead of closing, as a reader has no changes to write back.
    if (archive_) zip_discard(archive_);
}

uint64_t ZipReader::entry_count() const {
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    return count < 0 ? 0 : static_cast<uint64_t>(count);
}

// Reads directory data alone and decodes nothing, so the sizes and CRC are the archive's claims;
// ZipEntryStream tests the data against them.
Result<ZipEntryInfo, std::string> ZipReader::entry(uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, 0, &stat) != 0) return fail(archive_error_text(archive_));
    // Strict decoding: code page 437 unless the entry is flagged UTF-8.
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_STRICT);
    if (!name) return fail(archive_error_text(archive_));
    uint8_t opsys = 0;
    uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) != 0) {
        return fail(archive_error_text(archive_));
    }
    ZipEntryInfo info;
    info.name = display_path(name);
    info.declared_size = stat.size;
    info.compressed_size = stat.comp_size;
    info.crc = stat.crc;
    info.is_symlink = attributes_mark_symlink(opsys, attributes);
    return info;
}

// The info must come from the same reader and index, since its sizes and CRC are what the data is
// held to. The reader must stay open while the stream is in use.
Result<std::unique_ptr<ZipEntryStream>, std::string> ZipEntryStream::open(const ZipReader& reader, uint64_t index,
                                                                          const ZipEntryInfo& info) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(reader.archive(), index, 0, &stat) != 0) return fail(archive_error_text(reader.archive()));
    // No password is ever supplied.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        return fail(zip_error_code_text(ZIP_ER_NOPASSWD));
    }
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
        return fail(zip_error_code_text(ZIP_ER_COMPNOTSUPP));
    }
    std::unique_ptr<ZipEntryStream> stream(new ZipEntryStream());
    // ZIP_FL_COMPRESSED yields the bytes as stored in the archive, with no inflating or CRC check
    // by libzip; both are done in this class.
    stream->file_ = zip_fopen_index(reader.archive(), index, ZIP_FL_COMPRESSED);
    if (!stream->file_) return fail(archive_error_text(reader.archive()));
    stream->declared_ = info.declared_size;
    stream->compressed_size_ = info.compressed_size;
    stream->expected_crc_ = info.crc;
    stream->crc_ = crc32(0, nullptr, 0);
    if (stat.comp_method == ZIP_CM_DEFLATE) {
        stream->deflated_ = true;
        // Negative window bits because zip entries hold bare deflate data without a zlib header.
        if (inflateInit2(&stream->inflater_, -MAX_WBITS) != Z_OK) return fail(std::string("inflate setup failed"));
        // Set after a successful setup, so the destructor does not end an inflater that was never
        // started.
        stream->inflating_ = true;
    }
    return stream;
}

ZipEntryStream::~ZipEntryStream() {
    if (inflating_) inflateEnd(&inflater_);
    if (file_) zip_fclose(file_);
}

// Keeps the kind of failure for last_fault(), which lets copy_entry tell surplus data from other
// errors without comparing texts.
Result<size_t, std::string> ZipEntryStream::fail_with(EntryReadFault fault, std::string text) {
    fault_ = fault;
    return fail(std::move(text));
}

// Overwrites the whole input buffer, so it may be called just when input_pos_ has reached
// input_len_. A read of 0 bytes sets input_done_.
Status<std::string> ZipEntryStream::refill() {
    zip_int64_t n = zip_fread(file_, input_, sizeof input_);
    if (n < 0) {
        zip_error_t* error = zip_file_get_error(file_);
        // libzip calls stored data that ends before the declared size
        // inconsistent; all of it was read, so the data has just ended and
        // the caller compares the sizes.
        bool all_raw_read = raw_read_ == compressed_size_;
        if (zip_error_code_zip(error) != ZIP_ER_INCONS || !all_raw_read) {
            return fail(std::string(zip_error_strerror(error)));
        }
        n = 0;
    }
    raw_read_ += static_cast<uint64_t>(n);
    input_pos_ = 0;
    input_len_ = static_cast<size_t>(n);
    input_done_ = n == 0;
    return Unit{};
}

// Refills at most once, so a call may place fewer bytes than asked. As read passes a capacity of
// at least 1, a count of 0 means the data has ended.
Result<size_t, std::string> ZipEntryStream::copy_stored(uint8_t* out, size_t capacity) {
    if (input_pos_ == input_len_ && !input_done_) {
        if (auto filled = refill(); !filled) return fail_with(EntryReadFault::Other, filled.error());
    }
    size_t n = std::min(capacity, input_len_ - input_pos_);
    std::copy_n(input_ + input_pos_, n, out);
    input_pos_ += n;
    if (n == 0) data_ended_ = true;
    return n;
}

Result<size_t, std::string> ZipEntryStream::inflate_into(uint8_t* out, size_t capacity) {
    inflater_.next_out = out;
    inflater_.avail_out = static_cast<uInt>(capacity);
    // inflate may consume input without producing output, so the loop goes on until a byte is out
    // or the stream ends; otherwise a count of 0 would look like the end.
    while (inflater_.avail_out == capacity && !data_ended_) {
        if (input_pos_ == input_len_) {
            if (input_done_) return fail_with(EntryReadFault::Other, "unexpected end of compressed data");
            if (auto filled = refill(); !filled) return fail_with(EntryReadFault::Other, filled.error());
            continue;
        }
        inflater_.next_in = input_ + input_pos_;
        inflater_.avail_in = static_cast<uInt>(input_len_ - input_pos_);
        int status = inflate(&inflater_, Z_NO_FLUSH);
        // Input that inflate did not use stays for the next call: with 1000 bytes loaded and 300
        // left over, the position becomes 700.
        input_pos_ = input_len_ - inflater_.avail_in;
        if (status == Z_STREAM_END) {
            data_ended_ = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            return fail_with(EntryReadFault::Other, inflater_.msg ? inflater_.msg : "invalid compressed data");
        }
    }
    return capacity - inflater_.avail_out;
}

Result<size_t, std::string> ZipEntryStream::decode(uint8_t* out, size_t capacity) {
    return deflated_ ? inflate_into(out, capacity) : copy_stored(out, capacity);
}

// At the end of the data the CRC-32 must match the directory's.
Status<std::string> ZipEntryStream::finish() {
    // Set before the comparison, so reads after a CRC error answer 0; callers must stop at the
    // first failure.
    finished_ = true;
    if (static_cast<uint32_t>(crc_) != expected_crc_) {
        fault_ = EntryReadFault::Other;
        return fail(std::string("CRC error"));
    }
    return Unit{};
}

Result<size_t, std::string> ZipEntryStream::read(uint8_t* out, size_t capacity) {
    if (finished_ || capacity == 0) return size_t{0};
    // Cannot wrap, because each request below is capped at the room left, so produced_ stays at or
    // below declared_.
    uint64_t room = declared_ - produced_;
    if (room == 0) {
        // Anything past the declared size is refused, not handed out.
        uint8_t probe;
        // With 10 bytes declared and 10 produced, one more byte is tried: getting it is a failure,
        // getting none leads to the CRC check.
        auto more = decode(&probe, 1);
        if (!more) return more;
        if (*more != 0) return fail_with(EntryReadFault::LargerThanDeclared, std::string(kLargerThanDeclared));
    } else {
        size_t want = static_cast<size_t>(std::min<uint64_t>(room, capacity));
        auto got = decode(out, want);
        if (!got) return got;
        if (*got != 0) {
            crc_ = crc32(crc_, out, static_cast<uInt>(*got));
            produced_ += *got;
            return got;
        }
    }
    // Also reached when the data ends before the declared size. That shortfall is not reported
    // here, so the caller compares the count, as extract_file does.
    if (auto checked = finish(); !checked) return fail(checked.error());
    return size_t{0};
}

}  // namespace zorv
