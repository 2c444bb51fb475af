// The run options and capability flags as parser definitions, and the
// split of a run command line between options, FILE and script arguments.
#include "main/run_options.hpp"

#include <CLI/CLI.hpp>
#include <array>

#include "utf8_text.hpp"

namespace zorv {

// Decimal digits with one optional leading '+', within 64 bits.
std::optional<uint64_t> read_timeout_ms(std::string_view text) {
    // Only one sign is dropped: "+5" reads as 5, while "++5" fails at the second plus in the digit
    // loop.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Catches both an empty text and a lone "+", which would otherwise read as 0.
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying, because unsigned arithmetic would wrap silently.
        // For 18446744073709551615 the last digit is 5 and the limit is 1844674407370955161, equal
        // to the value so far, so it passes; with a last digit of 6 the limit drops by one and the
        // number is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

namespace {

// Ties a flag's spelling to the member it sets. The member pointer lets one loop register the
// flags on any CapabilityArgs.
struct CapabilityFlagSpec {
    const char* name;
    bool CapabilityArgs::*field;
    const char* help;
};

// Serves both the parser definitions and the word classifier, so a new row reaches both. The array
// size must match the rows: a row too few still compiles, but leaves a null name that the
// classifier would then compare.
constexpr std::array<CapabilityFlagSpec, 17> capability_flag_specs{{
    {"--untrusted", &CapabilityArgs::untrusted,
     "Restrict host-effect native APIs by default; opt in with --allow-* flags"},
    {"--allow-all", &CapabilityArgs::allow_all, "Allow all host-effect capabilities (trusted mode)"},
    {"--allow-fs-read", &CapabilityArgs::allow_fs_read, "Allow filesystem reads and metadata probes"},
    {"--allow-fs-write", &CapabilityArgs::allow_fs_write, "Allow filesystem writes and in-place file mutations"},
    {"--allow-fs-delete", &CapabilityArgs::allow_fs_delete, "Allow filesystem delete operations"},
    {"--allow-process-exec", &CapabilityArgs::allow_process_exec,
     "Allow process execution APIs (non-shell argv execution)"},
    {"--allow-shell-exec", &CapabilityArgs::allow_shell_exec, "Allow shell command execution APIs"},
    {"--allow-env-read", &CapabilityArgs::allow_env_read, "Allow environment variable reads"},
    {"--allow-env-write", &CapabilityArgs::allow_env_write, "Allow environment variable writes"},
    {"--allow-net-client", &CapabilityArgs::allow_net_client,
     "Allow outbound network client APIs (HTTP/TCP/UDP client calls)"},
    {"--allow-net-server", &CapabilityArgs::allow_net_server, "Allow network listener/server APIs"},
    {"--allow-net", &CapabilityArgs::allow_net,
     "Convenience alias to enable both --allow-net-client and --allow-net-server"},
    {"--allow-ai", &CapabilityArgs::allow_ai, "Allow high-level AI provider helper APIs (ai_*)"},
    {"--allow-database", &CapabilityArgs::allow_database, "Allow database connection and query APIs"},
    {"--allow-clock", &CapabilityArgs::allow_clock, "Allow wall-clock/time APIs"},
    {"--allow-random", &CapabilityArgs::allow_random, "Allow random-number generation APIs"},
    {"--deny-private-net", &CapabilityArgs::deny_private_net,
     "Force outbound HTTP/TCP/UDP clients to reject private, local, link-local, multicast, and "
     "unspecified destinations"},
}};

// Every long option of the run command line, with whether it takes a value.
struct RunOptionName {
    std::string_view name;
    bool takes_value;
};

// Kept by hand next to add_run_options: an option registered there but not listed here would be
// taken for a script argument when it follows FILE. Capability flags are left out because the
// classifier looks them up in their own table.
constexpr std::array<RunOptionName, 10> run_option_names{{
    {"--isolated-imports", false},
    {"--kill-children-on-exit", false},
    {"--interpreter", false},
    {"--jit", false},
    {"--measurements", true},
    {"--scheduler-timeout-ms", true},
    {"--scheduler-no-timeout", false},
    {"--json-runtime-diagnostics", false},
    {"--help", false},
    {"--version", false},
}};

// A flag given twice before the script arguments is a usage error.
CLI::Option* add_once_flag(CLI::App& command, const char* name, bool& target, const char* help) {
    // The override is disabled so that a form such as `--jit=false` is refused instead of setting
    // the target. The target is bound by reference and must outlive the parse; the returned option
    // lets callers add exclusions.
    return command.add_flag(name, target, help)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->disable_flag_override();
}

// As in the validators below, an empty result means the value is accepted, and other text is the
// error message.
std::string refuse_empty(const std::string& value) {
    return value.empty() ? "a value is required" : "";
}


std::string check_timeout_ms(const std::string& value) {
    if (read_timeout_ms(value)) return "";
    return "'" + value + "' is not an unsigned 64-bit integer";
}

std::string check_utf8(const std::string& value) {
    return is_valid_utf8(value) ? "" : "invalid UTF-8 was detected in a script argument";
}

void add_measurements(CLI::App& command, RunCommandArgs& out, CLI::Option* interpreter) {
    // The callback fills the optional only when the option is given, so its absence stays visible.
    // It holds a reference to `out`, which must live until parsing is done.
    auto* option = command.add_option_function<std::string>(
        "--measurements", [&out](const std::string& path) { out.measurements = path; },
        "Write bounded VM measurements to a new JSON file (never overwrites)");
    option->type_name("MEASUREMENTS")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->check(CLI::Validator(refuse_empty, ""));
    option->excludes(interpreter);
    interpreter->excludes(option);
}

void add_scheduler_options(CLI::App& command, RunCommandArgs& out) {
    auto* timeout = command.add_option_function<std::string>(
        "--scheduler-timeout-ms",
        [&out](const std::string& text) { out.scheduler_timeout_ms = read_timeout_ms(text); },
        "Cooperative scheduler timeout in milliseconds (overrides env/default)");
    timeout->type_name("SCHEDULER_TIMEOUT_MS")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->check(CLI::Validator(check_timeout_ms, ""));
    auto* no_timeout = add_once_flag(
        command, "--scheduler-no-timeout", out.scheduler_no_timeout,
        "Disable the top-level cooperative scheduler deadline for an externally supervised long-lived service");
    // A timeout and the switch that disables it contradict each other, so giving both is a usage
    // error in either order.
    timeout->excludes(no_timeout);
    no_timeout->excludes(timeout);
}

}  // namespace

void add_capability_flags(CLI::App& command, CapabilityArgs& out) {
    for (const auto& spec : capability_flag_specs) add_once_flag(command, spec.name, out.*spec.field, spec.help);
}

void add_run_options(CLI::App& command, RunCommandArgs& out) {
    // Positionals are filled in the order they are registered, so FILE has to come before
    // SCRIPT_ARGS.
    command.add_option("FILE", out.file, "Path to the .zorv file")->required()->type_name("");
    add_once_flag(command, "--isolated-imports", out.isolated_imports,
                  "Resolve imports only from entry-file roots and ZORV_MODULE_PATH, not the caller project");
    add_once_flag(command, "--kill-children-on-exit", out.kill_children_on_exit,
                  "Windows only: terminate descendants when this runtime process exits");
    auto* interpreter = add_once_flag(command, "--interpreter", out.interpreter,
                                      "Use tree-walking interpreter instead of bytecode VM (default: VM)");
    add_once_flag(command, "--jit", out.jit,
                  "Opt in to experimental JIT compilation for JIT-compatible bytecode surfaces");
    add_measurements(command, out, interpreter);
    add_scheduler_options(command, out);
    add_once_flag(command, "--json-runtime-diagnostics", out.json_runtime_diagnostics,
                  "Emit runtime failures for `zorv run` as machine-readable JSON on stdout");
    add_capability_flags(command, out.capabilities);
    command.add_option("SCRIPT_ARGS", out.script_args, "Arguments to pass to the script")
        ->type_name("")
        ->check(CLI::Validator(check_utf8, ""));
}

RunOptionWord classify_run_option_word(std::string_view word) {
    // These two are the only single-hyphen words known as options.
    if (word == "-h" || word == "-V") return {true, false};
    if (!word.starts_with("--")) return {};
    size_t equals = word.find('=');
    std::string_view name = word.substr(0, equals);
    bool has_value = equals != std::string_view::npos;
    for (const auto& option : run_option_names) {
        // The second field says whether the value is still to come in the next word.
        // `--measurements` gives true there, `--measurements=out.json` gives false, and the third
        // field is true for both.
        if (option.name == name) return {true, option.takes_value && !has_value, option.takes_value};
    }
    for (const auto& spec : capability_flag_specs) {
        if (spec.name == name) return {true, false, false};
    }
    return {};
}

// A valued option reaches the parser as `--name=value`, so that a value
// beginning with a hyphen stays a value; an empty value is passed as a
// separate empty word, which the option's check then refuses.
static void push_option(RunArgumentSplit& split, std::string_view word) {
    size_t equals = word.find('=');
    // `--measurements=` becomes the two words `--measurements` and an empty one, while
    // `--measurements=a` goes through whole.
    if (equals != std::string_view::npos && equals + 1 == word.size()) {
        split.option_words.emplace_back(word.substr(0, equals));
        split.option_words.emplace_back();
        return;
    }
    split.option_words.emplace_back(word);
}

// A lone "-" does not count as an option, so it can serve as FILE or as an option's value.
static bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

RunArgumentSplit split_run_arguments(std::span<const std::string> words) {
    RunArgumentSplit split;
    size_t i = 0;
    while (i < words.size()) {
        const std::string& word = words[i];
        if (word == "--") {
            ++i;
            // After `--` the next word becomes FILE even if it starts with a hyphen, unless FILE
            // is already known. The `--` itself is dropped, and all that remains goes to the
            // script unread.
            if (!split.file && i < words.size()) split.file = words[i++];
            break;
        }
        RunOptionWord option = classify_run_option_word(word);
        // Before FILE every hyphen word is read as an option, known or not.
        bool read_as_option = option.is_option || (!split.file && looks_like_option(word));
        if (!read_as_option) {
            // This is also where an unknown hyphen word after FILE ends up, so `a.zorv --foo`
            // hands `--foo` to the script.
            if (split.file) break;  // the script arguments start here
            split.file = word;
            ++i;
            continue;
        }
        ++i;
        if (option.is_option && !option.takes_value && word.find('=') != std::string::npos &&
            !split.flag_with_value) {
            // Keeps the name without its hyphens, and only for the first such flag: in `--jit=1`
            // the equals sign is at 5, so three characters from position 2 give `jit`.
            split.flag_with_value = word.substr(2, word.find('=') - 2);
        }
        // A following word that looks like an option is not taken as the value. `--measurements
        // --jit` marks the value as missing and still reads `--jit` as a flag; a value with a
        // leading hyphen has to be written with `=`.
        if (option.wants_value && i < words.size() && !looks_like_option(words[i])) {
            push_option(split, word + "=" + words[i]);
            ++i;
        } else {
            push_option(split, word);
            if (option.wants_value) split.value_missing = true;
        }
    }
    // `i` stands at the first unconsumed word, or at the end, which leaves the script arguments
    // empty.
    split.script_args.assign(words.begin() + static_cast<ptrdiff_t>(i), words.end());
    return split;
}

}  // namespace zorv
