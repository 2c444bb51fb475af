// The `cassette` option and ZORV_AI_RECORD / ZORV_AI_REPLAY /
// ZORV_AI_REPLAY_MODE turned into a CassetteMode.
#include <cstdlib>

#include "support/ascii_case.hpp"
#include "builtins/numbers.hpp"
#include "interpreter/native_functions/http/ai/ai.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

using Entries = std::vector<std::pair<std::string, Value>>;

// A variable's trimmed text; nothing when unset, not UTF-8, or blank.
std::optional<std::string> read_cassette_env_dir(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || !is_valid_utf8(raw)) return std::nullopt;
    std::string_view trimmed = trim_unicode_space(raw);
    if (trimmed.empty()) return std::nullopt;
    // Copied, because the text getenv points to may change when the environment is modified later.
    return std::string(trimmed);
}

// dir or record_dir: absent, or a non-blank string kept exactly as written.
Result<std::optional<std::string>, std::string> cassette_string_option(const Entries& cassette, std::string_view key,
                                                                       std::string_view fn) {
    const Value* value = ai_option_entry(cassette, key);
    // Success holding nothing means the option was absent, which lets callers fall back to the
    // environment; a failure means it was given but is unusable.
    if (value == nullptr) return std::optional<std::string>{};
    std::string name = std::string(fn) + "() requires options.cassette." + std::string(key);
    if (!value->is(ValueTag::Str)) return fail(name + " to be a string");
    if (trim_unicode_space(value->text()).empty()) return fail(name + " to be a non-empty string");
    return std::optional<std::string>(value->text());
}

// Both directories are strings, so swapped arguments would compile: replay comes first, record
// second.
CassetteMode make_mode(CassetteMode::Kind kind, std::string replay_dir, std::string record_dir) {
    CassetteMode mode;
    mode.kind = kind;
    mode.replay_dir = std::move(replay_dir);
    mode.record_dir = std::move(record_dir);
    return mode;
}

// No cassette option: the environment decides, and never fails.
CassetteMode cassette_mode_from_env() {
    auto replay = read_cassette_env_dir("ZORV_AI_REPLAY");
    auto record = read_cassette_env_dir("ZORV_AI_RECORD");
    // Replay wins when both variables are set; unless the mode is fallthrough, the record
    // directory is then ignored.
    if (replay) {
        const char* raw_mode = std::getenv("ZORV_AI_REPLAY_MODE");
        // The mode is compared trimmed and in lower case, so " FallThrough " counts. Anything
        // else, including a misspelling, ends in plain replay, since this path has no way to fail.
        std::string mode = (raw_mode != nullptr && is_valid_utf8(raw_mode))
                               ? ascii_lower_text(trim_unicode_space(raw_mode))
                               : std::string("strict");
        if (mode == "fallthrough") {
            // Without ZORV_AI_RECORD, the replay directory serves for recording as well.
            return make_mode(CassetteMode::Kind::Fallthrough, *replay, record ? *record : *replay);
        }
        return make_mode(CassetteMode::Kind::Replay, *replay, "");
    }
    if (record) return make_mode(CassetteMode::Kind::Record, "", *record);
    return CassetteMode{};
}

Result<CassetteMode, std::string> cassette_mode_from_option(const Value& option, std::string_view fn) {
    std::string name(fn);
    auto cassette = value_to_dict_map(option);
    if (!cassette) return fail(name + "() requires options.cassette to be a dictionary when provided");
    // A cassette dictionary without a mode means replay.
    std::string mode = "replay";
    if (const Value* given = ai_option_entry(*cassette, "mode")) {
        if (!given->is(ValueTag::Str)) return fail(name + "() requires options.cassette.mode to be a string");
        mode = ascii_lower_text(trim_unicode_space(given->text()));
    }
    // Both directories are checked before the mode is acted on, so a dir that is not a string
    // fails the call even with mode "off".
    auto dir = cassette_string_option(*cassette, "dir", fn);
    if (!dir) return fail(std::move(dir).error());
    auto record_dir = cassette_string_option(*cassette, "record_dir", fn);
    if (!record_dir) return fail(std::move(record_dir).error());
    if (mode == "off" || mode == "none" || mode == "disabled") return CassetteMode{};
    if (mode == "record") {
        // Record mode takes its target from dir, then from ZORV_AI_RECORD. The record_dir option
        // is used only by fallthrough.
        auto chosen = dir.value() ? dir.value() : read_cassette_env_dir("ZORV_AI_RECORD");
        if (!chosen) return fail(name + "() requires options.cassette.dir or ZORV_AI_RECORD for record mode");
        return make_mode(CassetteMode::Kind::Record, "", *chosen);
    }
    if (mode == "replay" || mode == "strict") {
        auto chosen = dir.value() ? dir.value() : read_cassette_env_dir("ZORV_AI_REPLAY");
        if (!chosen) return fail(name + "() requires options.cassette.dir or ZORV_AI_REPLAY for replay mode");
        return make_mode(CassetteMode::Kind::Replay, *chosen, "");
    }
    if (mode == "fallthrough") {
        auto env_record = read_cassette_env_dir("ZORV_AI_RECORD");
        auto replay = dir.value() ? dir.value() : read_cassette_env_dir("ZORV_AI_REPLAY");
        // The last resort for replay is the record variable: with no dir and no ZORV_AI_REPLAY, a
        // ZORV_AI_RECORD of "/r" makes "/r" both directories.
        if (!replay) replay = env_record;
        if (!replay) {
            return fail(name +
                        "() requires options.cassette.dir, ZORV_AI_REPLAY, or ZORV_AI_RECORD for fallthrough mode");
        }
        // The record variable ranks above the replay directory. With dir "a" and ZORV_AI_RECORD
        // "b", replay reads "a" and recording goes to "b"; without the variable or record_dir,
        // both are "a".
        auto record = record_dir.value() ? record_dir.value() : env_record;
        return make_mode(CassetteMode::Kind::Fallthrough, *replay, record ? *record : *replay);
    }
    return fail(name + "() requires options.cassette.mode to be one of off, record, replay, strict, or fallthrough");
}

}  // namespace

Result<CassetteMode, std::string> parse_cassette_options(const Entries& options, std::string_view fn) {
    // A cassette option shuts out the environment's choice of mode, so mode "off" holds even when
    // ZORV_AI_REPLAY is set. The variables then serve only as fallback directories.
    if (const Value* option = ai_option_entry(options, "cassette")) return cassette_mode_from_option(*option, fn);
    return cassette_mode_from_env();
}

}  // namespace zorv
