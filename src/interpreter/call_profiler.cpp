// The call tree of a profiled run and the two views the report takes of it.
#include "interpreter/call_profiler.hpp"

namespace zorv {

namespace {

// Never negative, so the sums built from it cannot shrink.
int64_t nanoseconds_since(CallProfiler::Clock::time_point start) {
    auto elapsed = std::chrono::duration_cast<CallProfiler::Nanoseconds>(CallProfiler::Clock::now() - start);
    return elapsed.count() > 0 ? elapsed.count() : 0;
}

}  // namespace

// A function has few distinct callees, so a linear look beats a map here.
uint32_t CallProfiler::child_of(uint32_t parent, std::string_view name) {
    // Nodes stand for call paths: a function called from two parents gets a node under each.
    for (uint32_t child : nodes_[parent].children) {
        if (names_[nodes_[child].function] == name) return child;
    }
    uint32_t node = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(Node{function_id(name), parent, 0, {}});
    // The parent is looked up by index again because push_back may have moved the nodes, which
    // would leave an earlier reference dangling.
    nodes_[parent].children.push_back(node);
    return node;
}

uint32_t CallProfiler::function_id(std::string_view name) {
    // The next id is the current length of names_. The three vectors below grow together, so one
    // id indexes them all.
    auto [it, added] = ids_.try_emplace(std::string(name), static_cast<uint32_t>(names_.size()));
    if (added) {
        names_.emplace_back(name);
        open_.push_back(0);
        inclusive_ns_.push_back(0);
    }
    return it->second;
}

void CallProfiler::enter(std::string_view name) {
    uint32_t parent = stack_.empty() ? kRoot : stack_.back().node;
    uint32_t node = child_of(parent, name);
    ++open_[nodes_[node].function];
    ++entries_;
    // Read last, so the look-up above is the caller's time.
    stack_.push_back(Frame{node, Clock::now(), 0});
}

void CallProfiler::leave() {
    if (stack_.empty()) return;
    Frame frame = stack_.back();
    stack_.pop_back();
    int64_t elapsed = nanoseconds_since(frame.start);
    Node& node = nodes_[frame.node];
    // Self time leaves out direct callees: 100 ns elapsed with 30 ns in children adds 70.
    node.self_ns += elapsed > frame.children_ns ? elapsed - frame.children_ns : 0;
    // The caller is charged the whole elapsed time, which already contains deeper calls.
    if (!stack_.empty()) stack_.back().children_ns += elapsed;
    // When f calls itself, the count falls from 2 to 1 to 0, and only the outer exit adds its
    // time.
    if (--open_[node.function] == 0) inclusive_ns_[node.function] += elapsed;
}

std::unordered_map<std::string, CallProfiler::Nanoseconds> CallProfiler::function_times() const {
    std::unordered_map<std::string, Nanoseconds> times;
    // Activations still open have added nothing yet, so a function may be listed with zero.
    for (uint32_t id = 0; id < names_.size(); ++id) times.emplace(names_[id], Nanoseconds{inclusive_ns_[id]});
    return times;
}

std::string CallProfiler::path_of(uint32_t node) const {
    std::vector<uint32_t> frames;
    // Collects the innermost frame first, hence the reversed loop below. The root must be left
    // out: its function field is 0, which is also the id of the first real function.
    for (uint32_t at = node; at != kRoot; at = nodes_[at].parent) frames.push_back(nodes_[at].function);
    std::string path;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (!path.empty()) path += ';';
        path += names_[*it];
    }
    return path;
}

std::unordered_map<std::string, CallProfiler::Nanoseconds> CallProfiler::folded_stacks() const {
    std::unordered_map<std::string, Nanoseconds> stacks;
    // Starts past the root, which stands for no call and has an empty path.
    for (uint32_t node = kRoot + 1; node < nodes_.size(); ++node) {
        stacks.emplace(path_of(node), Nanoseconds{nodes_[node].self_ns});
    }
    return stacks;
}

}  // namespace zorv
