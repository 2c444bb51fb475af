// The manifest records from the YAML arena. Errors name the path of keys
// and list positions to the failing value and its line and column.
#include "workflow_pack/manifest_records.hpp"

#include <array>
#include <functional>
#include <vector>

namespace zorv {

namespace {

// The position in this table is the field's number: the seen flags, the switch in
// read_pack_manifest_map and its list of required fields all rely on it. Moving a key means
// changing all of them together.
constexpr std::array<std::string_view, 7> kManifestKeys = {"id",          "namespace", "name",       "version",
                                                           "description", "commands",  "contributes"};
// Positions 0 to 2 are the required texts and 3 to 6 the optional flags, as the switch in
// read_command_def_map expects.
constexpr std::array<std::string_view, 7> kCommandKeys = {"name", "summary",        "entry",           "safe",
                                                          "writes_files", "runs_processes", "requires_network"};
constexpr std::array<std::string_view, 1> kContributionKeys = {"doctor_profiles"};
// The order differs from the command table: position 1 is the entry here but the summary there.
constexpr std::array<std::string_view, 3> kProfileKeys = {"name", "entry", "summary"};

// Keys compare byte for byte, so `Name` is not `name`.
template <size_t N>
std::optional<size_t> key_index(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (size_t i = 0; i < N; ++i) {
        if (keys[i] == key) return i;
    }
    return std::nullopt;
}

// Every error carries the 1-based place of the node it is about.
std::string position(const YamlNode& node) {
    return " at line " + std::to_string(node.line + 1) + " column " + std::to_string(node.column + 1);
}

// "commands[0]: duplicate field `entry` at line 7 column 5"
Failure<std::string> error_at(const std::string& path, const std::string& message, const YamlNode& node) {
    // At the top level the path is empty, and the colon is left out along with it.
    return fail((path.empty() ? std::string() : path + ": ") + message + position(node));
}

// The path of keys and list positions shown in front of an error.
std::string child_path(const std::string& path, std::string_view key) {
    // "contributes" and "doctor_profiles" give "contributes.doctor_profiles"; at the top level the
    // key stands alone, without a leading dot.
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// A key with nothing after it: an empty record or list where one is expected.
bool is_empty_value(const YamlNode& node) {
    // Only an untagged, unquoted nothing counts: "commands:" is an empty list, while a quoted
    // empty string is a scalar of the wrong type.
    return node.kind == YamlKind::Scalar && node.plain && node.written.empty() && node.core_tag.empty() &&
           node.tag.empty();
}

// What a wrongly typed value was, for its error.
std::string shape_of(const YamlNode& node) {
    if (node.kind == YamlKind::Sequence) return "sequence";
    if (node.kind == YamlKind::Mapping) return "map";
    // Only a plain null is called a unit value; the quoted word null is shown as a string. Other
    // scalars, numbers included, are shown as strings with their written text.
    if (node.plain && node.scalar.kind == YamlScalarKind::Null) return "unit value";
    return "string \"" + node.written + "\"";
}

// Any scalar as written: `version: 1.0` is the text 1.0.
Status<std::string> read_text(const YamlTree& tree, uint32_t index, const std::string& path, std::string& out) {
    const YamlNode& node = tree.nodes[index];
    // Null is a scalar as well, so "name: null" gives the text "null" and "name:" gives an empty
    // text. Whether an empty text is allowed is decided later, in validation.
    if (node.kind != YamlKind::Scalar) return error_at(path, "invalid type: " + shape_of(node) + ", expected a string", node);
    out = node.written;
    return Unit{};
}

// Only the six spellings of the core schema, plain or tagged !!bool.
Status<std::string> read_bool(const YamlTree& tree, uint32_t index, const std::string& path, bool& out) {
    const YamlNode& node = tree.nodes[index];
    // A quoted "true" without a tag is refused, but the same text tagged !!bool is accepted. Any
    // other tag rules the value out.
    bool may_be_bool = node.kind == YamlKind::Scalar && node.tag.empty() &&
                       (node.core_tag == "tag:yaml.org,2002:bool" || (node.plain && node.core_tag.empty()));
    const std::string& w = node.written;
    if (may_be_bool && (w == "true" || w == "True" || w == "TRUE")) {
        out = true;
        return Unit{};
    }
    if (may_be_bool && (w == "false" || w == "False" || w == "FALSE")) {
        out = false;
        return Unit{};
    }
    // Reached by scalars that are no boolean as well as by lists and maps: "safe: yes" fails with:
    // string "yes", expected a boolean.
    return error_at(path, "invalid type: " + shape_of(node) + ", expected a boolean", node);
}

// Calls `each` with every key text, value node and key node of a mapping;
// an empty value is a mapping without pairs.
Status<std::string> for_each_pair(const YamlTree& tree, uint32_t index, const std::string& path,
                                  const std::function<Status<std::string>(std::string_view, uint32_t, const YamlNode&)>& each) {
    const YamlNode& node = tree.nodes[index];
    if (is_empty_value(node)) return Unit{};
    if (node.kind != YamlKind::Mapping) return error_at(path, "invalid type: " + shape_of(node) + ", expected a map", node);
    // Children alternate between key and value, so the step is two and the value sits right after
    // its key. The i + 1 bound keeps the value's index within the list.
    for (size_t i = 0; i + 1 < node.children.size(); i += 2) {
        const YamlNode& key = tree.nodes[node.children[i]];
        // A key that is not a scalar names no field.
        std::string_view text = key.kind == YamlKind::Scalar ? std::string_view(key.written) : std::string_view();
        // The first failure ends the walk, so pairs are handled in file order and later ones are
        // not looked at.
        auto done = each(text, node.children[i + 1], key);
        if (!done) return done;
    }
    return Unit{};
}

// A sequence read item by item; the first failing item ends the reading.
template <typename T>
Status<std::string> read_list(const YamlTree& tree, uint32_t index, const std::string& path, std::vector<T>& out,
                              Result<T, std::string> (*read)(const YamlTree&, uint32_t, const std::string&)) {
    const YamlNode& node = tree.nodes[index];
    // Returning early leaves the list as the caller made it, so a key with no value reads as no
    // items.
    if (is_empty_value(node)) return Unit{};
    if (node.kind != YamlKind::Sequence) {
        return error_at(path, "invalid type: " + shape_of(node) + ", expected a sequence", node);
    }
    for (size_t i = 0; i < node.children.size(); ++i) {
        // The position counts from zero and becomes part of the path: the second command is read
        // under "commands[1]", and an error in its entry names "commands[1].entry".
        auto item = read(tree, node.children[i], path + "[" + std::to_string(i) + "]");
        if (!item) return fail(std::move(item).error());
        // Items are added in file order, which the duplicate checks in validation and the
        // positions in errors follow.
        out.push_back(std::move(*item));
    }
    return Unit{};
}

// The field's slot, failing when the key came before.
template <size_t N>
Status<std::string> claim(std::array<bool, N>& seen, size_t field, std::string_view key, const std::string& path,
                          const YamlNode& at) {
    // The error points at the repeated key, not at the first one. Readers call this before reading
    // the value, so a repeated key fails even when both values are equal and never overwrites the
    // first.
    if (seen[field]) return error_at(path, "duplicate field `" + std::string(key) + "`", at);
    seen[field] = true;
    return Unit{};
}

// The first required field still unset, in table order.
template <size_t N, size_t R>
Status<std::string> check_required(const std::array<bool, N>& seen, const std::array<size_t, R>& required,
                                   const std::array<std::string_view, N>& keys, const std::string& path,
                                   const YamlNode& at) {
    // With several fields missing, only the first in the list is named. No key exists to point at,
    // so the error carries the place of the whole record.
    for (size_t field : required) {
        if (!seen[field]) return error_at(path, "missing field `" + std::string(keys[field]) + "`", at);
    }
    return Unit{};
}

}  // namespace

// These four lookups give the field numbers that the readers below switch on; an unknown key gives
// nothing.
std::optional<size_t> pack_manifest_key(std::string_view key) { return key_index(kManifestKeys, key); }
std::optional<size_t> command_def_key(std::string_view key) { return key_index(kCommandKeys, key); }
std::optional<size_t> contributions_key(std::string_view key) { return key_index(kContributionKeys, key); }
std::optional<size_t> doctor_profile_def_key(std::string_view key) { return key_index(kProfileKeys, key); }

// Has the signature read_list expects of an item reader, so it serves as the reader for the
// manifest's command list. The path is only used to name the record in errors.
Result<CommandDef, std::string> read_command_def_map(const YamlTree& tree, uint32_t node, const std::string& path) {
    CommandDef command;
    std::array<bool, 7> seen{};
    auto read = for_each_pair(tree, node, path, [&](std::string_view key, uint32_t value, const YamlNode& at) -> Status<std::string> {
        std::optional<size_t> field = command_def_key(key);
        // Success without reading the value is what skips an unknown key; its value may have any
        // shape.
        if (!field) return Unit{};
        if (auto claimed = claim(seen, *field, key, path, at); !claimed) return claimed;
        std::string where = child_path(path, key);
        switch (*field) {
            case 0: return read_text(tree, value, where, command.name);
            case 1: return read_text(tree, value, where, command.summary);
            case 2: return read_text(tree, value, where, command.entry);
            case 3: return read_bool(tree, value, where, command.safe);
            case 4: return read_bool(tree, value, where, command.writes_files);
            case 5: return read_bool(tree, value, where, command.runs_processes);
            // Only 6 is left for this branch, since the lookup returns no number beyond the table.
            // A key added to the table needs its own case, or it would be read into this flag.
            default: return read_bool(tree, value, where, command.requires_network);
        }
    });
    if (!read) return fail(std::move(read).error());
    // Name, summary and entry must be present, though the flags only record that the key stood
    // there: "summary:" with no value passes. Flags left out of the manifest stay false.
    auto required = check_required(seen, std::array<size_t, 3>{0, 1, 2}, kCommandKeys, path, tree.nodes[node]);
    if (!required) return fail(std::move(required).error());
    return command;
}

// Follows the same steps as the command reader: look up the key, claim it, read its value, then
// check what is required.
Result<DoctorProfileDef, std::string> read_doctor_profile_def(const YamlTree& tree, uint32_t node,
                                                              const std::string& path) {
    DoctorProfileDef profile;
    std::array<bool, 3> seen{};
    auto read = for_each_pair(tree, node, path, [&](std::string_view key, uint32_t value, const YamlNode& at) -> Status<std::string> {
        std::optional<size_t> field = doctor_profile_def_key(key);
        if (!field) return Unit{};
        if (auto claimed = claim(seen, *field, key, path, at); !claimed) return claimed;
        std::string where = child_path(path, key);
        switch (*field) {
            case 0: return read_text(tree, value, where, profile.name);
            case 1: return read_text(tree, value, where, profile.entry);
            default: return read_text(tree, value, where, profile.summary);
        }
    });
    if (!read) return fail(std::move(read).error());
    // The summary may be left out; it is then empty, and running the profile puts a text with its
    // name in place.
    auto required = check_required(seen, std::array<size_t, 2>{0, 1}, kProfileKeys, path, tree.nodes[node]);
    if (!required) return fail(std::move(required).error());
    return profile;
}

// Nothing is required here, so "contributes:" with no value gives a record without profiles.
Result<Contributions, std::string> read_contributions(const YamlTree& tree, uint32_t node, const std::string& path) {
    Contributions contributions;
    std::array<bool, 1> seen{};
    auto read = for_each_pair(tree, node, path, [&](std::string_view key, uint32_t value, const YamlNode& at) -> Status<std::string> {
        std::optional<size_t> field = contributions_key(key);
        if (!field) return Unit{};
        if (auto claimed = claim(seen, *field, key, path, at); !claimed) return claimed;
        // The table has a single key, so a known field can only be the profile list and no switch
        // is needed. Errors inside it carry paths such as "contributes.doctor_profiles[0].name".
        return read_list(tree, value, child_path(path, key), contributions.doctor_profiles, read_doctor_profile_def);
    });
    if (!read) return fail(std::move(read).error());
    return contributions;
}

// Reads the whole tree from its root and leaves the meaning of the values, such as blank ids or
// unsafe names, to the validation in parse_pack_manifest.
Result<PackManifest, std::string> read_pack_manifest_map(const YamlTree& tree) {
    PackManifest manifest;
    std::array<bool, 7> seen{};
    // An empty stream is an empty mapping: the first required key is missing.
    if (!tree.root) return fail(std::string("missing field `id`"));
    // The root may only be dereferenced after the test above, because an empty stream has none.
    uint32_t root = *tree.root;
    auto read = for_each_pair(tree, root, "", [&](std::string_view key, uint32_t value, const YamlNode& at) -> Status<std::string> {
        std::optional<size_t> field = pack_manifest_key(key);
        if (!field) return Unit{};
        if (auto claimed = claim(seen, *field, key, "", at); !claimed) return claimed;
        // At the top level the key alone is the path, so no parent is joined to it.
        std::string where(key);
        switch (*field) {
            case 0: return read_text(tree, value, where, manifest.id);
            case 1: return read_text(tree, value, where, manifest.namespace_name);
            case 2: return read_text(tree, value, where, manifest.name);
            case 3: return read_text(tree, value, where, manifest.version);
            case 4: return read_text(tree, value, where, manifest.description);
            // The command list is filled in place; if an item fails, the items already read are
            // dropped together with the whole manifest.
            case 5: return read_list(tree, value, where, manifest.commands, read_command_def_map);
            // Only 6, the contributions, is left here. They are read into a record of their own
            // and moved into the manifest once complete, and a failure is turned into this
            // callback's status type.
            default: {
                auto contributions = read_contributions(tree, value, where);
                if (!contributions) return fail(std::move(contributions).error());
                manifest.contributes = std::move(*contributions);
                return Unit{};
            }
        }
    });
    if (!read) return fail(std::move(read).error());
    // Id, namespace, name and version are required. Description, commands and contributions may be
    // missing at this stage; validation later asks for at least one command or profile.
    auto required = check_required(seen, std::array<size_t, 4>{0, 1, 2, 3}, kManifestKeys, "", tree.nodes[root]);
    if (!required) return fail(std::move(required).error());
    return manifest;
}

}  // namespace zorv
