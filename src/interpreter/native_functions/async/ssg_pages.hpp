#pragma once
// The parts of the static-site page natives that stand on their own: the
// shared per-count page lists, the on/off environment flags and how many
// pages and threads a batch gets.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// An immutable list shared by reference count between the caches, the
// calls and their tasks.
using PageTextList = std::shared_ptr<const std::vector<std::string>>;

struct PageNameLists {
    PageTextList file_names;  // "post_{i}.html"
    PageTextList headers;     // "<html><body><h1>Post {i}</h1><article>"
};

// The lists for pages 0 to n-1: built once per page count, then the same
// lists for every later call with that count.
PageNameLists page_name_lists(size_t n);

// Off when unset, not valid UTF-8, or (trimmed, ASCII lower-cased) "0",
// "no", "off" or "false"; on for anything else, the empty value included.
bool env_flag_enabled(std::string_view name);

// Pages in flight: min(n, limit), at least 1.
size_t ssg_page_concurrency(size_t n, int64_t limit);

// Threads of the batch pool: min(cpus, concurrency), at least 1; cpus 0
// means the count is unknown and counts as 1.
size_t ssg_batch_thread_count(size_t cpus, size_t concurrency);

}  // namespace zorv
