// The process natives of the system family: execute and execute_status run
// a command line through sh, spawn_process runs one argument vector, and
// pipe_commands runs several in turn, each reading the output of the one
// before. Argument and option mistakes are plain failures; what goes wrong
// while running is an error object.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "files/confined_path.hpp"
#include "interpreter/native_functions/system/natives.hpp"
#include "process/env.hpp"
#include "process/runner.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Turns script values into child process runs and their results back into script values. Each
// native first parses the options dictionary into a ProcessOptions, then checks its command, and
// only then calls run, so a mistake in the arguments starts no process. Helpers that check
// something return an optional message, where a value means refusal and nullopt means go on.
// execute_status and spawn_process report how a run ended as a ProcessResult, while execute and
// pipe_commands give plain text and turn a bad ending into an error object.
constexpr uint64_t kMaxOutputBytes = 16777216;
// Bounds the stdin option only. The output that pipe_commands hands from one stage to the next is
// not measured against it.
constexpr size_t kMaxStdinBytes = 8388608;

// One dictionary entry of the options, whatever the dictionary kind.
struct OptionEntry {
    // Both members borrow from the dictionary, so an entry is valid only while that dictionary
    // lives unchanged.
    std::string_view key;
    const Value& value;
};

bool is_dict(const Value& value) { return value.is(ValueTag::Dict) || value.is(ValueTag::FixedDict); }

// Gives callers one loop for both dictionary kinds. Only views and references are collected, no
// text is copied.
std::vector<OptionEntry> dict_entries(const Value& dict) {
    std::vector<OptionEntry> entries;
    if (dict.is(ValueTag::Dict)) {
        for (const auto& entry : dict.dict()) entries.push_back({entry.key->text, entry.value});
        return entries;
    }
    const auto& fixed = dict.payload<FixedDictObject>();
    // The keys and the values of a fixed dictionary are parallel arrays: keys[i] names values[i].
    for (size_t i = 0; i < fixed.entry_count(); ++i) entries.push_back({fixed.keys->keys[i]->text, fixed.values[i]});
    return entries;
}

// Words for failure messages. The two dictionary kinds read the same to a script, and kinds
// without a case of their own are just "value".
const char* kind_name(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Int: return "int";
        case ValueTag::Float: return "float";
        case ValueTag::Str: return "string";
        case ValueTag::Bool: return "bool";
        case ValueTag::Null: return "null";
        case ValueTag::Array: return "array";
        case ValueTag::Dict:
        case ValueTag::FixedDict: return "dict";
        default: return "value";
    }
}

