// zorv.toml and zorv.lock: toml++ reads them; the two fixed shapes are
// written here with the document writer's quoting, so a written file always
// reads back to the same record.
#include "package_workflow/manifest_lock.hpp"

#include <toml++/toml.h>

#include "builtins/reserved_names.hpp"
#include "builtins/strings.hpp"
#include "builtins/toml_document.hpp"
#include "builtins/toml_write.hpp"
#include "builtins/toml_yaml.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Blank: nothing left once Unicode white space is trimmed from both ends.
bool is_blank(std::string_view text) { return string_trim(text).empty(); }

// Keys are named in backticks in the read messages.
std::string backticked(std::string_view key) { return "`" + std::string(key) + "`"; }

// A required string at `place`; a missing one and a wrong type differ.
Result<std::string, std::string> string_field(const toml::node* node, std::string_view place) {
    if (node == nullptr) return fail("missing field " + backticked(place));
    const toml::value<std::string>* value = node->as_string();
    if (value == nullptr) return fail(backticked(place) + " must be a string");
    return value->get();
}

// `package` as a table, an inline table or an array [name, version].
Result<PackageMetadata, std::string> read_package(const toml::table& root) {
    const toml::node* node = root.get("package");
    if (node == nullptr) return fail(std::string("missing field `package`"));
    PackageMetadata package;
    if (const toml::table* table = node->as_table()) {
        auto name = string_field(table->get("name"), "package.name");
        if (!name) return fail(std::move(name).error());
        auto version = string_field(table->get("version"), "package.version");
        if (!version) return fail(std::move(version).error());
        return PackageMetadata{std::move(name).value(), std::move(version).value()};
    }
    if (const toml::array* array = node->as_array()) {
        if (array->size() < 2) {
            return fail("`package` as an array must have two elements (name, version), found " +
                        std::to_string(array->size()));
        }
        auto name = string_field(array->get(0), "package[0]");
        if (!name) return fail(std::move(name).error());
        auto version = string_field(array->get(1), "package[1]");
        if (!version) return fail(std::move(version).error());
        return PackageMetadata{std::move(name).value(), std::move(version).value()};
    }
    return fail(std::string("`package` must be a table"));
}

// An absent table means none; every requirement must be a string.
Result<DependencyTable, std::string> read_dependencies(const toml::table& root) {
    DependencyTable dependencies;
    const toml::node* node = root.get("dependencies");
    if (node == nullptr) return dependencies;
    const toml::table* table = node->as_table();
    if (table == nullptr) return fail(std::string("`dependencies` must be a table"));
    for (const auto& [key, value] : *table) {
        const toml::value<std::string>* requirement = value.as_string();
        if (requirement == nullptr) return fail("`dependencies." + std::string(key.str()) + "` must be a string");
        dependencies.emplace(std::string(key.str()), requirement->get());
    }
    return dependencies;
}

// Any number that fits 32 bits reads; only the freshness check judges it.
Result<uint32_t, std::string> read_schema_version(const toml::table& root) {
    const toml::node* node = root.get("schema_version");
    if (node == nullptr) return fail(std::string("missing field `schema_version`"));
    const toml::value<int64_t>* number = node->as_integer();
    if (number == nullptr) return fail(std::string("`schema_version` must be an integer"));
    int64_t value = number->get();
    if (value < 0 || value > static_cast<int64_t>(UINT32_MAX)) {
        return fail("`schema_version` " + std::to_string(value) + " does not fit an unsigned 32-bit integer");
    }
    return static_cast<uint32_t>(value);
}

// The document's every text must be UTF-8, or it would not read back.
bool all_utf8(const PackageMetadata& package, const DependencyTable& dependencies) {
    if (!is_valid_utf8(package.name) || !is_valid_utf8(package.version)) return false;
    for (const auto& [name, requirement] : dependencies) {
        if (!is_valid_utf8(name) || !is_valid_utf8(requirement)) return false;
    }
    return true;
}

// One `key = "value"` line.
void append_entry(std::string& out, std::string_view key, std::string_view value) {
    append_toml_key(out, key);
    out += " = ";
    append_toml_string(out, value);
    out += '\n';
}

// [package] then [dependencies], the latter also when empty, after `out`.
Result<std::string, std::string> render_tables(std::string out, const PackageMetadata& package,
                                               const DependencyTable& dependencies) {
    if (!all_utf8(package, dependencies)) return fail(std::string("a string is not valid UTF-8"));
    out += "[package]\n";
    append_entry(out, "name", package.name);
    append_entry(out, "version", package.version);
    out += "\n[dependencies]\n";
    for (const auto& [name, requirement] : dependencies) append_entry(out, name, requirement);
    return out;
}

}  // namespace

