// The fixed files of a new agent project, byte for byte, and the few texts
// that only take the agent's name. Record-shaped JSON is written by the
// tree writer; everything here is literal.
#include "agent_project/scaffold/templates.hpp"

namespace zorv::scaffold_text {

// Unknown keys are refused at the top level and inside "agent" and "runtime", so a new manifest
// field has to be declared here first; "integrations" and "integration_configs" accept new names
// but fix the type of their values. "quillbay" must be present yet may be null. The projectPath
// pattern keeps paths relative: "/a", "C:a" and "a/../b" fail, while "a..b" passes because its
// dots are not a whole path part. A commit needs exactly 40 hexadecimal digits. The raw text
// starts right at the brace and ends with a line break, and so does the written file.
const std::string_view kProjectSchema = R"JSON({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "https://zorv.dev/schemas/agent-project/v1.json",
  "title": "Zorv Agent Project",
  "type": "object",
  "additionalProperties": false,
  "required": [
    "contract",
    "schema",
    "name",
    "profile",
    "agent",
    "runtime",
    "integrations",
    "integration_configs",
    "external_tools"
  ],
  "properties": {
    "contract": {
      "const": "zorv-agent-project/v1"
    },
    "schema": {
      "const": "schemas/agent-project.schema.json"
    },
    "name": {
      "type": "string",
      "minLength": 1,
      "pattern": "^[A-Za-z0-9_-]+$"
    },
    "profile": {
      "enum": [
        "basic",
        "tools",
        "knowledge",
        "workflow",
        "hardened",
        "observable",
        "full"
      ]
    },
    "agent": {
      "type": "object",
      "additionalProperties": false,
      "required": [
        "definition",
        "manifest",
        "instructions",
        "skills",
        "tools",
        "knowledge",
        "policies",
        "evals",
        "workflows"
      ],
      "properties": {
        "definition": {
          "$ref": "#/$defs/projectPath"
        },
        "manifest": {
          "$ref": "#/$defs/projectPath"
        },
        "instructions": {
          "$ref": "#/$defs/projectPath"
        },
        "skills": {
          "$ref": "#/$defs/projectPath"
        },
        "tools": {
          "$ref": "#/$defs/projectPath"
        },
        "knowledge": {
          "$ref": "#/$defs/projectPath"
        },
        "policies": {
          "$ref": "#/$defs/projectPath"
        },
        "evals": {
          "$ref": "#/$defs/projectPath"
        },
        "workflows": {
          "$ref": "#/$defs/projectPath"
        }
      }
    },
    "runtime": {
      "type": "object",
      "additionalProperties": false,
      "required": [
        "entrypoint",
        "provider_config",
        "capabilities",
        "quillbay"
      ],
      "properties": {
        "entrypoint": {
          "$ref": "#/$defs/projectPath"
        },
        "provider_config": {
          "$ref": "#/$defs/projectPath"
        },
        "capabilities": {
          "type": "array",
          "uniqueItems": true,
          "items": {
            "type": "string",
            "minLength": 1
          }
        },
        "quillbay": {
          "oneOf": [
            {
              "type": "null"
            },
            {
              "$ref": "#/$defs/projectPath"
            }
          ]
        }
      }
    },
    "integrations": {
      "type": "object",
      "additionalProperties": {
        "type": "boolean"
      }
    },
    "integration_configs": {
      "type": "object",
      "additionalProperties": {
        "$ref": "#/$defs/projectPath"
      }
    },
    "external_tools": {
      "type": "object",
      "additionalProperties": {
        "type": "object",
        "additionalProperties": false,
        "required": [
          "command",
          "source",
          "commit",
          "required_for"
        ],
        "properties": {
          "command": {
            "type": "string",
            "minLength": 1
          },
          "source": {
            "type": "string",
            "minLength": 1
          },
          "commit": {
            "type": "string",
            "pattern": "^[0-9a-fA-F]{40}$"
          },
          "required_for": {
            "type": "array",
            "minItems": 1,
            "items": {
              "type": "string",
              "minLength": 1
            }
          }
        }
      }
    }
  },
  "$defs": {
    "projectPath": {
      "type": "string",
      "minLength": 1,
      "pattern": "^(?!/)(?![A-Za-z]:)(?!.*(?:^|[\\/])\\.\\.(?:[\\/]|$)).+$"
    }
  }
}
)JSON";

