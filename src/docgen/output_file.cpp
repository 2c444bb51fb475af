#include "docgen/output_file.hpp"

#include "files/confined_path.hpp"
#include "files/stale_temporaries.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Pieces this large keep the write calls few and the buffer in cache.
constexpr size_t kChunkBytes = size_t{1} << 20;
static_assert(kStreamedTextReserve > kChunkBytes);

// The atomic writer names the path in its own sentence; only the reason
// after it is kept, so the path is not said twice.
std::string write_failure(std::string_view path, std::string reason) {
    std::string named = "'" + std::string(path) + "': ";
    if (size_t at = reason.find(named); at != std::string::npos) reason.erase(0, at + named.size());
    return "failed to write '" + display_path(path) + "': " + reason;
}

}  // namespace

void remove_stale_output_temporaries(const std::string& dir) {
    remove_stale_temporaries(dir, atomic_temporary_process);
}

Status<std::string> write_output_file(std::string_view path, std::string_view bytes) {
    auto written = write_file_atomically(path, text_bytes(bytes), true, TemporaryName::RecordsProcess);
    if (written) return Unit{};
    return fail(write_failure(path, std::move(written).error()));
}

void StreamedOutput::offer(std::string& text) {
    if (text.size() >= kChunkBytes) spill(text);
}

void StreamedOutput::spill(std::string& text) {
    if (!failure_ && !writer_) {
        auto opened = AtomicFileWriter::open(path_, TemporaryName::RecordsProcess);
        if (opened) writer_.emplace(std::move(opened).value());
        else failure_ = std::move(opened).error();
    }
    if (!failure_) {
        if (auto appended = writer_->append(text_bytes(text)); !appended) {
            failure_ = std::move(appended).error();
            writer_.reset();
        }
    }
    text.clear();
}

Status<std::string> StreamedOutput::finish(std::string& text) {
    spill(text);
    if (!failure_) {
        if (auto committed = writer_->commit(true); !committed) failure_ = std::move(committed).error();
        writer_.reset();
    }
    if (failure_) return fail(write_failure(path_, *failure_));
    return Unit{};
}

}  // namespace zorv