// A lock file records no resolution: a copy under schema 1.
ZorvLockfile ZorvLockfile::from_manifest(const ZorvManifest& manifest) {
    return ZorvLockfile{1, manifest.package, manifest.dependencies};
}

// Parse, then the blank and reserved checks; the record keeps the texts as written.
Result<ZorvManifest, std::string> read_manifest(std::string_view text) {
    auto root = parse_toml_document(text);
    if (!root) return fail("Invalid zorv.toml: " + root.error());
    auto package = read_package(root.value());
    if (!package) return fail("Invalid zorv.toml: " + package.error());
    auto dependencies = read_dependencies(root.value());
    if (!dependencies) return fail("Invalid zorv.toml: " + dependencies.error());
    ZorvManifest manifest{std::move(package).value(), std::move(dependencies).value()};
    if (is_blank(manifest.package.name)) return fail(std::string("Invalid zorv.toml: [package].name must not be empty"));
    if (is_blank(manifest.package.version)) {
        return fail(std::string("Invalid zorv.toml: [package].version must not be empty"));
    }
    std::string_view trimmed = string_trim(manifest.package.name);
    if (auto category = classify_reserved_package_name(trimmed)) {
        return fail("Package name '" + std::string(trimmed) + "' is reserved by Zorv (category: " +
                    std::string(category_key(*category)) + "). External packages cannot claim reserved package names.");
    }
    return manifest;
}

// The writer's only failure is a text that is not UTF-8.
Result<std::string, std::string> render_manifest(const ZorvManifest& manifest) {
    return render_tables(std::string(), manifest.package, manifest.dependencies);
}

// A new project's manifest; any UTF-8 name is a valid TOML string.
std::string render_new_manifest(std::string_view name) {
    auto text = render_manifest(ZorvManifest{{std::string(name), "0.1.0"}, {}});
    return text ? std::move(text).value() : std::string();
}

// The arguments are judged before the manifest is read.
Result<std::string, std::string> add_manifest_dependency(std::string_view text, std::string_view name,
                                                         std::string_view requirement) {
    if (is_blank(name)) return fail(std::string("Dependency name must not be empty"));
    if (is_blank(requirement)) return fail(std::string("Dependency version must not be empty"));
    auto manifest = read_manifest(text);
    if (!manifest) return fail(std::move(manifest).error());
    manifest.value().dependencies.insert_or_assign(std::string(name), std::string(requirement));
    auto rendered = render_manifest(manifest.value());
    if (!rendered) return fail("Failed to serialize zorv.toml: " + rendered.error());
    return rendered;
}

// Reads any schema number; its content is judged by check_lockfile_current.
Result<ZorvLockfile, std::string> parse_lockfile(std::string_view text) {
    auto root = parse_toml_document(text);
    if (!root) return fail("Invalid zorv.lock: " + root.error());
    auto schema = read_schema_version(root.value());
    if (!schema) return fail("Invalid zorv.lock: " + schema.error());
    auto package = read_package(root.value());
    if (!package) return fail("Invalid zorv.lock: " + package.error());
    auto dependencies = read_dependencies(root.value());
    if (!dependencies) return fail("Invalid zorv.lock: " + dependencies.error());
    return ZorvLockfile{schema.value(), std::move(package).value(), std::move(dependencies).value()};
}

// schema_version first, as a plain top-level key before the tables.
Result<std::string, std::string> render_lockfile(const ZorvLockfile& lockfile) {
    std::string head = "schema_version = " + std::to_string(lockfile.schema_version) + "\n\n";
    auto rendered = render_tables(std::move(head), lockfile.package, lockfile.dependencies);
    if (!rendered) return fail("Failed to serialize zorv.lock: " + rendered.error());
    return rendered;
}

// Schema first, then identity, then the dependency table.
std::optional<std::string> check_lockfile_current(const ZorvManifest& manifest, const ZorvLockfile& lockfile) {
    if (lockfile.schema_version != 1) {
        return "zorv.lock schema_version " + std::to_string(lockfile.schema_version) + " is unsupported; expected 1";
    }
    const PackageMetadata& locked = lockfile.package;
    if (locked.name != manifest.package.name || locked.version != manifest.package.version) {
        return "zorv.lock package metadata is out of date (lockfile=" + locked.name + " " + locked.version +
               ", manifest=" + manifest.package.name + " " + manifest.package.version + ")";
    }
    if (lockfile.dependencies != manifest.dependencies) {
        return std::string("zorv.lock dependencies are out of date; run `zorv package-install` to regenerate lockfile");
    }
    return std::nullopt;
}

}  // namespace zorv
