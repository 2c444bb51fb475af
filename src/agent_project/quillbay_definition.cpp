/*
 * Accepts a Quillbay definition only if it is in one of two forms and asks for a read-only root
 * file system and no network. The form decides where the settings are looked up: at the top level
 * for version 1, beneath "requirements" for the portable one. A missing or wrongly typed setting
 * fails just like a wrong value, so nothing is assumed by default.
 */
#include "agent_project/quillbay_definition.hpp"

#include <initializer_list>

namespace zorv {

namespace {

// The value at a path of object keys, or null when nothing is there.
const Json* at_path(const Json& value, std::initializer_list<const char*> keys) {
    const Json* at = &value;
    for (const char* key : keys) {
        // A scalar or an array partway along the path gives null, just like a missing key. The
        // returned pointer refers into the given value and is valid only as long as that value is.
        if (!at->is_object()) return nullptr;
        auto found = at->find(key);
        if (found == at->end()) return nullptr;
        at = &*found;
    }
    return at;
}

bool is_integer_one(const Json& value) {
    // The number has to be an integer: 1.0 and the string "1" are both refused.
    return (value.is_number_integer() || value.is_number_unsigned()) && value.get<int64_t>() == 1;
}

}  // namespace

AgentStatus validate_quillbay_definition(const std::string& path) {
    auto definition = read_json_file(path, "Quillbay definition");
    if (!definition) return fail(std::move(definition).error());
    const Json& d = *definition;
    // The key is tested first because indexing a const object with a missing key is undefined in
    // this JSON library.
    bool version_one = d.is_object() && d.contains("version") && is_integer_one(d["version"]);
    bool portable = !version_one && runs_portable_quillbay_form(d);
    if (!version_one && !portable) {
        return agent_fail("Quillbay definition requires version 1 or schema quillbay-definition/v2alpha1.", 2);
    }
    // Past the check above, not being version 1 implies the portable form. A definition that
    // satisfies both tests is checked as version 1 here.
    return check_quillbay_requirements(d, !version_one);
}

bool runs_portable_quillbay_form(const Json& definition) {
    if (!definition.is_object()) return false;
    auto schema = definition.find("schema");
    return schema != definition.end() && schema->is_string() &&
           schema->get_ref<const std::string&>() == kQuillbayV2Schema;
}

AgentStatus check_quillbay_requirements(const Json& d, bool portable) {
    const Json* read_only =
        portable ? at_path(d, {"requirements", "filesystem", "read_only_root"}) : at_path(d, {"filesystem", "read_only_root"});
    if (!read_only || !read_only->is_boolean() || !read_only->get<bool>()) {
        return agent_fail("Quillbay definition must keep filesystem.read_only_root enabled.", 2);
    }
    const Json* network = portable ? at_path(d, {"requirements", "network", "mode"}) : at_path(d, {"network", "mode"});
    if (!network || !network->is_string() || network->get_ref<const std::string&>() != "none") {
        return agent_fail("Generated hardened Agent Projects require Quillbay network.mode 'none'.", 2);
    }
    return Unit{};
}

}  // namespace zorv
