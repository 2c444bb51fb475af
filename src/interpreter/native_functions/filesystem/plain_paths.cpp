// Path questions and the process's working directory and environment, on
// plain paths. dirname, basename and the joins are answered by the family
// handler itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "builtins/env.hpp"
#include "builtins/paths.hpp"
#include "files/confined_path.hpp"
#include "interpreter/native_functions/filesystem/plain.hpp"
#include "files/plain_io.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;

// "{name}() expects 1 argument (path), got {n}" / "{name} requires a string
// argument (path)"; the path when both checks pass.
Result<std::string_view, std::string> path_argument(std::string_view name, Args args) {
    // The count is tested before args[0] is read. The returned view points into that argument's
    // text and is valid only as long as the argument is.
    if (args.size() != 1) {
        return fail(std::string(name) + "() expects 1 argument (path), got " + std::to_string(args.size()));
    }
    if (!args[0].is(ValueTag::Str)) return fail(std::string(name) + " requires a string argument (path)");
    return std::string_view(args[0].text());
}

std::string no_arguments_expected(std::string_view name, size_t count) {
    return std::string(name) + "() expects 0 arguments, got " + std::to_string(count);
}

// The extension of the last component: after its last ".", unless that is
// its first character.
std::string path_extension_of(std::string_view path) {
    // Taking the last component first keeps dots in directory names out of the search: "/a.b/c"
    // has no extension. "a.tar.gz" gives "gz", while ".profile" and "name." both give an empty
    // text.
    std::string name = path_basename(path);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

// Paths the system hands back are shown with U+FFFD for invalid UTF-8.
Value system_path_value(std::string_view path) { return value_string_from_owned(display_path(path)); }

// Backs path_exists, path_is_dir and path_is_file, which differ only in the test. A failed status
// answers false, and the && keeps the test from running without one. Links are followed, so a link
// to a directory passes as a directory.
NativeOutcome status_question(std::string_view name, Args args, bool (*test)(mode_t)) {
    auto path = path_argument(name, args);
    if (!path) return native_failure(std::move(path).error());
    auto status = status_of(path.value(), true);
    return Value::from_bool(status && test(status->st_mode));
}

// Accepts every mode, which leaves the successful status as the whole condition for path_exists.
bool any_mode(mode_t) { return true; }
bool directory_mode(mode_t mode) { return S_ISDIR(mode); }
bool regular_mode(mode_t mode) { return S_ISREG(mode); }

NativeOutcome path_is_symlink(Args args) {
    auto path = path_argument("path_is_symlink", args);
    if (!path) return native_failure(std::move(path).error());
    // Asks about the path itself; with links followed, the mode would be the target's and S_ISLNK
    // could not hold.
    auto status = status_of(path.value(), false);
    // A missing path is a failure here, where the other status questions would answer false.
    if (!status) {
        return native_failure("Cannot inspect symlink status for '" + std::string(path.value()) +
                              "': " + io_error_text(status.error()));
    }
    return Value::from_bool(S_ISLNK(status->st_mode));
}

NativeOutcome path_absolute(Args args) {
    auto path = path_argument("path_absolute", args);
    if (!path) return native_failure(std::move(path).error());
    std::string text(path.value());
    // Stands for the case where the text holds a NUL and realpath is not called; otherwise errno
    // replaces it.
    int error = kPathHasNul;
    if (text.find('\0') == std::string::npos) {
        // With a null buffer realpath allocates the result by malloc, so it must be released with
        // free. It resolves links and needs the path to exist, so a missing file is an error and
        // is not simply joined to the working directory.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
        if (resolved) return system_path_value(resolved.get());
        // Saved at once, because building the message below could change errno.
        error = errno;
    }
    return native_failure("Cannot get absolute path for '" + text + "': " + io_error_text(error));
}

NativeOutcome os_getcwd(Args args) {
    if (!args.empty()) return native_failure(no_arguments_expected("os_getcwd", args.size()));
    // With a null buffer and size 0 the call allocates as much as the path needs, so no fixed
    // length limit applies; free releases it as above.
    std::unique_ptr<char, decltype(&std::free)> directory(::getcwd(nullptr, 0), &std::free);
    if (!directory) return native_failure("Cannot get current directory: " + io_error_text(errno));
    return system_path_value(directory.get());
}

// chdir and rmdir: one path, Bool true, "{label} '{path}': {error}".
NativeOutcome path_call(std::string_view name, std::string_view label, Args args, int (*call)(const char*)) {
    auto path = path_argument(name, args);
    if (!path) return native_failure(std::move(path).error());
    std::string text(path.value());
    // The function pointer is called only for a text without a NUL, since it takes a C string.
    // Both calls return 0 on success and otherwise leave the reason in errno.
    int error = text.find('\0') != std::string::npos ? kPathHasNul : call(text.c_str()) == 0 ? 0 : errno;
    if (error != 0) return native_failure(std::string(label) + " '" + text + "': " + io_error_text(error));
    return Value::from_bool(true);
}

// The working directory belongs to the whole process, so this changes how relative paths resolve
// on every thread, including those of async file jobs that have not yet run.
int change_directory(const char* path) { return ::chdir(path); }
// rmdir takes only an empty directory; one that still has entries is an error and nothing is
// deleted.
int remove_directory(const char* path) { return ::rmdir(path); }

// Entries whose name or value is not UTF-8 are left out.
NativeOutcome os_environ(Args args) {
    if (!args.empty()) return native_failure(no_arguments_expected("os_environ", args.size()));
    DictMap map;
    // The list lives until the loop ends, so its values can be moved out. The dictionary is a
    // snapshot: changing it does not change the environment.
    for (auto& [name, value] : env_var_list()) dict_insert(map, name, value_string_from_owned(std::move(value)));
    return Value::new_dict(std::move(map));
}

}  // namespace

NativeOutcome call_plain_path_native(std::string_view name, std::span<const Value> args) {
    // These three pass the called name on, so an argument error names the native the script used.
    if (name == "path_exists") return status_question(name, args, any_mode);
    if (name == "path_is_dir") return status_question(name, args, directory_mode);
    if (name == "path_is_file") return status_question(name, args, regular_mode);
    if (name == "path_is_symlink") return path_is_symlink(args);
    if (name == "path_absolute") return path_absolute(args);
    if (name == "path_is_absolute") {
        if (args.size() != 1 || !args[0].is(ValueTag::Str)) {
            return native_failure("path_is_absolute expects one string argument");
        }
        std::string_view path = args[0].text();
        // Decided from the text alone, so the path need not exist. "/tmp/x" answers true; an empty
        // path, "tmp/x" and a path with a NUL answer false.
        return Value::from_bool(!path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos);
    }
    if (name == "path_extension") {
        auto path = path_argument(name, args);
        if (!path) return native_failure(std::move(path).error());
        return value_string_from_owned(path_extension_of(path.value()));
    }
    if (name == "os_getcwd") return os_getcwd(args);
    if (name == "os_chdir") return path_call(name, "Cannot change directory to", args, change_directory);
    if (name == "os_rmdir") return path_call(name, "Cannot remove directory", args, remove_directory);
    if (name == "os_environ") return os_environ(args);
    // Declining lets call_filesystem_plain_native go on to the async names.
    return native_not_handled();
}

}  // namespace zorv
