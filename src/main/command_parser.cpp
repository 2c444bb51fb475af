// One pass over the words of a command: options (long, short, clusters,
// `--name=value`), positionals in order, the trailing list, `--`, and the
// nested subcommand, which parses the rest of the words itself. The
// checks that need every word (conflicts, requirements) run at the end,
// then the defaults fill what was not given.
#include "main/command_parser.hpp"

#include <cstdio>
#include <cstdlib>

#include "main/command_help.hpp"

namespace zorv::cli {

// The message travels in the third field with status 2, while help and version answers use the
// second field with status 0.
CommandLineExit usage_error(std::string_view message) {
    std::string text(message);
    text += "\nRun with --help for more information.\n";
    return CommandLineExit{2, "", std::move(text)};
}

namespace {

constexpr std::string_view version_line = "zorv 1.8.2\n";

// A lone "-" counts as an ordinary word, so it can be a value or a positional. "-5" does look like
// an option, so as an option's value it has to be attached, as in "--name=-5".
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// What a word asks of the parser before it is taken as an argument.
enum class BuiltIn { None, Help, Version };

// Parses one command level; a subcommand gets its own instance over the remaining words. An
// instance serves for one parse, which moves the matches out. It refers to the spec and words
// without copying them, so both must outlive it.
class CommandParser {
public:
    CommandParser(const CommandSpec& command, std::string path, std::span<const std::string> words)
        : command_(command), path_(std::move(path)), words_(words) {
        matches_.command = &command;
        // Slot i of the matches belongs to argument i of the spec. The finders return such an
        // index, and the other methods use it for both vectors.
        matches_.args.resize(command.args.size());
        for (size_t i = 0; i < command.args.size(); ++i) matches_.args[i].spec = &command.args[i];
    }

    Result<Matches, CommandLineExit> parse();

private:
    using Step = std::optional<CommandLineExit>;  // an exit ends the parse

    Step read_word(std::string_view word);
    Step read_long_option(std::string_view word);
    Step read_short_options(std::string_view word);
    Step read_positional(std::string_view word);
    Step read_subcommand(std::string_view word);
    Step read_help_subcommand();
    Step store(size_t index, std::string_view word);
    Step take_value(size_t index, std::optional<std::string_view> attached);
    Step finish();
    CommandLineExit flag_value_error(std::string_view name) const;

    BuiltIn built_in_long(std::string_view name) const;
    BuiltIn built_in_short(char name) const;
    std::optional<size_t> find_long(std::string_view name) const;
    std::optional<size_t> find_short(char name) const;
    std::optional<size_t> find_id(std::string_view id) const;
    std::optional<size_t> next_positional() const;
    bool at_trailing_list() const;
    bool is_known_option(std::string_view word) const;
    CommandLineExit help_exit(const CommandSpec& command, const std::string& path) const {
        return CommandLineExit{0, render_help(command, path), ""};
    }

