#pragma once
// The full command tree as constant tables: one CommandSpec per command
// with its arguments in definition order. The parser, the help renderer
// and the record readers all read these tables, so a subcommand is defined
// in exactly one place.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zorv::cli {

// How an argument's words become a value.
enum class ValueKind : uint8_t {
    Flag,     // no value; true when given
    Bool,     // the words true or false
    Text,     // valid UTF-8, kept as given
    Path,     // any bytes, kept as given
    Size,     // unsigned machine word
    U16,
    U32,
    U64,
    Double,
    Choice,   // one word of `choices`, matched exactly
    Version,  // an exact stable version, stored as MAJOR.MINOR.PATCH
};

enum class ArgForm : uint8_t {
    Option,        // --long-name (and maybe a short name)
    Positional,    // one value, by position
    TrailingList,  // the last positional: every remaining word, hyphens included
};

// One word of a closed word list, with the help shown for it.
struct Choice {
    std::string_view word;
    std::string_view help;
    bool hidden = false;  // accepted, never listed
};

// One argument. Its long name is the id with '_' written '-', its value
// name the id in upper case.
struct ArgSpec {
    std::string_view id;
    ArgForm form = ArgForm::Option;
    ValueKind kind = ValueKind::Flag;
    std::string_view help = {};
    char short_name = 0;
    bool required = false;
    const char* default_text = nullptr;  // converted like a given value
    std::span<const Choice> choices = {};
    std::string_view conflicts = {};  // id that may not be given together with this one
    std::string_view needs = {};  // id that must be given whenever this one is
    bool non_empty = false;       // an empty value counts as none
    std::string_view refusal = {};  // said of a bad value instead of "'<word>' <reason>"

    constexpr ArgSpec with_short(char name) const {
        ArgSpec copy = *this;
        copy.short_name = name;
        return copy;
    }
    constexpr ArgSpec with_default(const char* text) const {
        ArgSpec copy = *this;
        copy.default_text = text;
        return copy;
    }
    constexpr ArgSpec as_required() const {
        ArgSpec copy = *this;
        copy.required = true;
        return copy;
    }
    constexpr ArgSpec conflicting(std::string_view id) const {
        ArgSpec copy = *this;
        copy.conflicts = id;
        return copy;
    }
    constexpr ArgSpec requiring(std::string_view id) const {
        ArgSpec copy = *this;
        copy.needs = id;
        return copy;
    }
    constexpr ArgSpec as_non_empty() const {
        ArgSpec copy = *this;
        copy.non_empty = true;
        return copy;
    }
    constexpr ArgSpec refusing_with(std::string_view text) const {
        ArgSpec copy = *this;
        copy.refusal = text;
        return copy;
    }
    constexpr ArgSpec with_choices(std::span<const Choice> words) const {
        ArgSpec copy = *this;
        copy.choices = words;
        return copy;
    }
    constexpr bool takes_value() const { return kind != ValueKind::Flag; }
    constexpr bool is_positional() const { return form != ArgForm::Option; }
};

constexpr ArgSpec flag(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .form = ArgForm::Option, .kind = ValueKind::Flag, .help = help};
}

constexpr ArgSpec option(std::string_view id, ValueKind kind, std::string_view help = {}) {
    return ArgSpec{.id = id, .form = ArgForm::Option, .kind = kind, .help = help};
}

constexpr ArgSpec positional(std::string_view id, ValueKind kind, std::string_view help = {}) {
    return ArgSpec{.id = id, .form = ArgForm::Positional, .kind = kind, .help = help};
}

constexpr ArgSpec trailing_list(std::string_view id, ValueKind kind, std::string_view help) {
    return ArgSpec{.id = id, .form = ArgForm::TrailingList, .kind = kind, .help = help};
}

// Several argument lists as one, for commands that carry a shared set.
template <size_t... N>
constexpr std::array<ArgSpec, (N + ...)> join_args(const std::array<ArgSpec, N>&... parts) {
    std::array<ArgSpec, (N + ...)> out{};
    size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + static_cast<ptrdiff_t>(at)), at += N), ...);
    return out;
}

// A command. One with subcommands requires one of them and has no
// positional arguments of its own.
struct CommandSpec {
    std::string_view name;
    std::string_view about;
    std::span<const ArgSpec> args = {};
    std::span<const CommandSpec> subcommands = {};
    bool is_root = false;  // external subcommands, no subcommand required
    bool has_version = false;  // -V/--version
    // Said after the bare name of a flag written with a value (`--jit=1`);
    // empty: "--jit does not take a value".
    std::string_view flag_value_refusal = {};
};

inline constexpr std::string_view program_version = "1.8.2";

// The root command `zorv` with its 31 subcommands in tree order.
const CommandSpec& root_command();

// The run options alone, as `zorv run ...` is parsed: a static table, so
// that a run never gathers the tree.
const CommandSpec& fast_run_command();

// Whether `name` is exactly one of the 31 subcommand names.
bool is_subcommand_name(std::string_view name);

// The subcommands, one builder per command group.
std::span<const CommandSpec> tool_maintenance_commands();  // upgrade, agent, mcp
std::span<const CommandSpec> run_and_check_commands();     // run, check
std::span<const CommandSpec> serve_and_repl_commands();    // serve, repl
std::span<const CommandSpec> test_and_bench_commands();    // test, test-run, bench
std::span<const CommandSpec> source_tool_commands();       // format, lint
std::span<const CommandSpec> package_commands();           // init, package-*
std::span<const CommandSpec> workflow_commands();          // pack, doctor, ecosystem
std::span<const CommandSpec> docgen_commands();            // docgen
std::span<const CommandSpec> profiling_commands();         // bench-cross, bench-ssg, profile
std::span<const CommandSpec> language_server_commands();   // lsp-*, lsp

// The agent command's nested tree.
std::span<const CommandSpec> agent_subcommands();

}  // namespace zorv::cli
