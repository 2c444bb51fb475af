// Loading, validating and consulting the reserved-names configuration.
#include "builtins/reserved_names.hpp"

#include <cstdio>
#include <cstdlib>
#include <toml++/toml.h>
#include <unordered_set>

#include "support/utf8_text.hpp"

namespace zorv {

// Gives each category the same text that `list_fields` uses as its TOML key, so an error message
// points to the list to look in. Keep the two in step when renaming. `first_party_pack_ids` has no
// category, because neither classifier consults it. The empty result is reached only by a value
// outside the enumerators.
std::string_view category_key(ReservedNameCategory category) {
    switch (category) {
        case ReservedNameCategory::CoreCommand: return "core_commands";
        case ReservedNameCategory::WorkflowFamily: return "workflow_families";
        case ReservedNameCategory::FirstPartyTool: return "first_party_tools";
        case ReservedNameCategory::ReservedNamespace: return "reserved_namespaces";
        case ReservedNameCategory::ReservedPackageName: return "reserved_package_names";
        case ReservedNameCategory::ReservedProfileName: return "reserved_profile_names";
        case ReservedNameCategory::BlockedAlias: return "blocked_aliases";
    }
    return "";
}

namespace {

// The code points of Unicode's White_Space property.
bool is_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Length of the white-space code point at `at`, or 0.
size_t white_space_at(std::string_view text, size_t at) {
    // `char` may be signed; without the cast a lead byte such as 0xC2 would be negative there and
    // pass the ASCII test below.
    auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return is_white_space(c) ? 1 : 0;
    size_t length = utf8_sequence_length(text, at);
    // A length of 0 counts as no white space, so trimming stops at such a byte and keeps it.
    if (length == 0) return 0;
    return is_white_space(utf8_decode(text, at, length)) ? length : 0;
}

// Start of the white-space code point that ends text[..end), or `end`.
size_t white_space_before(std::string_view text, size_t end) {
    // The highest white-space code point is U+3000, which takes three bytes in UTF-8, so no longer
    // step back is needed.
    for (size_t length = 1; length <= 3 && length <= end; ++length) {
        size_t at = end - length;
        // `white_space_at` sees the whole text, not just the part before `end`. Demanding the
        // exact length ensures that the code point found stops at `end`. For a trailing U+00A0
        // (bytes C2 A0) the match comes at length 2.
        if (white_space_at(text, at) == length) return at;
    }
    return end;
}

// Returns a view into `text`, so it lives no longer than the text does. For input that is all
// white space the first loop runs to the end, the second never starts and the result is empty.
std::string_view trim(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t length = white_space_at(text, start);
        if (length == 0) break;
        start += length;
    }
    size_t end = text.size();
    while (end > start) {
        size_t at = white_space_before(text, end);
        if (at == end) break;
        end = at;
    }
    return text.substr(start, end - start);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lowering ASCII letters never changes the byte length, so unequal sizes settle the answer at
// once. Bytes outside A-Z, including those of non-ASCII characters, have to be identical.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Ties a TOML key to the config member it fills. The member pointer lets reading and validation
// loop over one table instead of repeating code for each list.
struct ListField {
    const char* key;
    std::vector<std::string> ReservedNamesConfig::*list;
    bool required;
};

// Table order decides which list is reported first when several have the same kind of problem. A
// new list needs a row here to be read or validated.
constexpr ListField list_fields[] = {
    {"core_commands", &ReservedNamesConfig::core_commands, true},
    {"workflow_families", &ReservedNamesConfig::workflow_families, true},
    {"first_party_tools", &ReservedNamesConfig::first_party_tools, true},
    {"reserved_namespaces", &ReservedNamesConfig::reserved_namespaces, true},
    {"reserved_package_names", &ReservedNamesConfig::reserved_package_names, true},
    {"reserved_profile_names", &ReservedNamesConfig::reserved_profile_names, false},
    {"blocked_aliases", &ReservedNamesConfig::blocked_aliases, false},
    {"first_party_pack_ids", &ReservedNamesConfig::first_party_pack_ids, false},
};

constexpr std::string_view toml_failure = "config/reserved_names.toml must be valid TOML: ";
constexpr std::string_view validation_failure = "config/reserved_names.toml failed validation: ";

// Turns the text into lists, stopping at the first problem. A missing required key is an error,
// while a missing optional one leaves its list empty. Keys not in `list_fields` are never looked
// at, and entries are stored exactly as written.
Result<ReservedNamesConfig, std::string> read_lists(std::string_view text) {
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error& error) {
        return fail(std::string(toml_failure) + std::string(error.description()));
    }
    ReservedNamesConfig config;
    for (const ListField& field : list_fields) {
        const toml::node* node = table.get(field.key);
        if (!node) {
            if (field.required) return fail(std::string(toml_failure) + "missing field `" + field.key + "`");
            continue;
        }
        const toml::array* array = node->as_array();
        if (!array) return fail(std::string(toml_failure) + "`" + field.key + "` is not an array of strings");
        for (const toml::node& entry : *array) {
            // Null for an entry of another type, so `["run", 3]` is refused as a whole instead of
            // losing the 3.
            const auto* string = entry.as_string();
            if (!string) return fail(std::string(toml_failure) + "`" + field.key + "` is not an array of strings");
            (config.*field.list).push_back(string->get());
        }
    }
    return config;
}

// Accepts "a-1" but refuses "-a", "a-", "a--b" and "A". An empty entry passes here, since
// `validate` has already refused it with a message of its own.
bool is_lowercase_slug(std::string_view entry) {
    if (entry.empty()) return true;
    if (entry.front() == '-' || entry.back() == '-') return false;
    for (size_t i = 0; i < entry.size(); ++i) {
        char c = entry[i];
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed || (c == '-' && i > 0 && entry[i - 1] == '-')) return false;
    }
    return true;
}

