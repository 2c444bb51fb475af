// The docgen run (steps still to come).
#include "docgen/run.hpp"

#include "files/atomic_publish.hpp"

namespace zorv {

Result<DocgenRunResult, std::string> run_docgen(const DocgenArgs&, const LinkValidationOptions&, bool) {
    return fail(std::string("docgen run not wired yet"));
}

Status<std::string> write_output_file(std::string_view path, std::string_view bytes) {
    auto written = write_file_atomically(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), true);
    if (!written) return fail(std::move(written).error());
    return Unit{};
}

}  // namespace zorv
