#pragma once
// Path pieces the docgen run reads off absolute paths.
#include <optional>
#include <string>

namespace zorv {

struct SplitPath {
    std::string parent;
    std::string last;
};

// The absolute path without its last component, and that component;
// trailing slashes and "." components do not count. Nothing for the root or
// a path without "/".
std::optional<SplitPath> split_last_component(std::string path);

}  // namespace zorv
