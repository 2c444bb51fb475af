#pragma once
// The file operations of the async file natives as jobs of the shared
// runtime's blocking pool, and the way a job's result gets back to the task
// that waits for it.
#include <functional>
#include <string>
#include <string_view>

#include "files/plain_io.hpp"  // read_text_file
#include "support/result.hpp"

namespace zorv {

// The text read (empty for a write) or an error code of plain_io.hpp.
using FileJobResult = Result<std::string, int>;
using FileJobDone = std::function<void(FileJobResult)>;

// Create or truncate and write every byte; no directory is made.
FileJobResult write_whole_file(const std::string& path, std::string_view content);

// Runs `operation` on the shared runtime's blocking pool and calls `done`
// with its result on the runtime, exactly once. A job that the pool drops
// before it reports (it threw, or never ran) reports kBackgroundFailed.
void run_file_job(std::function<FileJobResult()> operation, FileJobDone done);

}  // namespace zorv
