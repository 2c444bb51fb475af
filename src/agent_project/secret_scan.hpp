#pragma once
// The committed-secret scan of the agent doctor: which project files hold
// an API key or token written where the repository would carry it. Only
// paths are reported; no line or value leaves the scan.
#include <string>
#include <vector>

namespace zorv {

// Appends the root-relative path ("/"-separated, invalid UTF-8 replaced) of
// every file below `dir` (at level `depth`, the root being 0) that holds a
// secret-like line, each at most once per walk, in listing order. Silent on
// every failure; only regular files are opened.
void scan_for_committed_secrets(const std::string& root, const std::string& dir, int depth,
                                std::vector<std::string>& findings);

}  // namespace zorv
