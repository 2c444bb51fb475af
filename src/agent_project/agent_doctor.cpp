// The agent doctor's checks, in a fixed order: the manifest, the files it
// names, installed packs, external tools, active integrations, the provider
// credential, committed secrets, capabilities and, when deep, the pins.
#include "agent_project/agent_doctor.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "agent_project/credentials/credential_store.hpp"
#include "agent_project/discovery.hpp"
#include "agent_project/manifest.hpp"
#include "agent_project/packages.hpp"
#include "agent_project/secret_scan.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

using Checks = std::vector<CheckResult>;

// A path may hold bytes that are not UTF-8, so start is converted before it becomes report text.
DoctorReport agent_report(const std::string& start, Checks checks) {
    DoctorReport report = DoctorReport::from_checks("zorv-doctor", "doctor", "doctor", std::move(checks));
    report.tool = "zorv-doctor";
    report.profile = "agent";
    report.schema_version = "0.1.0";
    report.cwd = lossy_utf8_text(start);
    return report;
}

CheckResult pass(std::string id, std::string label, std::string observed) {
    return make_agent_check(std::move(id), std::move(label), CheckStatus::Pass, CheckSeverity::Info,
                            std::move(observed), std::nullopt);
}

// Failures made here are always High. A check that needs a warning or another severity calls
// make_agent_check directly.
CheckResult failed(std::string id, std::string label, std::optional<std::string> observed,
                   std::optional<std::string> message) {
    return make_agent_check(std::move(id), std::move(label), CheckStatus::Fail, CheckSeverity::High,
                            std::move(observed), std::move(message));
}

// The rows point into the manifest instead of copying its strings, so it must outlive the call.
// Their order is the order of the checks in the report.
void check_files(const std::string& root, const ProjectManifest& manifest, Checks& checks) {
    const std::pair<const char*, const std::string*> rows[] = {
        {"agent.manifest", &manifest.agent.manifest},
        {"agent.entrypoint", &manifest.runtime.entrypoint},
        {"agent.provider", &manifest.runtime.provider_config},
        {"agent.evals", &manifest.agent.evals},
        {"agent.schema", &manifest.schema},
    };
    for (auto [id, relative] : rows) {
        auto st = status_of(join_project_path(root, *relative), true);
        // Only a regular file counts as present. A directory at the named path is reported as
        // missing, just like a path with nothing there.
        if (st && S_ISREG(st->st_mode)) checks.push_back(pass(id, *relative, "present"));
        else checks.push_back(failed(id, *relative, "missing", std::nullopt));
    }
}

// Only a real JSON true counts. A missing key, null or the string "true" gives false, and testing
// the type first keeps get<bool> from throwing on such values.
bool pin_installed(const Json& pin) {
    if (!pin.is_object()) return false;
    auto it = pin.find("installed");
    return it != pin.end() && it->is_boolean() && it->get<bool>();
}

void check_installed_packs(const Json& pins, Checks& checks) {
    // pins has to be an object, since key() throws on an iterator over an array. An empty object
    // adds no rows here, whereas check_pins_immutable treats it as a failure.
    for (auto it = pins.begin(); it != pins.end(); ++it) {
        std::string id = "agent.dependencies." + it.key();
        std::string label = it.key() + " installed";
        if (pin_installed(it.value())) checks.push_back(pass(std::move(id), std::move(label), "installed"));
        else checks.push_back(failed(std::move(id), std::move(label), "missing",
                                     "Run `vantry install` from the Agent Project root."));
    }
}

void check_external_tools(const std::string& root, const ProjectManifest& manifest, Checks& checks) {
    for (const auto& [name, tool] : manifest.external_tools) {
        std::string id = "agent.external." + name;
        std::string label = name + " command available";
        if (external_tool_available(root, name, tool.command)) {
            // A pass shows the configured command as the observed value, so the report tells which
            // command was looked for.
            checks.push_back(pass(std::move(id), std::move(label), tool.command));
        } else {
            checks.push_back(failed(std::move(id), std::move(label), "missing",
                                    "Install the focused ecosystem with `bash install.sh --group agent`."));
        }
    }
}

// Nothing is tested again here: each row repeats what the loaded manifest marks as active, and
// run_agent_doctor gets this far only when loading succeeded. Inactive integrations leave no row
// at all.
void check_integrations(const ProjectManifest& manifest, Checks& checks) {
    for (const auto& [name, active] : manifest.integrations) {
        if (!active) continue;
        checks.push_back(
            pass("agent.integration." + name, name + " integration configuration", "active and structurally valid"));
    }
}

// Only a configuration that names its key variable gets a credential check.
void check_provider_credential(const std::string& root, const ProjectManifest& manifest, Checks& checks) {
    auto config = read_json_file(join_project_path(root, manifest.runtime.provider_config), "provider configuration");
    // A configuration that cannot be read, or is not an object, ends the check without a row. When
    // the file is absent, check_files has already reported it under agent.provider.
    if (!config || !config->is_object()) return;
    auto env = config->find("api_key_env");
    // The type test has to come before get_ref, which throws when the value is not a string.
    if (env == config->end() || !env->is_string() || env->get_ref<const std::string&>().empty()) return;
    const std::string& name = env->get_ref<const std::string&>();
    std::string id = "agent.provider.credential";
    std::string label = name + " credential available";
    // The lookup has three outcomes: an error when it could not be carried out, an empty optional
    // when no credential was found, and otherwise the credential. Only the name of its source goes
    // into the report; keep the value itself out of the observed text and the message.
    auto found = resolve_provider_credential(name, root);
    if (!found) {
        checks.push_back(failed(std::move(id), std::move(label), "unavailable", found.error().message));
    } else if (found->has_value()) {
        checks.push_back(pass(std::move(id), std::move(label),
                              "configured via " + std::string(credential_source_name((*found)->source))));
    } else {
        auto provider = config->find("provider");
        // The name only completes the command in the hint. A configuration with no provider string
        // gives `zorv agent auth set custom`.
        std::string shown = provider != config->end() && provider->is_string() ? provider->get<std::string>() : "custom";
        checks.push_back(failed(std::move(id), std::move(label), "missing",
                                "Run `zorv agent auth set " + shown + "` to save it securely."));
    }
}

