// The filesystem family. For now it answers only the lexical path texts
// (`dirname`, `basename`, `join_path`/`path_join`); every other name goes on
// down the chain.
#include "interpreter/native_functions/filesystem.hpp"

#include <string>
#include <vector>

#include "builtins/paths.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;

// dirname and basename: one Str path.
NativeOutcome one_path(std::string_view name, Args args, std::string (*body)(std::string_view)) {
    if (args.size() != 1) {
        return native_failure(std::string(name) + "() expects 1 argument (path), got " + std::to_string(args.size()));
    }
    if (!args[0].is(ValueTag::Str)) return native_failure(std::string(name) + " requires a string argument (path)");
    return value_string_from_owned(body(args[0].text()));
}

NativeOutcome join_paths(std::string_view name, Args args) {
    if (args.empty()) return native_failure(std::string(name) + " requires at least one string argument");
    std::vector<std::string_view> parts;
    parts.reserve(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i].is(ValueTag::Str)) {
            return native_failure(std::string(name) + " argument " + std::to_string(i + 1) + " must be a string");
        }
        parts.push_back(args[i].text());
    }
    return value_string_from_owned(path_join_value(parts));
}

}  // namespace

NativeOutcome call_filesystem_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    if (name == "dirname") return one_path(name, args, path_dirname);
    if (name == "basename") return one_path(name, args, path_basename);
    if (name == "join_path" || name == "path_join") return join_paths(name, args);
    return native_not_handled();
}

}  // namespace zorv
