#pragma once
// Timed entries and exits of script functions, for `zorv profile`. The
// interpreter calls `enter` and `leave` around every function body while
// a profiler is attached; the calls form a tree of call paths, so an entry
// costs a clock read and a look among its parent's children.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorv {

class CallProfiler {
public:
    using Clock = std::chrono::steady_clock;
    using Nanoseconds = std::chrono::nanoseconds;

    void enter(std::string_view name);
    // Ends the innermost entry; ignored when none is open.
    void leave();

    // How many entries were timed.
    uint64_t entries() const { return entries_; }
    // Inclusive time by function name; a recursive function counts only its
    // outermost activations, so no time is counted twice.
    std::unordered_map<std::string, Nanoseconds> function_times() const;
    // Self time by call path, outermost first, frames joined by ";" (the
    // folded stacks that flame-graph tools read).
    std::unordered_map<std::string, Nanoseconds> folded_stacks() const;

private:
    static constexpr uint32_t kRoot = 0;

    struct Node {
        uint32_t function = 0;
        uint32_t parent = kRoot;
        int64_t self_ns = 0;
        std::vector<uint32_t> children;
    };
    struct Frame {
        uint32_t node = kRoot;
        Clock::time_point start;
        int64_t children_ns = 0;
    };

    uint32_t child_of(uint32_t parent, std::string_view name);
    uint32_t function_id(std::string_view name);
    std::string path_of(uint32_t node) const;

    std::vector<Node> nodes_{Node{}};
    std::vector<std::string> names_;
    std::unordered_map<std::string, uint32_t> ids_;
    std::vector<uint32_t> open_;        // activations on the stack, by function
    std::vector<int64_t> inclusive_ns_;  // by function
    std::vector<Frame> stack_;
    uint64_t entries_ = 0;
};

}  // namespace zorv