const std::string_view kInstructions =
    "# Instructions\n"
    "\n"
    "Answer clearly, cite repository knowledge when used, and stay within declared policies.\n";

// The raw pieces are joined by the compiler, so the first has to end with its comma for the result
// to stay valid JSON. The final line break is an ordinary literal, since a raw one would hold a
// backslash and an n. "prompt" is required, and further keys are let through because nothing
// forbids them.
const std::string_view kInputSchema =
    R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object", "required": ["prompt"], )"
    R"("properties": {"prompt": {"type": "string"}}})"
    "\n";

// The counterpart of kInputSchema, with a required "output" string in place of "prompt".
const std::string_view kOutputSchema =
    R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object", "required": ["output"], )"
    R"("properties": {"output": {"type": "string"}}})"
    "\n";

// The lines between the two "---" marks are metadata and the text after them is the skill itself.
// The name is the fixed "owned-agent", not the project's name, in line with the agent id in
// kMainScript.
const std::string_view kSkill =
    "---\n"
    "name: owned-agent\n"
    "description: Project-local behavior for this agent.\n"
    "---\n"
    "\n"
    "Use the repository contract and policies as authority.\n";

// The first argument is the prompt and the optional second one a provider response as JSON. The
// answer is settled before the agent runs, and the harness merely plays it back, so this script
// makes no provider request in either case. With the single argument "Hi" the prepared answer is
// "Owned agent fixture: Hi"; with a second argument its provider, model and output_text take over,
// while the prompt still goes into the run request. If the harness can't be built, its JSON is
// printed in place of an answer.
const std::string_view kMainScript = R"ZORV(// The agent's entry: a Tesselkit run over the no-network fixture harness,
// or over a normalized provider response handed in by the live bridge.
from tesselkit import fixture_harness, create_runner, create_agent, run_request

let argv = args()
mut prompt = "Hello"
if len(argv) > 0 { prompt = argv[0] }

mut answer = {"provider": "fixture", "model": "fixture-owned-agent-v1", "output_text": "Owned agent fixture: " + prompt}
if len(argv) > 1 {
    let live = parse_json(argv[1])
    answer = {"provider": live["provider"], "model": live["model"], "output_text": live["output_text"]}
}

let harness = fixture_harness(answer)
if !harness["ok"] {
    println(to_json(harness))
} else {
    let runner = create_runner(harness["model_adapter"])
    let agent = create_agent({
        "id": "owned-agent",
        "name": "Owned Agent",
        "instructions": "Follow agent/instructions.md and the repository policy."
    })
    let request = run_request({"prompt": prompt, "run_id": "run-owned-agent", "session_id": "session-owned-agent"})
    let run = runner.run(agent, request, harness["tool_registry"])
    println(run["output_text"])
}
)ZORV";

// Needs two arguments: the provider configuration as JSON, then the prompt. A provider other than
// openrouter, deepseek or custom falls through to OpenAI. The configuration carries the name of
// the key's environment variable, not the key, and the missing-key message prints that name alone.
// A missing or blank key exits with 2 before any request is made; a failed completion exits with
// 1. Both still print a JSON object with "ok" false, so a caller can read the reason from standard
// output.
const std::string_view kLiveModelScript = R"ZORV(// The live provider bridge: the only process that sees the API key. It
// asks the configured provider once and prints the normalized response.
from briskit import openai_provider, openrouter_provider, deepseek_provider, compatible_provider, chat_completion

let argv = args()
let config = parse_json(argv[0])
let prompt = argv[1]
let kind = config["provider"]