// A positive Int, or a finite positive Float cut to a whole number.
std::optional<uint64_t> positive_amount(const Value& value) {
    if (value.is(ValueTag::Int)) {
        if (value.as_int() <= 0) return std::nullopt;
        return static_cast<uint64_t>(value.as_int());
    }
    if (!value.is(ValueTag::Float)) return std::nullopt;
    double f = value.as_float();
    // The finite test is needed for NaN, which would pass f <= 0 because every ordered comparison
    // with it is false.
    if (!std::isfinite(f) || f <= 0) return std::nullopt;
    // Converting a double of 2^64 or more to uint64_t is undefined, so the cap comes before the
    // cast. Below it the fraction is dropped: 1500.9 gives 1500.
    if (f >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(f);
}

// The key only serves the messages. One item of another kind refuses the whole list, while an
// empty array is accepted and gives an empty list.
Result<std::vector<std::string>, std::string> string_list(std::string_view key, const Value& value) {
    if (!value.is(ValueTag::Array)) {
        return fail(std::string(key) + " must be an array of strings, got " + kind_name(value));
    }
    std::vector<std::string> items;
    for (const Value& item : value.items()) {
        if (!item.is(ValueTag::Str)) return fail(std::string(key) + " must be an array of strings");
        items.push_back(item.text());
    }
    return items;
}

Result<std::string, std::string> nonempty_text(std::string_view key, const Value& value) {
    if (!value.is(ValueTag::Str)) return fail(std::string(key) + " must be a string");
    if (value.text().empty()) return fail(std::string(key) + " must not be empty");
    return value.text();
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::optional<std::string> set_env_pairs(ProcessOptions& options, const Value& value) {
    if (!is_dict(value)) return "env must be a dict of string keys and values";
    // Pairs are appended as they pass, so a refusal can leave earlier ones in options. That does
    // no harm because parse_process_options drops the whole object on a refusal.
    for (const OptionEntry& entry : dict_entries(value)) {
        if (!entry.value.is(ValueTag::Str)) return "env must contain only string values";
        // The child's environment is C strings: a NUL would cut the pair short.
        if (has_nul(entry.key) || has_nul(entry.value.text())) return "env contains NUL byte";
        if (auto refused = env_name_refusal(entry.key)) return refused;
        options.env.emplace_back(std::string(entry.key), entry.value.text());
    }
    return std::nullopt;
}

// Sets the field the key names; the plain failure message otherwise.
std::optional<std::string> set_option(ProcessOptions& options, std::string_view key, const Value& value) {
    // The four text options share the non-empty check. The key equals just one of the names tested
    // below, so the text is moved at most once.
    if (key == "cwd" || key == "stream_stdout_path" || key == "stream_stderr_path" || key == "cancel_file") {
        auto text = nonempty_text(key, value);
        if (!text) return text.error();
        // A working directory is handed to chdir as a C string; the stream
        // paths keep the file layer's own NUL message.
        if (key == "cwd" && has_nul(*text)) return "cwd contains NUL byte";
        if (key == "cwd") options.cwd = std::move(*text);
        if (key == "stream_stdout_path") options.stream_stdout_path = std::move(*text);
        if (key == "stream_stderr_path") options.stream_stderr_path = std::move(*text);
        if (key == "cancel_file") options.cancel_file = std::move(*text);
    } else if (key == "timeout_ms") {
        auto amount = positive_amount(value);
        if (!amount) return "timeout_ms must be a positive number";
        options.timeout_ms = *amount;
    } else if (key == "max_output_bytes") {
        auto amount = positive_amount(value);
        if (!amount) return "max_output_bytes must be a positive number";
        // The limit itself is accepted, 16777217 is not. A huge Float such as 1e300 arrives here
        // as UINT64_MAX and gets this message, not the one about positive numbers.
        if (*amount > kMaxOutputBytes) return "max_output_bytes exceeds the maximum supported size (16777216)";
        options.max_output_bytes = *amount;
    } else if (key == "inherit_env") {
        if (!value.is(ValueTag::Bool)) return "inherit_env must be a boolean";
        options.inherit_env = value.as_bool();
    } else if (key == "env_allow" || key == "env_deny" || key == "redact_values") {
        auto items = string_list(key, value);
        if (!items) return items.error();
        if (key == "env_allow") options.env_allow = std::move(*items);
        if (key == "env_deny") options.env_deny = std::move(*items);
        if (key == "redact_values") {
            // The list becomes exactly what the script gave, minus empty strings. An empty string
            // occurs in every text and so names nothing to redact: ["a", ""] keeps only "a".
            options.redact_values.clear();
            for (std::string& item : *items) {
                if (!item.empty()) options.redact_values.push_back(std::move(item));
            }
        }
    } else if (key == "env") {
        return set_env_pairs(options, value);
    } else if (key == "stream_channel") {
        auto sender = ChannelSender::of(value);
        if (!sender) return "stream_channel must be a channel";
        options.stream_channel.emplace(*sender);
    } else if (key == "stdin") {
        if (value.is(ValueTag::Str)) {
            options.stdin_bytes = value.text();
        } else if (value.is(ValueTag::Bytes)) {
            const auto& bytes = value.payload<BytesObject>().bytes;
            // Bytes are copied as they are, so NULs and invalid UTF-8 stay in the input. Unlike a
            // command word, stdin has a length and does not end at a NUL.
            options.stdin_bytes = std::string(bytes.begin(), bytes.end());
        } else {
            return "stdin must be a string or bytes";
        }
        // Checked once both kinds are in the same field, so Str and Bytes obey one limit. It
        // counts bytes, not characters: "é" in UTF-8 counts as 2.
        if (options.stdin_bytes->size() > kMaxStdinBytes) return "stdin exceeds the maximum supported size (8388608)";
    } else {
        // An unknown key fails the call, so a misspelt option cannot be silently ignored. A new
        // option needs a branch above and its name in this list.
        return "unsupported process option '" + std::string(key) +
               "'; supported options are cwd, timeout_ms, max_output_bytes, inherit_env, env_allow, env_deny, env, "
               "stream_channel, stream_stdout_path, stream_stderr_path, redact_values, cancel_file, stdin";
    }
    return std::nullopt;
}

Result<ProcessOptions, std::string> parse_process_options(std::span<const Value> args) {
    ProcessOptions options;
    // Without a second argument the defaults of ProcessOptions apply. A null given in its place is
    // not the same and is refused by the next check.
    if (args.size() < 2) return options;
    if (!is_dict(args[1])) return fail(std::string("process options must be provided as a dict"));
    // Entries are applied in the dictionary's order, and the first refused one decides the
    // message.
    for (const OptionEntry& entry : dict_entries(args[1])) {
        if (auto refused = set_option(options, entry.key, entry.value)) return fail(std::move(*refused));
    }
    return options;
}

// Length of the character at text[i], 0 when the bytes there are not one.
size_t char_length(std::string_view text, size_t i) {
    // An ASCII byte is a character by itself, so the sequence check runs only for bytes from 0x80
    // up. The index must be inside the text.
    return static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence_length(text, i);
}

// These are the code points with the Unicode White_Space property. The no-break space 0xA0 is
// among them, but the zero width space 0x200B is not, since the range stops at 0x200A.
bool is_unicode_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Empty text counts as blank because the loop never runs. A byte that starts no valid character
// counts as content, so such a command is not called empty.
bool is_blank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = char_length(text, i);
        if (length == 0) return false;
        // The decoder is needed for longer sequences only: the bytes E3 80 80 have length 3 and
        // give 0x3000, a space.
        uint32_t cp = length == 1 ? static_cast<unsigned char>(text[i]) : utf8_decode(text, i, length);
        if (!is_unicode_space(cp)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> check_shell_command(std::string_view command, std::string_view label) {
    std::string prefix(label);
    // Comes before the newline test, and newlines are blanks too: "\n" alone is reported as an
    // empty command, "ls\npwd" as one that contains a newline.
    if (is_blank(command)) {
        return prefix + " command must not be empty; use spawn_process([...]) for structured argv execution";
    }
    if (has_nul(command)) return prefix + " command contains NUL byte";
    // A newline is refused wherever it stands, so "ls\n" with just a trailing one fails as well.
    if (command.find_first_of("\n\r") != std::string_view::npos) {
        return prefix + " command contains newline; use spawn_process([...]) for structured argv execution";
    }
    return std::nullopt;
}

// Captured bytes as a Str, invalid UTF-8 replaced; valid text is moved.
Value lossy_text(std::string& bytes) {
    // The move empties the caller's buffer, so a captured stream can be converted only once and
    // must not be read afterwards.
    if (is_valid_utf8(bytes)) return value_string_from_owned(std::move(bytes));
    return value_string_from_owned(display_path(bytes));
}

// Takes the outcome by non-const reference because lossy_text consumes both streams, so this must
// be the last use of it. A timeout, a cancel or a failed command does not change the shape, only
// the field values.
Value result_struct(ProcessRunOutcome& run) {
    DictMap fields;
    dict_insert(fields, "exitcode", Value::from_int(run.exit_code));
    dict_insert(fields, "stdout", lossy_text(run.stdout_bytes));
    dict_insert(fields, "stderr", lossy_text(run.stderr_bytes));
    dict_insert(fields, "success", Value::from_bool(run.success));
    dict_insert(fields, "timed_out", Value::from_bool(run.timed_out));
    dict_insert(fields, "cancelled", Value::from_bool(run.cancelled));
    dict_insert(fields, "stdout_truncated", Value::from_bool(run.stdout_truncated));
    dict_insert(fields, "stderr_truncated", Value::from_bool(run.stderr_truncated));
    return value_struct("ProcessResult", std::move(fields));
}

// The input is passed apart from the options because pipe_commands gives each stage a different
// one while the options stay the same. This function does not look at options.stdin_bytes, so a
// caller that wants it must pass it.
Result<ProcessRunOutcome, ProcessRunFailure> run(const std::string& program, std::vector<std::string> arguments,
                                                 const ProcessOptions& options,
                                                 const std::optional<std::string>& stdin_bytes,
                                                 const std::string& label) {
    return run_command_with_timeout(PreparedCommand{program, std::move(arguments), false}, options, stdin_bytes, label);
}

// execute and execute_status: `status` chooses the answer.
Value shell_native(std::span<const Value> args, bool status) {
    std::string name = status ? "execute_status()" : "execute()";
    if (args.empty() || args.size() > 2) return value_error(name + " expects 1-2 arguments (command, [options])");
    if (!args[0].is(ValueTag::Str)) return value_error(name + " requires a string command");
    // Options are parsed before the command text is checked, so with both wrong the script hears
    // about the option.
    auto options = parse_process_options(args);
    if (!options) return value_error(std::move(options).error());
    const std::string& command = args[0].text();
    if (auto refused = check_shell_command(command, name)) return value_error(std::move(*refused));
    // The command line is one argument after -c, so sh does all the splitting and expansion and no
    // quoting is added here.
    auto outcome = run("sh", {"-c", command}, *options, options->stdin_bytes, command);
    if (!outcome) return system_error_object(std::move(outcome.error().message));
    // Must stay ahead of the tests below: for execute_status a timeout, cut output or a nonzero
    // exit is data in the struct, not an error.
    if (status) return result_struct(*outcome);
    if (outcome->timed_out) return system_error_object(name + " timed out after " + std::to_string(options->timeout_ms) + "ms");
    // Tested before success, so execute does not pass off cut text as the full output. A command
    // that exits with 0 still fails here if either stream was cut, even if only stderr was.
    if (outcome->stdout_truncated || outcome->stderr_truncated) {
        return system_error_object(name + " output exceeded max_output_bytes (" +
                                   std::to_string(options->max_output_bytes) + ")");
    }
    if (outcome->success) return lossy_text(outcome->stdout_bytes);
    // The child's stderr goes into the message because execute returns no struct: exit code 2
    // reads "execute() command failed with exit code 2: " and then that text.
    return system_error_object(name + " command failed with exit code " + std::to_string(outcome->exit_code) + ": " +
                               display_path(outcome->stderr_bytes));
}

// The label of an argument vector: its words joined by spaces.
std::string argv_label(const std::vector<std::string>& words) {
    std::string label;
    for (const std::string& word : words) {
        if (!label.empty()) label.push_back(' ');
        label += word;
    }
    return label;
}

// An argument vector reaches exec as C strings: a NUL would silently cut a word.
std::optional<std::string> check_argv(const std::vector<std::string>& words, std::string_view name) {
    for (const std::string& word : words) {
        if (has_nul(word)) return std::string(name) + " command contains NUL byte";
    }
    return std::nullopt;
}

// Gives nullopt with no message because each caller has its own wording. An empty array is a valid
// empty list here, so callers test for emptiness themselves.
std::optional<std::vector<std::string>> string_items(const Value& array) {
    std::vector<std::string> words;
    for (const Value& item : array.items()) {
        if (!item.is(ValueTag::Str)) return std::nullopt;
        words.push_back(item.text());
    }
    return words;
}

Value spawn_process_native(std::span<const Value> args) {
    if (args.empty() || args.size() > 2) {
        return value_error("spawn_process requires an array of command arguments and optional options");
    }
    auto options = parse_process_options(args);
    if (!options) return value_error(std::move(options).error());
    if (!args[0].is(ValueTag::Array)) return value_error("spawn_process requires an array of command arguments");
    // front() and begin() + 1 below need at least one word, so an empty array must stop here.
    if (args[0].items().empty()) return value_error("spawn_process requires a non-empty array of command arguments");
    auto words = string_items(args[0]);
    if (!words) return value_error("spawn_process requires an array of strings");
    if (auto refused = check_argv(*words, "spawn_process")) return value_error(std::move(*refused));
    std::string label = argv_label(*words);
    // The first word is the program and the rest are its arguments: ["ls", "-l"] runs ls with
    // {"-l"}. No sh is put in front, so a word like *.txt is not expanded by one.
    std::vector<std::string> arguments(words->begin() + 1, words->end());
    auto outcome = run(words->front(), std::move(arguments), *options, options->stdin_bytes, label);
    if (!outcome) return system_error_object(std::move(outcome.error().message));
    // A nonzero exit or a timeout still gives a struct, so the script has to look at its fields.
    return result_struct(*outcome);
}

// The offset and kind of the first bad sequence, for the decoding error.
std::string utf8_error_detail(std::string_view text) {
    // Walks whole characters, so the offset is in bytes from 0: "ab" followed by the byte FF stops
    // at 2.
    for (size_t i = 0; i < text.size();) {
        size_t length = char_length(text, i);
        if (length == 0) return "invalid or incomplete utf-8 sequence at byte offset " + std::to_string(i);
        i += length;
    }
    // Reached only when the walk meets no bad sequence. Callers are expected to have found the
    // text invalid first.
    return "invalid utf-8";
}

// All stages are checked before the first one runs, so a mistake in the third command does not
// leave the first two already carried out.
Result<std::vector<std::vector<std::string>>, std::string> pipeline_stages(const Value& list) {
    if (!list.is(ValueTag::Array)) return fail(std::string("pipe_commands requires an array of command arrays"));
    if (list.items().empty()) return fail(std::string("pipe_commands requires a non-empty array of commands"));
    std::vector<std::vector<std::string>> stages;
    for (const Value& stage : list.items()) {
        if (!stage.is(ValueTag::Array)) return fail(std::string("pipe_commands requires an array of command arrays"));
        if (stage.items().empty()) return fail(std::string("Each command array must not be empty"));
        auto words = string_items(stage);
        if (!words) return fail(std::string("Each command must be an array of strings"));
        if (auto refused = check_argv(*words, "pipe_commands")) return fail(std::move(*refused));
        stages.push_back(std::move(*words));
    }
    return stages;
}

Value pipe_commands_native(std::span<const Value> args) {
    if (args.empty() || args.size() > 2) {
        return value_error("pipe_commands requires an array of command arrays and optional options");
    }
    auto options = parse_process_options(args);
    if (!options) return value_error(std::move(options).error());
    auto stages = pipeline_stages(args[0]);
    if (!stages) return value_error(std::move(stages).error());
    // The stdin option feeds the first stage only. Without it the first stage is run with nullopt,
    // which is distinct from an empty string.
    std::optional<std::string> input = options->stdin_bytes;
    // The stages run one after the other, not side by side, and each output is held in memory in
    // between. Each run gets the same options, so timeout_ms is handed to every stage anew and is
    // not a budget for the whole pipeline.
    for (const std::vector<std::string>& words : *stages) {
        std::string label = argv_label(words);
        auto outcome = run(words.front(), {words.begin() + 1, words.end()}, *options, input, label);
        if (!outcome) return system_error_object(std::move(outcome.error().message));
        std::string prefix = "Command '" + label + "' ";
        if (outcome->timed_out) {
            return system_error_object(prefix + "timed out after " + std::to_string(options->timeout_ms) + "ms");
        }
        // Stops before the output is passed on, so no later stage works on cut input.
        if (outcome->stdout_truncated || outcome->stderr_truncated) {
            return system_error_object(prefix + "output exceeded max_output_bytes (" +
                                       std::to_string(options->max_output_bytes) + ")");
        }
        // The first failing stage ends the pipeline, and later ones are not started. A plain shell
        // pipe differs: there the last command's status usually decides.
        if (!outcome->success) {
            return system_error_object(prefix + "failed with exit code " + std::to_string(outcome->exit_code) + ": " +
                                       display_path(outcome->stderr_bytes));
        }
        // Raw bytes move on without a UTF-8 check, so stages may exchange binary data.
        input = std::move(outcome->stdout_bytes);
    }
    // input is set here even without a stdin option, because pipeline_stages refuses an empty list
    // and so the loop has assigned it. Only the final output must be text, and unlike execute this
    // fails on invalid UTF-8 instead of replacing it.
    if (!is_valid_utf8(*input)) return system_error_object("Failed to decode output as UTF-8: " + utf8_error_detail(*input));
    return value_string_from_owned(std::move(*input));
}

}  // namespace

Value system_process_native(std::string_view name, std::span<const Value> args) {
    if (name == "execute") return shell_native(args, false);
    if (name == "execute_status") return shell_native(args, true);
    if (name == "spawn_process") return spawn_process_native(args);
    // Any name not matched above is run as pipe_commands, so a new native needs its test before
    // this line.
    return pipe_commands_native(args);
}

}  // namespace zorv
