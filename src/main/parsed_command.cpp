// The record reader: takes the chosen subcommand out of the root's matches
// and hands it to the reader of its command group.
#include "main/parsed_command.hpp"

#include <cstdio>
#include <cstdlib>

namespace zorv::cli {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// newly added kind. The return after it covers a value outside the enumeration.
const char* kind_name(ValueKind kind) {
    switch (kind) {
        case ValueKind::Flag: return "flag";
        case ValueKind::Bool: return "boolean";
        case ValueKind::Text: return "text";
        case ValueKind::Path: return "path";
        case ValueKind::Size: return "unsigned size";
        case ValueKind::U16: return "unsigned 16-bit integer";
        case ValueKind::U32: return "unsigned 32-bit integer";
        case ValueKind::U64: return "unsigned 64-bit integer";
        case ValueKind::Double: return "double";
        case ValueKind::Choice: return "choice";
        case ValueKind::Version: return "version";
    }
    return "value";
}

// The tree and the reader are two views of one definition; reading a value
// as another kind than it was stored is a defect, never a user error.
[[noreturn]] void kind_mismatch(std::string_view id, ValueKind stored, const char* wanted) {
    // A string_view need not end in a null byte, so its length is passed as the precision, which
    // printf expects as an int.
    std::fprintf(stderr, "Mismatch between definition and access of `%.*s`: stored as %s, read as %s\n",
                 static_cast<int>(id.size()), id.data(), kind_name(stored), wanted);
    // Aborting keeps such a defect apart from the CommandLineError results, which report problems
    // with the command line.
    std::abort();
}

// The text readers take a value of any of these kinds out as std::string. A kind added here must
// therefore be stored as a string, or std::get throws.
bool is_text_kind(ValueKind kind) {
    return kind == ValueKind::Text || kind == ValueKind::Path || kind == ValueKind::Choice ||
           kind == ValueKind::Version;
}

// All four widths are held as uint64_t and returned that way. No range is checked here, so a
// caller that wants 16 or 32 bits narrows the value itself.
bool is_unsigned_kind(ValueKind kind) {
    return kind == ValueKind::Size || kind == ValueKind::U16 || kind == ValueKind::U32 || kind == ValueKind::U64;
}

}  // namespace

// Searches in order and returns the first match. The pointer leads into the args vector and holds
// only while that vector isn't changed.
ArgMatch* FieldReader::find(std::string_view id) {
    for (ArgMatch& match : matches_.args) {
        if (match.spec->id == id) return &match;
    }
    return nullptr;
}

// Null means one of two things: an earlier read already failed, or this argument has no value. The
// first test keeps the earliest error, since no later read gets as far as overwriting it.
ParsedValue* FieldReader::single(std::string_view id, bool required) {
    if (error_) return nullptr;
    ArgMatch* match = find(id);
    // A match with an empty value list counts as missing, the same as no match at all.
    if (match && !match->values.empty()) return &match->values.front();
    if (required) {
        error_ = CommandLineError{CommandLineErrorKind::MissingRequiredArgument,
                                  "the following required argument was not provided: " + std::string(id)};
    }
    return nullptr;
}

// The value is required even for a flag: one that wasn't given must carry a stored default such as
// false, otherwise the read records an error.
bool FieldReader::flag(std::string_view id) {
    ParsedValue* value = single(id, true);
    if (!value) return false;
    // This second lookup can't give null, because single() has just found a value under the same
    // id. The other readers rely on this too.
    ValueKind kind = find(id)->spec->kind;
    if (kind != ValueKind::Flag && kind != ValueKind::Bool) kind_mismatch(id, kind, "boolean");
    return std::get<bool>(*value);
}

// The string is moved out of the matches, so read each id once; a second read would find a
// moved-from string.
std::string FieldReader::text(std::string_view id) {
    ParsedValue* value = single(id, true);
    if (!value) return {};
    ValueKind kind = find(id)->spec->kind;
    if (!is_text_kind(kind)) kind_mismatch(id, kind, "text");
    return std::move(std::get<std::string>(*value));
}

// A missing value gives nullopt without recording an error. After an earlier error the result is
// nullopt as well, even if the argument was given.
std::optional<std::string> FieldReader::optional_text(std::string_view id) {
    ParsedValue* value = single(id, false);
    if (!value) return std::nullopt;
    ValueKind kind = find(id)->spec->kind;
    if (!is_text_kind(kind)) kind_mismatch(id, kind, "text");
    return std::move(std::get<std::string>(*value));
}