mut provider = null
if kind == "openrouter" {
    provider = openrouter_provider()
} else if kind == "deepseek" {
    provider = deepseek_provider()
} else if kind == "custom" {
    provider = compatible_provider({
        "base_url": config["base_url"],
        "api_key_env": config["api_key_env"],
        "model": config["model"],
        "allow_insecure_localhost": config["allow_insecure_localhost"] == true
    })
} else {
    provider = openai_provider()
}
provider["default_model"] = config["model"]
provider["supported_models"] = [config["model"]]

let key_name = config["api_key_env"]
let key = env(key_name)
if key == null || trim(key) == "" {
    println(to_json({"ok": false, "code": "missing_credential", "credential_name": key_name}))
    exit(2)
}

let result = chat_completion(provider, {
    "api_key": key,
    "model": config["model"],
    "messages": [
        {"role": "system", "content": "Follow the repository-owned agent instructions and policies."},
        {"role": "user", "content": prompt}
    ],
    "timeout": 60,
    "max_retries": 2
})
println(to_json(result))
if !result["ok"] { exit(1) }
)ZORV";

// The check goes by the command's success and does not compare its output. "fixture-check" is
// simply the prompt handed to the run, and the limit of 120000 ms gives it two minutes. The output
// folder is also listed in kGitignore, so the two have to change together.
const std::string_view kEvalSuite = R"JSON({
  "name": "owned-agent-fixture",
  "description": "Deterministic fixture evaluation that runs the owned agent once without a network.",
  "version": "1.0.0",
  "output_dir": ".eval-results",
  "stop_on_failure": true,
  "tests": [
    {
      "name": "fixture run succeeds",
      "check": "command_succeeds",
      "params": {
        "command": "zorv agent run fixture-check",
        "timeout_ms": 120000
      }
    }
  ]
}
)JSON";

// Starts without packages, matching the empty [dependencies] section that zorv_manifest writes.
const std::string_view kZorvLock = "version = 1\npackages = []\n";

// Several entries mirror paths set elsewhere in these texts: .eval-results/ in kEvalSuite,
// .ostrill/ in kObservabilityConfig, .quillbay/ in the receipts path of kQuillbayDefinition,
// .zorv-agent/ in the log file of kMcpServer, and quillbay-image/tesselkit/ in the Dockerfile's
// COPY. Moving one of those paths without its entry here would let generated files into commits.
// .env.local is where the README says a project's own credential is written.
const std::string_view kGitignore =
    ".env\n.env.local\n.vantry_tmp/\nvantry_packages/\n.eval-results/\n.ostrill/\n.quillbay/\n.skellan/\n"
    ".merrow-runs/\n.zorv-agent/\ndata/\nresults/\nquillbay-image/tesselkit/\n";

// Names the same four check and run commands as readme; a renamed command has to be changed in
// both.
const std::string_view kAgentsGuide =
    "# Agent Project Guide\n"
    "\n"
    "Treat `agent.project.json` as the root contract. Never commit credentials. Run `zorv doctor agent`, "
    "`zorv agent inspect`, `zorv agent run`, and `zorv agent eval`.\n";

// The tool name also stands in kMcpConfig and kMcpAdapterScript, and the three must agree.
// Approval "never" here corresponds to requires_approval false in the adapter.
const std::string_view kReadProjectTool =
    R"({"name": "read_project_docs", "description": "Read allowlisted project documentation", )"
    R"("risk": "read_only", "approval": "never"})"
    "\n";

// The server entry ties the tool's name to its settings: "tool" repeats the name from
// kReadProjectTool, and "config" points to the settings file by a relative name.
const std::string_view kMcpConfig = R"JSON({
  "contract": "zorv-mcp/project/v1",
  "servers": [
    {
      "id": "project-docs",
      "transport": "local",
      "package": "mcp",
      "tool": "read_project_docs",
      "config": "mcp-server.json"
    }
  ]
}
)JSON";

