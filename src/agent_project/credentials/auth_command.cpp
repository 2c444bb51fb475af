/*
 * Carries out the auth subcommands: each resolves its arguments to a target, works on the
 * project's .env.local or the user's store, and prints a line or a JSON report. Setting a
 * credential obtains the value, validates it and only then stores it. Status goes through the same
 * lookup that resolves provider credentials, so it reports the source that wins there. Messages
 * and reports carry the credential's name, target and storage, not its value.
 */
#include "agent_project/credentials/auth_command.hpp"

#include <cstdio>

#include "agent_project/credentials/credential_store.hpp"
#include "agent_project/credentials/credential_value.hpp"
#include "agent_project/credentials/env_local.hpp"
#include "agent_project/credentials/hidden_prompt.hpp"
#include "agent_project/discovery.hpp"
#include "agent_project/provider_config.hpp"
#include "process/env.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Goes into each JSON report as "contract", so a consumer can tell which report format it is
// reading.
constexpr std::string_view kContract = "zorv-agent-auth/v1";

// Writes by length rather than as a format string, so a percent sign or a NUL byte in the text
// comes out unchanged.
void print_text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_line(const std::string& line) { print_text(line + "\n"); }

void print_report(const Json& report) { print_text(agent_json_text(report) + "\n"); }

// The value as the chosen option says: stdin, the declared variable, or
// the hidden prompt on a terminal.
AgentResult<std::string> obtain_value(const cmd::agent::AuthSetArgs& args, const AuthTarget& target) {
    // Standard input is tested first, so it wins if both options are set.
    if (args.from_stdin) return read_credential_from_stdin();
    if (args.from_env) {
        auto value = env_get(target.credential_name);
        // A variable holding invalid UTF-8 gets the same message as one that is not set.
        if (!value || !is_valid_utf8(*value)) {
            return agent_fail(target.credential_name + " is not set. Remove --from-env to enter the credential securely.",
                              1);
        }
        return std::move(*value);
    }
    // Checked before prompting, so an automated run with redirected input fails at once with code
    // 2 and a hint at the two other options.
    if (!stdin_is_terminal()) {
        return agent_fail(
            "Interactive credential entry requires a terminal. Use --from-stdin for automation or --from-env to import "
            "the configured provider variable.",
            2);
    }
    auto line = read_hidden_line("Enter " + target.label + " credential (input hidden): ");
    if (!line) return agent_fail("Could not read credential: " + line.error(), 5);
    return std::move(*line);
}

// The target is resolved before the value is obtained, so a mistyped provider or connector name
// fails before the user is asked to enter a secret.
AgentStatus run_set(const cmd::agent::AuthSetArgs& args) {
    auto target = resolve_auth_target(args.provider, args.name);
    if (!target) return fail(std::move(target).error());
    auto value = obtain_value(args, *target);
    if (!value) return fail(std::move(value).error());
    // Both storage branches below depend on this check: nothing is written until the value has
    // passed it.
    if (auto checked = validate_credential(*value); !checked) return checked;
    std::string_view storage = "OS credential store";
    if (args.project) {
        auto root = auth_project_root();
        if (!root) return fail(std::move(root).error());
        if (auto stored = store_project_credential(*root, target->credential_name, *value); !stored) return stored;
        // Set after the store succeeded, as the confirmation and the report both quote this text.
        storage = "project .env.local";
    } else if (auto saved = save_stored_credential(target->credential_name, *value); !saved) {
        return saved;
    }
    if (!args.json) {
        print_line("Configured " + target->credential_name + " for " + target->label + " in the " +
                   std::string(storage) + ".");
        return Unit{};
    }
    print_report(Json{{"contract", kContract},
                      {"credential_name", target->credential_name},
                      {"scope", args.project ? "project" : "user"},
                      {"status", "configured"},
                      {"storage", storage},
                      {"target", target->target}});
    return Unit{};
}

