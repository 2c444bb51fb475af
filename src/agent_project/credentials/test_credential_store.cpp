/*
 * Keeps credentials in one JSON file, loading the whole object into a map and writing the whole
 * map back for a change. An update locks, loads, edits and writes in that order, so the edit is
 * based on what the file holds under the lock. The loader accepts only an object whose members are
 * all strings, and a file it refuses is not rewritten. Members come out in name order because the
 * map is sorted.
 */
#include "agent_project/credentials/test_credential_store.hpp"

#include "agent_project/credentials/credential_files.hpp"
#include "agent_project/json_reader.hpp"
#include "builtins/json_fault.hpp"
#include "main/pretty_json_writer.hpp"
#include "process/env.hpp"

namespace zorv {

namespace {

AgentError malformed(const std::string& fault) { return AgentError{"Malformed credential test store: " + fault, 2}; }

// The end of the value at `pointer`, where the layout noted it.
size_t value_end(const JsonLayout& layout, const std::string& pointer) {
    // An empty pointer means the document root. A pointer without a noted end yields 0, which
    // places the fault at the start of the text.
    auto found = layout.ends.find(pointer);
    return found == layout.ends.end() ? 0 : found->second;
}

std::string render_test_store(const CredentialMap& entries) {
    std::string text;
    PrettyJsonWriter writer(text);
    writer.begin_object();
    for (const auto& [name, value] : entries) writer.member(name, value);
    writer.end_object();
    text.push_back('\n');
    return text;
}

}  // namespace

std::optional<std::string> test_credential_store_path() {
    auto path = env_get("ZORV_AGENT_TEST_CREDENTIAL_STORE");
    if (!path || path->empty()) return std::nullopt;
    return path;
}

AgentResult<CredentialMap> load_test_credential_store(const std::string& path) {
    auto text = read_credential_file(path, "credential test store", false);
    if (!text) return fail(std::move(text).error());
    if (!*text) return CredentialMap();
    auto document = read_json_document(**text, true);
    if (!document) return fail(malformed(document.error()));
    const Json& root = document->value;
    if (!root.is_object()) {
        return fail(malformed("expected an object " + line_and_column(**text, value_end(document->layout, ""))));
    }
    CredentialMap entries;
    for (const auto& [name, value] : root.items()) {
        if (!value.is_string()) {
            // The fault is placed at the end of the offending value. The member's name is used to
            // find that position but is left out of the message.
            size_t end = value_end(document->layout, json_child_pointer("", name));
            return fail(malformed("expected a string value " + line_and_column(**text, end)));
        }
        entries.emplace(name, value.get<std::string>());
    }
    return entries;
}

AgentResult<bool> update_test_credential_store(const std::string& path, const std::string& name,
                                               const std::optional<std::string>& value) {
    auto lock = lock_credential_file(path);
    if (!lock) return fail(std::move(lock).error());
    auto entries = load_test_credential_store(path);
    if (!entries) return fail(std::move(entries).error());
    // Must be asked before the edit: after an insert the name is there in either case, and after
    // an erase it is gone.
    bool present = entries->contains(name);
    if (value) {
        entries->insert_or_assign(name, *value);
    } else {
        entries->erase(name);
    }
    // A failed write returns the error instead of `present`, so a caller sees true or false only
    // once the file has been written.
    if (auto written = write_credential_file(path, render_test_store(*entries)); !written) {
        return fail(std::move(written).error());
    }
    return present;
}

}  // namespace zorv
