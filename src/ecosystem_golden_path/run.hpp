#pragma once
// `ecosystem golden-path`: eleven stages over the sibling repositories of a
// collection root, each recorded under a new evidence root, then a SHA-256
// manifest of everything written and the report.
#include <cstdint>
#include <optional>
#include <string>

namespace zorv {

// The exit status: 0 when the path is acceptable, 4 when a stage failed
// (or was blocked without allow_blocked), 5 or 6 when the run could not
// set up or record its evidence.
int run_golden_path(const std::string& repo_root, const std::optional<std::string>& output_root,
                    uint64_t timeout_seconds, bool allow_blocked, bool json);

}  // namespace zorv
