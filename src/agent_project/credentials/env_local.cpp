/*
 * Turns NAME=value text into a sorted map and back, and changes one entry by reading the whole
 * file, editing the map and writing everything again. Both editing functions take the lock before
 * they read, because two writers starting from the same text would lose one of the changes. Only
 * the map is rendered, so a rewrite drops comments, blank lines and the old line order.
 */
#include "agent_project/credentials/env_local.hpp"

#include <algorithm>

#include "agent_project/credentials/credential_files.hpp"
#include "agent_project/credentials/credential_value.hpp"
#include "builtins/numbers.hpp"

namespace zorv {

namespace {

constexpr std::string_view kEnvLocalName = ".env.local";

AgentError line_fault(std::string_view what, size_t line) {
    return AgentError{std::string(what) + std::string(kEnvLocalName) + " line " + std::to_string(line) + ".", 2};
}

}  // namespace

AgentResult<CredentialMap> parse_env_local(std::string_view text) {
    CredentialMap entries;
    size_t number = 0;
    // The `<=` allows one more round after a final newline. For "A=1\n" that round starts at 4,
    // finds an empty rest and breaks; for "A=1" start is already 4 against size 3 and the loop
    // ends.
    for (size_t start = 0; start <= text.size();) {
        size_t newline = text.find('\n', start);
        size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (newline == std::string_view::npos && raw.empty()) break;
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        // Trims the ends of the whole line only. Spaces around '=' stay in the name and the value,
        // so "KEY= abc " gives the value " abc".
        std::string_view line = trim_unicode_space(raw);
        if (line.empty() || line.front() == '#') continue;
        // The first '=' separates, and later ones belong to the value: "KEY=a=b" gives "a=b".
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail(line_fault("Malformed ", number));
        std::string_view name = line.substr(0, equals);
        if (!is_credential_name(name)) return fail(line_fault("Invalid credential name in ", number));
        std::string_view value = line.substr(equals + 1);
        // An empty value such as "KEY=" fails here and refuses the whole text. The minimum length
        // is not tested at this point.
        if (auto checked = check_credential_text(value); !checked) return fail(std::move(checked).error());
        entries.insert_or_assign(std::string(name), std::string(value));
    }
    return entries;
}

std::string render_env_local(const CredentialMap& entries) {
    std::string text;
    // Nothing is escaped, so a value must hold no newline, or its tail would be read back as a
    // separate line.
    for (const auto& [name, value] : entries) text += name + "=" + value + "\n";
    return text;
}

std::string env_local_path(const std::string& project_root) {
    return project_root + "/" + std::string(kEnvLocalName);
}

AgentResult<CredentialMap> read_project_env_local(const std::string& project_root) {
    auto text = read_credential_file(env_local_path(project_root), kEnvLocalName, true);
    if (!text) return fail(std::move(text).error());
    // The outer result carries a refusal, the inner optional an absent file.
    if (!*text) return CredentialMap();
    return parse_env_local(**text);
}

AgentStatus store_project_credential(const std::string& project_root, const std::string& name,
                                     const std::string& value) {
    auto lock = lock_credential_file(env_local_path(project_root));
    if (!lock) return fail(std::move(lock).error());
    auto entries = read_project_env_local(project_root);
    // A file that does not parse ends the update before the write, so its content is not replaced
    // by a partial map.
    if (!entries) return fail(std::move(entries).error());
    entries->insert_or_assign(name, value);
    return write_credential_file(env_local_path(project_root), render_env_local(*entries));
}

AgentResult<bool> remove_project_credential(const std::string& project_root, const std::string& name) {
    auto lock = lock_credential_file(env_local_path(project_root));
    if (!lock) return fail(std::move(lock).error());
    auto entries = read_project_env_local(project_root);
    if (!entries) return fail(std::move(entries).error());
    if (entries->erase(name) == 0) return false;
    if (auto written = write_credential_file(env_local_path(project_root), render_env_local(*entries)); !written) {
        return fail(std::move(written).error());
    }
    return true;
}

}  // namespace zorv