// The 0 returned for a missing value looks like a real 0; only error() tells them apart.
uint64_t FieldReader::unsigned_value(std::string_view id) {
    ParsedValue* value = single(id, true);
    if (!value) return 0;
    ValueKind kind = find(id)->spec->kind;
    if (!is_unsigned_kind(kind)) kind_mismatch(id, kind, "unsigned integer");
    return std::get<uint64_t>(*value);
}

std::optional<uint64_t> FieldReader::optional_unsigned(std::string_view id) {
    ParsedValue* value = single(id, false);
    if (!value) return std::nullopt;
    ValueKind kind = find(id)->spec->kind;
    if (!is_unsigned_kind(kind)) kind_mismatch(id, kind, "unsigned integer");
    return std::get<uint64_t>(*value);
}

double FieldReader::number(std::string_view id) {
    ParsedValue* value = single(id, true);
    if (!value) return 0;
    ValueKind kind = find(id)->spec->kind;
    if (kind != ValueKind::Double) kind_mismatch(id, kind, "double");
    return std::get<double>(*value);
}

// Only the Double kind is accepted. An argument stored as an integer kind ends in kind_mismatch
// rather than being converted.
std::optional<double> FieldReader::optional_number(std::string_view id) {
    ParsedValue* value = single(id, false);
    if (!value) return std::nullopt;
    ValueKind kind = find(id)->spec->kind;
    if (kind != ValueKind::Double) kind_mismatch(id, kind, "double");
    return std::get<double>(*value);
}

// Takes all values instead of the first. A missing argument is an empty list and no error, so a
// command that needs at least one entry must check that itself.
std::vector<std::string> FieldReader::list(std::string_view id) {
    std::vector<std::string> out;
    if (error_) return out;
    ArgMatch* match = find(id);
    if (!match) return out;
    // The kind is checked before the values are looked at, so a wrong definition shows up even
    // when the list is empty.
    if (!is_text_kind(match->spec->kind)) kind_mismatch(id, match->spec->kind, "text list");
    out.reserve(match->values.size());
    for (ParsedValue& value : match->values) out.push_back(std::move(std::get<std::string>(value)));
    return out;
}

CommandLineError unrecognized_subcommand(std::string_view name) {
    return CommandLineError{CommandLineErrorKind::UnrecognizedSubcommand,
                            "the subcommand '" + std::string(name) + "' wasn't recognized"};
}

// The pointer returned is still owned by `matches`, which has to outlive its use.
Result<Matches*, CommandLineError> chosen_subcommand(Matches& matches) {
    if (!matches.subcommand) {
        return fail(CommandLineError{CommandLineErrorKind::MissingSubcommand,
                                     "a subcommand is required but one was not provided"});
    }
    return matches.subcommand.get();
}

// Finds the group whose command list holds the chosen name and lets that group's reader build the
// record. The subcommand must have its command pointer set, as it is followed without a test.
Result<Commands, CommandLineError> commands_from_matches(Matches& root) {
    auto chosen = chosen_subcommand(root);
    if (!chosen) return fail(std::move(chosen).error());
    Matches& matches = **chosen;
    std::string_view name = matches.command->name;

    using GroupReader = Result<Commands, CommandLineError> (*)(Matches&);
    // Pairs a group's command list with its reader. Both must belong to the same group, or a found
    // name would go to a reader that doesn't know it.
    struct Group {
        std::span<const CommandSpec> (*commands)();
        GroupReader read;
    };
    static constexpr Group groups[] = {
        {tool_maintenance_commands, read_tool_maintenance_command},
        {run_and_check_commands, read_run_and_check_command},
        {serve_and_repl_commands, read_serve_and_repl_command},
        {test_and_bench_commands, read_test_and_bench_command},
        {source_tool_commands, read_source_tool_command},
        {package_commands, read_package_command},
        {workflow_commands, read_workflow_command},
        {docgen_commands, read_docgen_command},
        {profiling_commands, read_profiling_command},
        {language_server_commands, read_language_server_command},
    };
    for (const Group& group : groups) {
        for (const CommandSpec& command : group.commands()) {
            // The reader gets the subcommand's own matches, not the root's, so its lookups see
            // that command's arguments.
            if (command.name == name) return group.read(matches);
        }
    }
    // Reached when the chosen command stands in none of the lists above, for example after a new
    // group was added to the tree but not to this table.
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