// The permissions confine reading to the project folder, to three file patterns and to files of up
// to 1048576 bytes, which is 1 MiB. The default timeout of 30000 ms is the same as the one
// kMcpAdapterScript gives its tool. The log lies under .zorv-agent/, which kGitignore keeps out of
// commits.
const std::string_view kMcpServer = R"JSON({
  "server": {
    "name": "owned-agent-tools",
    "version": "1.0.0",
    "description": "Read-only project tools"
  },
  "permissions": {
    "allowed_directories": [
      "."
    ],
    "max_file_size": 1048576,
    "read_only_patterns": [
      "*.md",
      "*.txt",
      "*.json"
    ]
  },
  "tools": {
    "enabled": true,
    "default_timeout_ms": 30000
  },
  "resources": {
    "enabled": true
  },
  "logging": {
    "max_entries": 100,
    "log_file": ".zorv-agent/mcp-calls.log"
  },
  "auth": {
    "enabled": false,
    "type": "bearer",
    "token": ""
  }
}
)JSON";

// The pattern list is narrower than the one in kMcpServer: README.md passes "*.md", but pointing
// the script at a .txt or .json file would also need a wider list here. The outcome is printed as
// JSON whether it is content or a refusal.
const std::string_view kMcpReadScript = R"ZORV(// Reads the project README through the framework's confined read.
from tesselkit import safe_read

println(to_json(safe_read(".", "README.md", {"patterns": ["*.md"]})))
)ZORV";

// Describes the tool and prints the resulting registry entry without calling the tool. The input
// schema makes file_name mandatory, the permission is limited to reading the project, and the
// timeout of 30000 ms is half a minute.
const std::string_view kMcpAdapterScript = R"ZORV(// Maps the project's one MCP tool into a Tesselkit tool-registry entry.
from tesselkit import mcp_tool_entry

let tool = {
    "name": "read_project_docs",
    "description": "Read allowlisted project documentation",
    "input_schema": {"type": "object", "required": ["file_name"], "properties": {"file_name": {"type": "string"}}}
}
let entry = mcp_tool_entry(tool, {
    "provider": "mcp",
    "permissions": ["fs-read:project"],
    "risk_level": "low",
    "timeout_ms": 30000,
    "requires_approval": false
})
println(to_json(entry))
)ZORV";

const std::string_view kKnowledgeExample =
    "# Owned knowledge\n"
    "\n"
    "Zorv Agent Projects keep intelligence configuration in Git.\n";

// The provider name is repeated in the metadata that kRetrievalAdapterScript writes, so a change
// of provider touches both texts.
const std::string_view kRetrievalConfig =
    R"({"provider": "zorv-rag", "embedding": "offline-hash", "namespace": "owned-agent"})"
    "\n";

const std::string_view kRetrievalAdapterScript = R"ZORV(// Turns a zorv-rag answer into a Tesselkit retrieval result.
from tesselkit import retrieval_result

let answer = parse_json(args()[0])
mut documents = []
mut citations = []
mut position = 0
for citation in answer["citations"] {
    position += 1
    documents = push(documents, {
        "id": citation["doc_id"],
        "title": citation["path"],
        "source": citation["path"],
        "content": citation["snippet"],
        "score": citation["score"]
    })
    citations = push(citations, {
        "id": "rag-" + str(position),
        "document_id": citation["doc_id"],
        "span": citation["path"] + ":" + str(citation["line_start"]) + "-" + str(citation["line_end"]),
        "score": citation["score"]
    })
}
let result = retrieval_result({
    "documents": documents,
    "citations": citations,
    "query": {"text": answer["query"], "top_k": 5},
    "context": {"id": "rag-owned-agent", "summary": answer["answer"]},
    "metadata": {"provider": "zorv-rag", "namespace": answer["namespace"], "document_count": len(documents)},
    "adapter": "rag-tesselkit"
})
println(to_json(result))
)ZORV";

