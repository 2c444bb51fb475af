#pragma once
// Private files and private spools: content that is never more accessible
// than a requested mode and appears at its final path whole or not at all.
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "beneath/beneath_digest.hpp"
#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// An open spool: a bounded, hashed temporary file beside its destination.
// Dropping it closes and unlinks the temporary file, errors ignored.
struct PrivateSpoolState {
    std::string destination;
    std::string temporary_path;
    uint64_t max_bytes = 0;
    uint64_t bytes_written = 0;
    std::unique_ptr<Sha256Stream> digest;  // covers exactly `bytes_written` bytes
    int fd = -1;                   // -1 once handed over for publication
    uint32_t mode = 0;

    PrivateSpoolState() = default;
    PrivateSpoolState(const PrivateSpoolState&) = delete;
    PrivateSpoolState& operator=(const PrivateSpoolState&) = delete;
    ~PrivateSpoolState();
};

// The payload of a PrivateSpool value; every copy of the value shares it.
// The state is null once the spool is finished or aborted.
struct PrivateSpoolRecord final : PrivateSpoolObject {
    std::mutex mutex;
    bool poisoned = false;                     // guarded by mutex
    std::unique_ptr<PrivateSpoolState> state;  // guarded by mutex
};

// The record behind a PrivateSpool value; null for any other value.
PrivateSpoolRecord* private_spool_of(const Value& value);

// Runs `body` on the spool's state slot under the spool's lock. A body that
// leaves by an exception poisons the lock for good, and a poisoned lock
// fails every later operation with "{native} spool lock is poisoned".
template <typename Body>
NativeOutcome with_locked_spool(PrivateSpoolRecord& spool, std::string_view native, Body body) {
    std::lock_guard lock(spool.mutex);
    if (spool.poisoned) return native_failure(std::string(native) + " spool lock is poisoned");
    struct PoisonOnThrow {
        PrivateSpoolRecord& spool;
        int exceptions = std::uncaught_exceptions();
        ~PoisonOnThrow() {
            if (std::uncaught_exceptions() > exceptions) spool.poisoned = true;
        }
    } guard{spool};
    return body(spool.state);
}

// Appends bytes to an open spool under its cap and digest; the failure is
// the message, naming `native`.
std::optional<std::string> spool_append_checked(PrivateSpoolState& state, const uint8_t* data, size_t size,
                                                std::string_view native);

// The file-range error texts, shared with every native that sends a range
// of a file.
std::string file_range_open_error(std::string_view native, const std::string& error);
std::string file_range_inspect_error(std::string_view native, const std::string& error);
std::string file_range_seek_error(std::string_view native, const std::string& error);
std::string file_range_read_error(std::string_view native, const std::string& error);
std::string file_range_partial_read_error(std::string_view native, uint64_t bytes, const std::string& error);

// `io_write_private_file` and the spool natives but the file-range one;
// declines every other name.
NativeOutcome call_io_private_native(std::string_view name, std::span<const Value> args);

// `io_private_spool_write_file_range`.
NativeOutcome io_private_spool_write_file_range(std::span<const Value> args);

}  // namespace zorv
