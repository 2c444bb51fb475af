#pragma once
// Making a file appear whole at a plain path. The atomic writer puts the
// content in a temporary file beside the target, flushes it and then renames
// it over the target or hard-links it to the target name; the no-replace
// publisher moves a finished file to its final name by hard link, so an
// existing name is never replaced. Failures are complete sentences for the
// end user; no temporary file outlives a failure.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/plain_io.hpp"
#include "support/result.hpp"

namespace zorv {

// How the temporary is named: ".{name}.zorv-atomic-{uuid}.tmp", or with
// `RecordsProcess` ".{name}.zorv-atomic-{pid}-{uuid}.tmp", which a later
// run can tell from one still being written (`atomic_temporary_process`).
enum class TemporaryName { Random, RecordsProcess };

// Writes `content` to `path` so that readers see the old state or the whole
// new one. With `overwrite` false an existing path is refused at the moment
// of linking ("... (pass overwrite=true to replace it)"). The temporary is
// created in the target's directory, exclusively without following links.
// The directory is not flushed.
Status<std::string> write_file_atomically(std::string_view path, std::span<const uint8_t> content, bool overwrite,
                                          TemporaryName naming = TemporaryName::Random);

// The process a `RecordsProcess` temporary's name records; nothing for any
// other name.
std::optional<pid_t> atomic_temporary_process(std::string_view name);

// The same written piece by piece: the content goes to the temporary file
// as it comes and `commit` flushes it and publishes it whole, so the old
// file stays until then. A writer dropped uncommitted, or whose step
// failed, removes its temporary file.
class AtomicFileWriter {
public:
    static Result<AtomicFileWriter, std::string> open(std::string_view path,
                                                      TemporaryName naming = TemporaryName::Random);
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) noexcept = delete;
    ~AtomicFileWriter();

    Status<std::string> append(std::span<const uint8_t> content);
    Status<std::string> commit(bool overwrite);

private:
    AtomicFileWriter() = default;
    void abandon();

    std::string path_;
    std::string temporary_;
    FileDescriptor file_;
    uint64_t written_ = 0;
};

// Replaces the existing file at `path` the same way, keeping its
// permission bits; a symbolic link is followed, so the link stays and its
// target gets the content. Failures are reasons without the path.
Status<std::string> replace_file_keeping_mode(std::string_view path, std::span<const uint8_t> content);

// What a publication achieved; it exists only once the destination name
// was linked.
struct PublicationRecord {
    bool source_removed = false;
    bool destination_directory_synced = false;
    bool source_directory_synced = false;
    bool identity_verified = false;
    int64_t bytes = 0;  // the source's size before linking

    bool verified() const {
        return source_removed && destination_directory_synced && source_directory_synced && identity_verified;
    }
};

// Links the regular, singly-linked file `source` at `destination` (failing
// when that name exists), removes the source name and flushes both parent
// directories. Answers the record, or the reason the file was left in place.
Result<PublicationRecord, std::string> publish_without_replacement(std::string_view source,
                                                                   std::string_view destination);

}  // namespace zorv