// The steps are chained by key: "plan" reads "input" and stores its result under "plan", and
// "finalize" reads that and stores "final_output". Renaming an output_key therefore means changing
// the input_from that reads it, and the step's "agent" has to match a key under "agents". The
// input must contain "topic". One attempt with zero delays means that a failed step is not
// repeated, which suits the fixture model, whose answers are not expected to vary.
const std::string_view kWorkflow = R"JSON({
  "id": "owned-agent-workflow",
  "name": "Owned Agent Workflow",
  "description": "Plan the requested topic and report the plan deterministically.",
  "input_schema": {
    "type": "dict",
    "required": [
      "topic"
    ]
  },
  "agents": {
    "planner": {
      "id": "planner",
      "name": "Planner",
      "role": "planner",
      "purpose": "Plan the requested work.",
      "instructions": "Create a concise plan.",
      "handler_id": "planner",
      "execution_contract": {
        "id": "owned-agent-planner",
        "version": "1"
      },
      "capabilities": {
        "plan_research": true
      },
      "model": {
        "provider": "fixture",
        "model": "dispatch-starter",
        "candidates": []
      },
      "tools": [],
      "handoff_targets": [],
      "guardrails": [],
      "output_schema": {
        "type": "dict"
      },
      "uses_model": true
    }
  },
  "tools": [],
  "steps": [
    {
      "id": "plan",
      "type": "agent",
      "agent": "planner",
      "input_from": "input",
      "output_key": "plan"
    },
    {
      "id": "finalize",
      "type": "report",
      "input_from": "plan",
      "output_key": "final_output"
    }
  ],
  "memory_config": {},
  "default_retry_policy": {
    "max_attempts": 1,
    "initial_delay_ms": 0,
    "max_delay_ms": 0,
    "strategy": "none",
    "retry_on": []
  },
  "approval": {
    "mode": "automatic"
  },
  "output_schema": {
    "type": "dict"
  }
}
)JSON";

// The command sets the module path to /opt/tesselkit, the place where kQuillbayDockerfile copies
// the framework, so the two have to move together. What follows "--" goes to the script, which
// takes "quillbay-fixture" as its prompt. The fixture works from a prepared answer, so it can do
// with no network, no secrets and an empty environment list. The root file system is read-only,
// with /tmp as temporary writable space. A run may take 60000 ms, one minute, and print 1000000
// bytes. A git worktree holds committed content, so uncommitted edits are not part of it.
const std::string_view kQuillbayDefinition = R"JSON({
  "version": 1,
  "name": "owned-agent-hardened",
  "runtime": {
    "backend": "docker",
    "image": "zorv-owned-agent-quillbay:local",
    "build_context": "quillbay-image"
  },
  "workspace": {
    "strategy": "git-worktree",
    "mount_path": "/workspace",
    "run_as": "host"
  },
  "command": [
    "/usr/bin/env",
    "ZORV_MODULE_PATH=/opt/tesselkit",
    "zorv",
    "run",
    "--untrusted",
    "--allow-fs-read",
    "--allow-clock",
    "src/main.zorv",
    "--",
    "quillbay-fixture"
  ],
  "environment": {
    "allow": [],
    "set": {}
  },
  "secrets": [],
  "resources": {
    "cpus": 1,
    "memory": "512m",
    "pids": 64,
    "timeout_ms": 60000,
    "max_output_bytes": 1000000
  },
  "network": {
    "mode": "none",
    "egress_policy": "deny-by-default",
    "dns": "blocked",
    "proxy": "none",
    "enforcement_profile": "none"
  },
  "filesystem": {
    "read_only_root": true,
    "tmpfs": [
      "/tmp"
    ]
  },
  "artifacts": {
    "export": []
  },
  "keep_failed_runs": false,
  "trust_profile": "contained-standard",
  "receipts": {
    "path": ".quillbay/runs"
  }
}
)JSON";

// The build runs as root for the copy and the change of owner, then switches to the unprivileged
// user 65532 for the container's own process; swapping these steps would leave chown without the
// rights it needs. COPY reads from the build context, quillbay-image, so a tesselkit folder has to
// be there before the image is built. CMD is a mere default that prints the version, and the
// command in kQuillbayDefinition takes its place.
const std::string_view kQuillbayDockerfile =
    "FROM ghcr.io/zorv-agents/quillbay-zorv:local\n"
    "USER root\n"
    "COPY tesselkit /opt/tesselkit\n"
    "RUN chown -R 65532:65532 /opt/tesselkit\n"
    "WORKDIR /workspace\n"
    "USER 65532:65532\n"
    "CMD [\"zorv\", \"--version\"]\n";

