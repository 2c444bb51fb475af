#pragma once
// Writing the files of the output directory: each replaces its name whole
// through a temporary renamed over it, so a link planted at the name is
// replaced rather than followed and a failed write leaves the old file as
// it was. Failures read "failed to write '{}': {}". The temporaries'
// names record our process, so a later run removes what a killed one left.
#include <optional>
#include <string>
#include <string_view>

#include "files/atomic_publish.hpp"
#include "support/result.hpp"
#include "support/text_drain.hpp"

namespace zorv {

Status<std::string> write_output_file(std::string_view path, std::string_view bytes);

// Removes the temporaries of output files that runs no longer running left in `dir`.
void remove_stale_output_temporaries(const std::string& dir);

// One output file rendered piece by piece: the renderer appends to its
// text and offers it between pieces, and past a chunk the text goes to the
// file's temporary, so a page of any size needs about one chunk of memory.
// The temporary is made with the first chunk: a rendering that fails
// before it leaves nothing. `finish` writes the rest and publishes.
// Room for a chunk and the piece that crosses its end, so the text a
// renderer streams through never regrows.
inline constexpr size_t kStreamedTextReserve = (size_t{1} << 20) + (size_t{1} << 16);

class StreamedOutput final : public TextDrain {
public:
    explicit StreamedOutput(std::string path) : path_(std::move(path)) {}
    void offer(std::string& text) override;
    Status<std::string> finish(std::string& text);

private:
    void spill(std::string& text);

    std::string path_;
    std::optional<AtomicFileWriter> writer_;
    std::optional<std::string> failure_;  // the first failed step; later text is dropped
};

}  // namespace zorv
