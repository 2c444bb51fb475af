/*
 * Takes apart and joins slash-separated paths purely as text. The dirname and basename functions
 * both work from the offsets split_components finds, so they agree on what the last component is,
 * while joining works on the raw parts.
 */
#include "builtins/paths.hpp"

#include <vector>

namespace zorv {

namespace {

struct Component {
    size_t begin;
    size_t end;
};

// Components as offsets into the path: runs of "/" separate, empty pieces
// vanish, "." vanishes except as the first piece of a relative path.
std::vector<Component> split_components(std::string_view path) {
    std::vector<Component> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t begin = i;
        while (i < path.size() && path[i] != '/') ++i;
        if (i == begin) break;
        bool dot = i - begin == 1 && path[begin] == '.';
        if (!dot || begin == 0) parts.push_back({begin, i});
    }
    return parts;
}

}  // namespace

std::string path_dirname(std::string_view path) {
    std::vector<Component> parts = split_components(path);
    if (parts.empty()) return "/";
    if (parts.size() == 1) return path.front() == '/' ? "/" : "";
    // Cuts at the end of the second-last component, keeping earlier text as written: "/a/b//c"
    // gives "/a/b".
    return std::string(path.substr(0, parts[parts.size() - 2].end));
}

std::string path_basename(std::string_view path) {
    std::vector<Component> parts = split_components(path);
    if (parts.empty()) return "";
    std::string_view last = path.substr(parts.back().begin, parts.back().end - parts.back().begin);
    // A "." gets this far only as the first piece of a relative path; "a/." has already lost its
    // dot and yields "a".
    if (last == "." || last == "..") return "";
    return std::string(last);
}

std::string path_join_value(std::span<const std::string_view> parts) {
    std::string joined;
    for (std::string_view part : parts) {
        // "a", "/b", "c" gives "/b/c". An empty last part still adds a slash, so "a", "" gives
        // "a/".
        if (!part.empty() && part.front() == '/') {
            joined.assign(part);
            continue;
        }
        if (!joined.empty() && joined.back() != '/') joined.push_back('/');
        joined.append(part);
    }
    return joined;
}

}  // namespace zorv