AgentStatus run_status(const cmd::agent::AuthProjectArgs& args) {
    auto target = resolve_auth_target(args.provider, args.name);
    if (!target) return fail(std::move(target).error());
    // Stays empty without --project, which makes the lookup skip .env.local. A key kept only in
    // that file is then reported as missing.
    std::optional<std::string> root;
    if (args.project) {
        auto found = auth_project_root();
        if (!found) return fail(std::move(found).error());
        root = std::move(*found);
    }
    // Even with --project the environment is consulted first, so the source shown can be
    // "environment" while .env.local also has an entry. A stored value that fails the length check
    // ends the command with an error, not with "missing".
    auto resolved = resolve_provider_credential(target->credential_name, root);
    if (!resolved) return fail(std::move(resolved).error());
    std::optional<std::string_view> source;
    if (*resolved) source = credential_source_name((*resolved)->source);
    if (!args.json) {
        if (source) {
            print_line(target->credential_name + " is configured for " + target->label + " via " + std::string(*source) +
                       ".");
        } else {
            // Rebuilds the argument form the user typed: a connector gives "--name
            // LINEAR_API_TOKEN", a provider gives its id, such as "openai".
            std::string hint = args.name ? "--name " + target->credential_name : target->target;
            print_line(target->credential_name + " is not configured for " + target->label +
                       ". Run `zorv agent auth set " + hint + "`.");
        }
        return Unit{};
    }
    print_report(Json{{"contract", kContract},
                      {"credential_name", target->credential_name},
                      {"source", source ? Json(*source) : Json(nullptr)},
                      {"status", source ? "configured" : "missing"},
                      {"target", target->target}});
    return Unit{};
}

// Removes from one place per call: the project's .env.local with --project, the user's store
// without it. An environment variable of the same name is left alone, so status may still find a
// credential afterwards.
AgentStatus run_remove(const cmd::agent::AuthProjectArgs& args) {
    auto target = resolve_auth_target(args.provider, args.name);
    if (!target) return fail(std::move(target).error());
    // The initial false is a placeholder that both branches overwrite.
    AgentResult<bool> removed = false;
    if (args.project) {
        auto root = auth_project_root();
        if (!root) return fail(std::move(root).error());
        removed = remove_project_credential(*root, target->credential_name);
    } else {
        removed = remove_stored_credential(target->credential_name);
    }
    // Only a failed removal is an error. Finding no entry gives false, which is reported as
    // "not_found" and returned as success.
    if (!removed) return fail(std::move(removed).error());
    if (!args.json) {
        print_line(*removed ? "Removed " + target->label + " credential."
                            : "No stored " + target->label + " credential was found.");
        return Unit{};
    }
    print_report(Json{{"contract", kContract},
                      {"credential_name", target->credential_name},
                      {"scope", args.project ? "project" : "user"},
                      {"status", *removed ? "removed" : "not_found"},
                      {"target", target->target}});
    return Unit{};
}

}  // namespace

AgentResult<AuthTarget> resolve_auth_target(const std::optional<std::string>& provider,
                                            const std::optional<std::string>& connector) {
    // Tested before the provider, so when both are given the provider is not even looked up.
    if (connector) {
        if (!is_credential_name(*connector)) {
            return agent_fail("--name must be an uppercase environment-variable name such as LINEAR_API_TOKEN.", 2);
        }
        // A connector has no preset, so its variable name serves as both target and credential
        // name: LINEAR_API_TOKEN gets the label "connector LINEAR_API_TOKEN".
        return AuthTarget{*connector, *connector, "connector " + *connector};
    }
    if (provider) {
        auto preset = provider_preset(*provider);
        if (!preset) {
            return agent_fail("Unknown provider '" + *provider + "'. Expected one of: openai, openrouter, deepseek, custom.",
                              2);
        }
        // The fixture preset is a known provider, but there is no key to set, check or remove for
        // it.
        if (preset->mode == "fixture") return agent_fail("Fixture mode does not use a credential.", 2);
        return AuthTarget{*provider, std::string(preset->api_key_env), provider_display_name(*provider)};
    }
    return agent_fail("Provide a built-in provider name or --name <CREDENTIAL_ENV> for a connector.", 2);
}

AgentResult<std::string> auth_project_root() {
    auto directory = current_directory();
    if (!directory) return fail(std::move(directory).error());
    return find_agent_project_root(*directory);
}

AgentStatus run_agent_auth(const cmd::agent::AgentAuthCommand& command) {
    if (const auto* set = std::get_if<cmd::agent::AuthSet>(&command)) return run_set(set->args);
    if (const auto* status = std::get_if<cmd::agent::AuthStatus>(&command)) return run_status(status->args);
    // std::get throws if the variant holds anything else, so a new subcommand needs its own branch
    // above this line.
    return run_remove(std::get<cmd::agent::AuthRemove>(command).args);
}

}  // namespace zorv