// Returns the first problem found, or nothing. The passes run in a fixed order, so an empty
// required list is reported before a duplicate, and a duplicate before a malformed slug, whichever
// lists they are in.
std::optional<std::string> validate(const ReservedNamesConfig& config) {
    for (const ListField& field : list_fields) {
        if (!field.required) continue;
        const auto& list = config.*field.list;
        if (list.empty()) return "reserved names field '" + std::string(field.key) + "' must not be empty";
        for (const auto& entry : list) {
            if (trim(entry).empty()) {
                return "reserved names field '" + std::string(field.key) + "' must not contain empty entries";
            }
        }
    }
    for (const ListField& field : list_fields) {
        // A fresh set for each list: the same word may stand in two lists, and the classifiers'
        // order then decides its category. The views point into `config`, which outlives the set.
        std::unordered_set<std::string_view> seen;
        for (const auto& entry : config.*field.list) {
            std::string_view trimmed = trim(entry);
            // The pass above skips optional lists, so their blank entries are caught here.
            if (trimmed.empty()) {
                return "reserved names field '" + std::string(field.key) + "' must not contain empty entries";
            }
            if (!seen.insert(trimmed).second) {
                return "reserved names field '" + std::string(field.key) + "' contains duplicate entry '" + entry +
                       "'";
            }
        }
    }
    for (const ListField& field : list_fields) {
        for (const auto& entry : config.*field.list) {
            // Tests the entry untrimmed, so " run" fails on its space. Every list that loads
            // therefore holds plain lowercase entries, which `reserved_list_contains` relies on.
            if (!is_lowercase_slug(entry)) {
                return "reserved names field '" + std::string(field.key) + "' contains invalid lowercase slug '" +
                       entry + "'";
            }
        }
    }
    return std::nullopt;
}

ReservedNamesConfig load_builtin_or_stop() {
    auto loaded = load_reserved_names(builtin_reserved_names_text());
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        std::abort();
    }
    return std::move(loaded).value();
}

}  // namespace

// The prefix tells the two stages apart: unreadable text, missing keys and wrong types come from
// `read_lists`, while bad contents come from `validate`.
Result<ReservedNamesConfig, std::string> load_reserved_names(std::string_view toml_text) {
    auto config = read_lists(toml_text);
    if (!config) return config;
    if (auto problem = validate(*config)) return fail(std::string(validation_failure) + *problem);
    return config;
}

const ReservedNamesConfig& reserved_names() {
    // Initialisation of a local static runs once even when several threads arrive together, and
    // later calls return the same object.
    static const ReservedNamesConfig config = load_builtin_or_stop();
    return config;
}

bool reserved_list_contains(const std::vector<std::string>& list, std::string_view name) {
    std::string_view trimmed = trim(name);
    if (trimmed.empty()) return false;
    for (const auto& entry : list) {
        // Only the name was trimmed, the entry is compared as stored. " Run " matches "run", but
        // an entry with outer spaces could never match.
        if (equals_ascii_case_insensitive(trimmed, entry)) return true;
    }
    return false;
}

// The first list that holds the name decides the category, so a word in both `reserved_namespaces`
// and `blocked_aliases` is reported as the former. Package and profile names are not consulted.
std::optional<ReservedNameCategory> classify_reserved_namespace(std::string_view name) {
    const ReservedNamesConfig& config = reserved_names();
    if (reserved_list_contains(config.reserved_namespaces, name)) return ReservedNameCategory::ReservedNamespace;
    if (reserved_list_contains(config.core_commands, name)) return ReservedNameCategory::CoreCommand;
    if (reserved_list_contains(config.workflow_families, name)) return ReservedNameCategory::WorkflowFamily;
    if (reserved_list_contains(config.first_party_tools, name)) return ReservedNameCategory::FirstPartyTool;
    if (reserved_list_contains(config.blocked_aliases, name)) return ReservedNameCategory::BlockedAlias;
    return std::nullopt;
}

// Checks fewer lists than the namespace test: a word found only in `core_commands`,
// `workflow_families` or `blocked_aliases` is free as a package name.
std::optional<ReservedNameCategory> classify_reserved_package_name(std::string_view name) {
    const ReservedNamesConfig& config = reserved_names();
    if (reserved_list_contains(config.reserved_package_names, name)) {
        return ReservedNameCategory::ReservedPackageName;
    }
    if (reserved_list_contains(config.reserved_namespaces, name)) return ReservedNameCategory::ReservedNamespace;
    if (reserved_list_contains(config.first_party_tools, name)) return ReservedNameCategory::FirstPartyTool;
    return std::nullopt;
}

std::string format_reserved_namespace_error(std::string_view name, ReservedNameCategory category) {
    return "Namespace '" + std::string(name) + "' is reserved by Zorv (category: " +
           std::string(category_key(category)) +
           ").\n\nChoose a different namespace, or publish under a scoped Vantry package name when namespace "
           "support is available.";
}

}  // namespace zorv