// The Lumbrel endpoint is on the loopback interface, so it refers to a service on the same
// machine. The Ostrill path matches an entry in kGitignore. Whether an agent run is recorded is
// decided in run_command.cpp by the "ostrill" entry of the manifest's integrations.
const std::string_view kObservabilityConfig = R"JSON({
  "lumbrel": {
    "enabled": true,
    "endpoint": "http://127.0.0.1:8789",
    "required_for_fixture": false,
    "route_live_provider_calls": true
  },
  "ostrill": {
    "enabled": true,
    "path": ".ostrill"
  }
}
)JSON";

// Builds one sample event, passes it through the adapter and prints the outcome, which shows the
// format without a running service. The run and agent ids are the same as in kMainScript, so the
// sample lines up with a fixture run.
const std::string_view kLumbrelTraceScript = R"ZORV(// Shapes one fixture trace event the way the Lumbrel adapter sends it.
from tesselkit import lumbrel_trace_adapter

let adapter = lumbrel_trace_adapter({"target": "lumbrel"})
let event = {
    "trace_id": "trace-owned-agent",
    "run_id": "run-owned-agent",
    "agent_id": "owned-agent",
    "kind": "fixture_run_prepared",
    "timestamp": "",
    "sequence": 1,
    "payload": {"fixture": true}
}
println(to_json(adapter.transform(event)))
)ZORV";

const std::string_view kSkellanConfig = R"({"enabled": true, "adapter": "agent-project"})"
                                        "\n";

// The name becomes the Markdown heading. The text is built with += because std::string appends a
// string_view that way, whereas operator+ between the two is not available in older C++ standards.
std::string agent_definition(std::string_view name) {
    std::string text = "# ";
    text += name;
    text += "\n\nThis is a repository-owned Zorv agent that works through the Briskit and Tesselkit boundaries.\n";
    return text;
}

// The name is put between quotes without escaping, so it must not contain a quote, a backslash or
// a line break; the name pattern in kProjectSchema allows just letters, digits, "_" and "-". For
// "demo" the second line reads name = "demo". The entrypoint is the same script that the command
// in kQuillbayDefinition runs, and the dependency section is left empty for the user to fill.
std::string zorv_manifest(std::string_view name) {
    std::string text = "[package]\nname = \"";
    text += name;
    text += "\"\nversion = \"0.1.0\"\nentrypoint = \"src/main.zorv\"\n\n[dependencies]\n";
    return text;
}

std::string readme(std::string_view name) {
    std::string text = "# ";
    text += name;
    // Opens with two line breaks: one ends the heading line, the other leaves the blank line
    // before the paragraph. The sh block lists the commands in working order, with the install
    // first because a direct run is refused until Tesselkit is in place.
    text +=
        "\n\nThis Git repository owns the agent definition, instructions, model preference, skills, tools, knowledge, "
        "policies, workflows, evals, and execution boundaries.\n"
        "\n"
        "```sh\n"
        "vantry install\n"
        "zorv doctor agent\n"
        "zorv agent inspect\n"
        "zorv agent run \"Hello\"\n"
        "zorv agent eval\n"
        "```\n"
        "\n"
        "Fixture mode uses the Tesselkit no-network harness and needs no provider credentials. Live providers take a "
        "reusable credential stored in the operating-system credential store with `zorv agent auth set <provider>`; "
        "`--project` is only for an agent that needs its own credential, which is written to the ignored, owner-only "
        "`.env.local`. Environment variables remain supported for automation. Zorv capabilities authorize effects and "
        "are not a sandbox; hardened projects use Quillbay for container-backed isolation.\n";
    return text;
}

}  // namespace zorv::scaffold_text