// The separator goes in front of an item once there is text before it, so "a" and "b" give "a, b"
// and an empty list gives an empty string.
std::string join_texts(const std::vector<std::string>& items) {
    std::string joined;
    for (const auto& item : items) {
        if (!joined.empty()) joined += ", ";
        joined += item;
    }
    return joined;
}

void check_committed_secrets(const std::string& root, Checks& checks) {
    std::vector<std::string> findings;
    scan_for_committed_secrets(root, root, 0, findings);
    // unique removes only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
    // b, b and then a, b. It also keeps the report the same whatever order the scan found things
    // in.
    std::sort(findings.begin(), findings.end());
    findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
    std::string id = "agent.security.committed-secrets";
    std::string label = "Repository configuration contains no secret-like values";
    if (findings.empty()) {
        checks.push_back(pass(std::move(id), std::move(label), "no secret-like values detected"));
    } else {
        checks.push_back(failed(std::move(id), std::move(label), "review files: " + join_texts(findings),
                                "Remove credentials from repository-owned configuration and rotate exposed values."));
    }
}

// The names are compared whole, so "all" is broad while a name that merely begins with it is not.
// A broad grant gives a warning with High severity instead of a failure, and an empty list passes
// with an empty observed text.
void check_capabilities(const ProjectManifest& manifest, Checks& checks) {
    const auto& capabilities = manifest.runtime.capabilities;
    bool broad = std::any_of(capabilities.begin(), capabilities.end(),
                             [](const std::string& name) { return name == "allow-all" || name == "all"; });
    std::string id = "agent.security.capabilities";
    std::string label = "Runtime capabilities are explicit and bounded";
    if (broad) {
        checks.push_back(make_agent_check(std::move(id), std::move(label), CheckStatus::Warn, CheckSeverity::High,
                                          join_texts(capabilities),
                                          "Replace broad capability grants with the minimum required set."));
    } else {
        checks.push_back(pass(std::move(id), std::move(label), join_texts(capabilities)));
    }
}

// Forty hexadecimal digits are the length of a SHA-1 Git commit id. A branch name such as main or
// a shortened id fails the size test, and a 40-character name with any other letter fails the
// digit test. Both letter cases are accepted.
bool is_commit_id(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

void check_pins_immutable(const std::string& root, Checks& checks) {
    Json pins = read_dependency_pins(root);
    // all_of is true for an empty range, so the emptiness test is what makes a project without
    // pins fail. A single pin with no full commit id fails the whole check, which adds one row and
    // not one per pin.
    bool immutable = !pins.empty() && std::all_of(pins.begin(), pins.end(), [](const Json& pin) {
        if (!pin.is_object()) return false;
        auto commit = pin.find("commit");
        return commit != pin.end() && is_commit_id(*commit);
    });
    std::string id = "agent.dependencies";
    std::string label = "Pinned ecosystem dependencies";
    if (immutable) {
        checks.push_back(make_agent_check(std::move(id), std::move(label), CheckStatus::Pass, CheckSeverity::Medium,
                                          "all dependencies use immutable 40-character commits", std::nullopt));
    } else {
        checks.push_back(make_agent_check(std::move(id), std::move(label), CheckStatus::Fail, CheckSeverity::Medium,
                                          "one or more dependency pins are missing or mutable",
                                          "Use immutable git revisions in vantry.toml."));
    }
}

}  // namespace

// pass, failed and the checks with their own severity all build their rows here, so setting the
// category in this one place covers all of them.
CheckResult make_agent_check(std::string id, std::string label, CheckStatus status, CheckSeverity severity,
                             std::optional<std::string> observed, std::optional<std::string> message) {
    CheckResult check;
    check.id = std::move(id);
    check.label = std::move(label);
    check.status = status;
    check.severity = severity;
    check.observed = std::move(observed);
    check.message = std::move(message);
    check.category = "agent";
    return check;
}

DoctorReport run_agent_doctor(const std::string& start, bool deep) {
    Checks checks;
    auto root = find_agent_project_root(start);
    // A failed search for the root is turned into the result type of the loader, so the single
    // test below handles both failures and *root is not read when there is none.
    auto manifest = root ? load_agent_project(*root) : AgentResult<ProjectManifest>(fail(root.error()));
    if (!manifest) {
        // The other checks need the root and the manifest, so this failure becomes the only row of
        // the report.
        checks.push_back(failed("agent.project", "Agent Project contract", std::nullopt, manifest.error().message));
        return agent_report(start, std::move(checks));
    }
    checks.push_back(pass("agent.project", "Agent Project contract", manifest->contract));
    // Rows appear in the report in the order of these calls, so moving a call moves its rows.
    check_files(*root, *manifest, checks);
    check_installed_packs(read_dependency_pins(*root), checks);
    check_external_tools(*root, *manifest, checks);
    check_integrations(*manifest, checks);
    check_provider_credential(*root, *manifest, checks);
    check_committed_secrets(*root, checks);
    check_capabilities(*manifest, checks);
    if (deep) check_pins_immutable(*root, checks);
    return agent_report(start, std::move(checks));
}

}  // namespace zorv
