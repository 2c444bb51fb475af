// docgen-capabilities.json, what each registered adapter can extract, and
// docgen-ai-tasks.md, the gap list as a Markdown work list.
#include "docgen/capabilities_tasks.hpp"

#include <algorithm>
#include <utility>

#include "docgen/adapter.hpp"
#include "main/pretty_json_writer.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// The four flags in their declared order.
void write_capabilities(PrettyJsonWriter& w, const AdapterCapabilities& caps) {
    w.begin_object();
    w.key("supports_functions");
    w.boolean(caps.supports_functions);
    w.key("supports_types");
    w.boolean(caps.supports_types);
    w.key("supports_methods");
    w.boolean(caps.supports_methods);
    w.key("supports_inline_docs");
    w.boolean(caps.supports_inline_docs);
    w.end_object();
}

// "[MissingSummary, MissingExamples]": variant names in the task's order.
std::string gap_kind_list(const std::vector<DocGapKind>& kinds) {
    std::string out = "[";
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (i > 0) out += ", ";
        out += doc_gap_kind_name(kinds[i]);
    }
    return out + "]";
}

// One task's section; the fields it shows, in the list's fixed order.
void append_task(std::string& out, const DocgenAiTask& task) {
    out += "## " + task.symbol_name + " (";
    out += doc_symbol_kind_name(task.symbol_kind);
    out += ")\n\n";
    out += "- Language: " + task.language + "\n";
    out += "- File: `" + lossy_utf8_text(task.source_path) + "`:" + std::to_string(task.line) + "\n";
    if (task.signature) out += "- Signature: `" + *task.signature + "`\n";
    out += "- Missing sections: " + gap_kind_list(task.missing_sections) + "\n\n";
    out += "### Existing docs\n\n";
    if (task.existing_docs.empty()) out += "_none_\n";
    for (const std::string& line : task.existing_docs) out += "- " + line + "\n";
    out += "\n### Source context\n\n```text\n";
    for (const std::string& line : task.bounded_source_context) out += line + "\n";
    out += "```\n\n### Suggested task prompt\n\n";
    out += task.suggested_ai_prompt + "\n\n";
}

}  // namespace

// The same text for every run: the registry sorted by adapter name.
Result<std::string, std::string> render_adapter_capabilities() {
    std::vector<std::pair<std::string, AdapterCapabilities>> entries;
    for (const AdapterRegistration& registration : adapter_registry()) {
        entries.emplace_back(registration.name, registration.capabilities);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    PrettyJsonWriter w(out);
    w.begin_array();
    for (const auto& [name, caps] : entries) {
        w.element();
        w.begin_array();
        w.element();
        w.string(name);
        w.element();
        write_capabilities(w, caps);
        w.end_array();
    }
    w.end_array();
    return out;
}

// Nothing is escaped: the list is read as Markdown source.
std::string render_ai_tasks_markdown(const std::vector<DocgenAiTask>& tasks) {
    std::string out = "# DocGen AI Tasks\n\n";
    for (const DocgenAiTask& task : tasks) append_task(out, task);
    return out;
}

}  // namespace zorv