    const CommandSpec& command_;
    std::string path_;
    std::span<const std::string> words_;
    // Index of the next unread word. It has already moved past the word being handled, so option
    // values and subcommands start reading from here.
    size_t at_ = 0;
    Matches matches_;
    // Counts the single-valued positionals taken so far; the trailing list is not counted.
    size_t positionals_filled_ = 0;
    bool options_ended_ = false;
    bool trailing_started_ = false;
    bool subcommand_done_ = false;
};

// A step that yields an exit stops the parse at once, so the first bad word decides the message
// and the closing checks are skipped.
Result<Matches, CommandLineExit> CommandParser::parse() {
    while (at_ < words_.size() && !subcommand_done_) {
        std::string_view word = words_[at_++];
        if (Step exit = read_word(word)) return fail(std::move(*exit));
    }
    if (Step exit = finish()) return fail(std::move(*exit));
    return std::move(matches_);
}

CommandParser::Step CommandParser::read_word(std::string_view word) {
    // Once the trailing list has begun, each later word belongs to it, even "--" or "--help".
    if (trailing_started_) return read_positional(word);
    // Only the first "--" is dropped. A second one finds options_ended_ set and is read as a
    // positional.
    if (!options_ended_ && word == "--") {
        options_ended_ = true;
        return std::nullopt;
    }
    bool as_option = !options_ended_ && looks_like_option(word);
    // A hyphen word that names no option starts the trailing list once the
    // positionals before it are filled.
    if (as_option && at_trailing_list() && !is_known_option(word)) as_option = false;
    if (!as_option) return read_positional(word);
    if (word.starts_with("--")) return read_long_option(word);
    return read_short_options(word);
}

// Built-in names are looked up before the table, so they win over an argument with the same name.
// Without has_version, "version" is left to the table.
BuiltIn CommandParser::built_in_long(std::string_view name) const {
    if (name == "help") return BuiltIn::Help;
    if (command_.has_version && name == "version") return BuiltIn::Version;
    return BuiltIn::None;
}

BuiltIn CommandParser::built_in_short(char name) const {
    if (name == 'h') return BuiltIn::Help;
    if (command_.has_version && name == 'V') return BuiltIn::Version;
    return BuiltIn::None;
}

std::optional<size_t> CommandParser::find_long(std::string_view name) const {
    for (size_t i = 0; i < command_.args.size(); ++i) {
        const ArgSpec& arg = command_.args[i];
        // Positionals are skipped, so "--file" cannot fill a positional with the id file.
        if (!arg.is_positional() && is_long_name_of(arg, name)) return i;
    }
    return std::nullopt;
}

std::optional<size_t> CommandParser::find_short(char name) const {
    for (size_t i = 0; i < command_.args.size(); ++i) {
        if (command_.args[i].short_name == name) return i;
    }
    return std::nullopt;
}

std::optional<size_t> CommandParser::find_id(std::string_view id) const {
    for (size_t i = 0; i < command_.args.size(); ++i) {
        if (command_.args[i].id == id) return i;
    }
    return std::nullopt;
}

// Finds the positional whose rank equals the number already filled. With the arguments option,
// FILE, OUT and one filled, FILE has rank 0 and OUT rank 1, so index 2 is returned; nothing is
// returned once all are filled.
std::optional<size_t> CommandParser::next_positional() const {
    size_t seen = 0;
    for (size_t i = 0; i < command_.args.size(); ++i) {
        if (!command_.args[i].is_positional()) continue;
        if (seen++ == positionals_filled_) return i;
    }
    return std::nullopt;
}

bool CommandParser::at_trailing_list() const {
    std::optional<size_t> next = next_positional();
    return next && command_.args[*next].form == ArgForm::TrailingList;
}

bool CommandParser::is_known_option(std::string_view word) const {
    if (word.starts_with("--")) {
        // Takes the text between "--" and "=". In "--line-length=80" the sign is at 13, so 11
        // characters are kept, which is "line-length".
        std::string_view name = word.substr(2, word.find('=') == std::string_view::npos ? std::string_view::npos
                                                                                        : word.find('=') - 2);
        return built_in_long(name) != BuiltIn::None || find_long(name).has_value();
    }
    for (char c : word.substr(1)) {
        if (built_in_short(c) == BuiltIn::None && !find_short(c)) return false;
    }
    return true;
}

CommandParser::Step CommandParser::read_long_option(std::string_view word) {
    std::string_view body = word.substr(2);
    size_t equals = body.find('=');
    // Without "=" the position is npos and substr returns the whole body.
    std::string_view name = body.substr(0, equals);
    // The optional keeps "--name=" (an empty value) apart from "--name" (no value, so the next
    // word may be used).
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = body.substr(equals + 1);

    BuiltIn built_in = built_in_long(name);
    if (built_in != BuiltIn::None) {
        if (attached) return flag_value_error(name);
        if (built_in == BuiltIn::Version) return CommandLineExit{0, std::string(version_line), ""};
        return help_exit(command_, path_);
    }
    std::optional<size_t> index = find_long(name);
    if (!index) return usage_error("The following argument was not expected: " + std::string(word));
    return take_value(*index, attached);
}

// A flag written with a value; `name` is its long name without hyphens.
CommandLineExit CommandParser::flag_value_error(std::string_view name) const {
    if (command_.flag_value_refusal.empty()) return usage_error("--" + std::string(name) + " does not take a value");
    // The command's own refusal is joined straight to the bare name, so its text must bring any
    // space it needs.
    return usage_error(std::string(name) + std::string(command_.flag_value_refusal));
}

// Walks a cluster from left to right: "-ab" sets two flags. The first option that takes a value
// ends the walk, and -h or -V takes effect at its place, after the letters before it were handled.
CommandParser::Step CommandParser::read_short_options(std::string_view word) {
    for (size_t i = 1; i < word.size(); ++i) {
        char name = word[i];
        BuiltIn built_in = built_in_short(name);
        if (built_in == BuiltIn::Version) return CommandLineExit{0, std::string(version_line), ""};
        if (built_in == BuiltIn::Help) return help_exit(command_, path_);
        std::optional<size_t> index = find_short(name);
        if (!index) return usage_error("The following argument was not expected: -" + std::string(1, name));
        if (!command_.args[*index].takes_value()) {
            if (Step exit = take_value(*index, std::nullopt)) return exit;
            continue;
        }
        // A valued short option takes the rest of the cluster (`-i5`,
        // `-i=5`) or else the next word.
        std::string_view rest = word.substr(i + 1);
        // Only one "=" is removed, so "-i==5" gives the value "=5".
        if (rest.starts_with('=')) rest.remove_prefix(1);
        // For "-i" nothing follows the letter, so the next word is tried. For "-i=" the rest is
        // also empty, but the word goes on after the letter, so an empty value is passed as
        // attached.
        return take_value(*index, rest.empty() && i + 1 == word.size() ? std::nullopt
                                                                       : std::optional<std::string_view>(rest));
    }
    return std::nullopt;
}

// Options come through here and may be given once. Positionals go straight to store, which lets
// the trailing list gather many values.
CommandParser::Step CommandParser::take_value(size_t index, std::optional<std::string_view> attached) {
    const ArgSpec& arg = command_.args[index];
    if (matches_.args[index].given) return usage_error(plain_name(arg) + " was given more than once");
    if (!arg.takes_value()) {
        if (attached) return flag_value_error(long_name(arg).substr(2));
        matches_.args[index].given = true;
        matches_.args[index].values.emplace_back(true);
        return std::nullopt;
    }
    if (attached) return store(index, *attached);
    // A separate word is a value only when it does not look like an
    // option; `-x` is never swallowed as one.
    if (at_ >= words_.size() || looks_like_option(words_[at_])) {
        return usage_error(plain_name(arg) + " requires a value");
    }
    // Advancing at_ consumes the value; otherwise the main loop would read it again as a word of
    // its own.
    return store(index, words_[at_++]);
}

// Converts first and records after, so a refused word leaves the match untouched. A refusal text
// in the spec replaces the converter's message along with the quoted word.
CommandParser::Step CommandParser::store(size_t index, std::string_view word) {
    const ArgSpec& arg = command_.args[index];
    if (arg.non_empty && word.empty()) return usage_error(plain_name(arg) + " requires a value");
    auto value = convert_value(arg, word);
    if (!value) {
        if (!arg.refusal.empty()) return usage_error(plain_name(arg) + ": " + std::string(arg.refusal));
        return usage_error(plain_name(arg) + ": '" + std::string(word) + "' " + value.error());
    }
    matches_.args[index].given = true;
    matches_.args[index].values.push_back(std::move(value).value());
    return std::nullopt;
}

CommandParser::Step CommandParser::read_positional(std::string_view word) {
    // In a command with subcommands each non-option word is read as a subcommand name, so
    // positionals in its table are not filled from words.
    if (!command_.subcommands.empty()) return read_subcommand(word);
    std::optional<size_t> index = next_positional();
    if (!index) return usage_error("The following argument was not expected: " + std::string(word));
    // Because the list leaves positionals_filled_ alone, next_positional finds the same argument
    // again for each later word.
    if (command_.args[*index].form == ArgForm::TrailingList) {
        trailing_started_ = true;
    } else {
        ++positionals_filled_;
    }
    return store(*index, word);
}

CommandParser::Step CommandParser::read_subcommand(std::string_view word) {
    if (word == "help") return read_help_subcommand();
    for (const CommandSpec& sub : command_.subcommands) {
        if (sub.name != word) continue;
        // The child sees only the words after its name, so options of the parent must come before
        // it. The path grows with each level, from "zorv" to "zorv agent", and names the command
        // in the child's help.
        CommandParser child(sub, path_ + " " + std::string(word), words_.subspan(at_));
        auto parsed = child.parse();
        if (!parsed) return std::move(parsed).error();
        matches_.subcommand = std::make_unique<Matches>(std::move(parsed).value());
        // The child has read the rest, but at_ here still points at its first word, so the flag is
        // what stops the loop.
        subcommand_done_ = true;
        return std::nullopt;
    }
    if (command_.is_root) {
        // An unknown first word and everything after it belong to the
        // command runner.
        matches_.external.emplace_back(word);
        // The copy starts at at_, just past the first word, which was added above. "foo --x" is
        // kept as both words, with --x not parsed.
        matches_.external.insert(matches_.external.end(), words_.begin() + static_cast<ptrdiff_t>(at_),
                                 words_.end());
        subcommand_done_ = true;
        return std::nullopt;
    }
    return usage_error("unrecognized subcommand '" + std::string(word) + "'");
}

// `help [COMMAND]...`: the help of the named (nested) subcommand.
CommandParser::Step CommandParser::read_help_subcommand() {
    const CommandSpec* target = &command_;
    std::string path = path_;
    // Goes down one level per word, so "help agent new" renders the help of new under "zorv agent
    // new". A word such as "--x" is also looked up as a subcommand name and refused.
    for (; at_ < words_.size(); ++at_) {
        std::string_view word = words_[at_];
        const CommandSpec* found = nullptr;
        for (const CommandSpec& sub : target->subcommands) {
            if (sub.name == word) found = &sub;
        }
        if (!found) return usage_error("unrecognized subcommand '" + std::string(word) + "'");
        target = found;
        path += " " + std::string(word);
    }
    return help_exit(*target, path);
}

// Conflicts are checked first, then requirements, and defaults come last, so a default can neither
// cause a conflict nor satisfy a requirement. A subcommand has finished its own checks before its
// parent's run.
CommandParser::Step CommandParser::finish() {
    // The root is exempt, so a command line without words still yields matches, with no subcommand
    // set.
    if (!command_.subcommands.empty() && !command_.is_root && !matches_.subcommand) {
        // A bare parent answers with its help, as a usage error.
        return CommandLineExit{2, "", render_help(command_, path_)};
    }
    for (size_t i = 0; i < command_.args.size(); ++i) {
        const ArgSpec& arg = command_.args[i];
        if (!matches_.args[i].given || arg.conflicts.empty()) continue;
        std::optional<size_t> other = find_id(arg.conflicts);
        // An id in conflicts or needs that the table does not contain is ignored.
        if (other && matches_.args[*other].given) {
            return usage_error(plain_name(arg) + " excludes " + plain_name(command_.args[*other]));
        }
    }
    for (size_t i = 0; i < command_.args.size(); ++i) {
        const ArgSpec& arg = command_.args[i];
        if (arg.required && !matches_.args[i].given) return usage_error(plain_name(arg) + " is required");
        if (!matches_.args[i].given || arg.needs.empty()) continue;
        std::optional<size_t> needed = find_id(arg.needs);
        if (needed && !matches_.args[*needed].given) {
            return usage_error(plain_name(arg) + " requires " + plain_name(command_.args[*needed]));
        }
    }
    for (size_t i = 0; i < command_.args.size(); ++i) {
        const ArgSpec& arg = command_.args[i];
        ArgMatch& match = matches_.args[i];
        // Defaults go in without setting given, so given still tells what the user typed.
        if (match.given) continue;
        if (arg.default_text) {
            // Defaults pass through the same conversion as typed words.
            auto value = convert_value(arg, arg.default_text);
            if (!value) {
                std::fprintf(stderr, "default of %.*s does not convert: %s\n", static_cast<int>(arg.id.size()),
                             arg.id.data(), value.error().c_str());
                // A default that does not convert is a mistake in the command table, not in the
                // user's words, so it aborts instead of giving a usage error.
                std::abort();
            }
            match.values.push_back(std::move(value).value());
        } else if (!arg.takes_value()) {
            // An absent flag holds one false value, so a flag has a value either way. A valued
            // argument without a default keeps an empty list.
            match.values.emplace_back(false);
        }
    }
    return std::nullopt;
}

}  // namespace

// The matches point into the spec tree, so root must outlive the result.
Result<Matches, CommandLineExit> parse_words(const CommandSpec& root, std::span<const std::string> words,
                                             std::string_view program_name) {
    return CommandParser(root, std::string(program_name), words).parse();
}

}  // namespace zorv::cli
