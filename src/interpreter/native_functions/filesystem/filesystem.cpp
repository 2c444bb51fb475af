// The filesystem family: the lexical path texts here, every other name of the
// family in one of its arms (plain paths, beneath a root, JSON Lines, zip,
// images); a name no arm claims goes on down the chain.
#include "interpreter/native_functions/filesystem/filesystem.hpp"

#include <array>

#include <string>
#include <vector>

#include "builtins/paths.hpp"
#include "interpreter/native_functions/filesystem/beneath.hpp"
#include "interpreter/native_functions/filesystem/images.hpp"
#include "interpreter/native_functions/filesystem/jsonl.hpp"
#include "interpreter/native_functions/filesystem/plain.hpp"
#include "interpreter/native_functions/filesystem/zip.hpp"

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

constexpr std::array<NativeHandler, 5> kFilesystemArms{
    call_filesystem_plain_native, call_filesystem_beneath_native, call_filesystem_jsonl_native,
    call_filesystem_zip_native,   call_filesystem_images_native,
};

}  // namespace

NativeOutcome call_filesystem_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    // Every name of the family is 5 to 26 characters long.
    if (name.size() < 5 || name.size() > 26) return native_not_handled();
    if (name == "dirname") return one_path(name, args, path_dirname);
    if (name == "basename") return one_path(name, args, path_basename);
    if (name == "join_path" || name == "path_join") return join_paths(name, args);
    for (NativeHandler arm : kFilesystemArms) {
        if (NativeOutcome outcome = arm(context, name, args)) return outcome;
    }
    return native_not_handled();
}

}  // namespace zorv
