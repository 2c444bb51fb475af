// Completion reads only the analysis: the builtin names, the declared
// names and the checker's tables. Member completion after "receiver." and
// general completion never mix.
#include "source_tools/lsp_queries/completion.hpp"

#include "builtins/registry.hpp"
#include "source_tools/lsp_queries/dotted_builtins.hpp"
#include "source_tools/lsp_queries/query_text.hpp"

namespace zorv {

namespace {

// Ranks kinds for insert_completion_candidate, where the larger number wins a clash over one
// label. Struct and Module share 4, so between those two the entry inserted first stays.
// member_candidates writes its entries directly and does not consult these ranks.
int priority(CompletionKind kind) {
    switch (kind) {
        case CompletionKind::Builtin: return 1;
        case CompletionKind::Function: return 2;
        case CompletionKind::Variable: return 3;
        case CompletionKind::Struct: return 4;
        case CompletionKind::Field: return 5;
        case CompletionKind::Method: return 6;
        case CompletionKind::Module: return 4;
    }
    return 0;
}

// substr clamps to the label's length, so a label shorter than the prefix compares unequal instead
// of failing. An empty prefix matches every label.
bool starts_with(std::string_view label, std::string_view prefix) { return label.substr(0, prefix.size()) == prefix; }

std::string struct_detail(std::string_view name) { return "struct " + std::string(name); }

// The text of the cursor's line before the cursor, or none without a line.
std::optional<std::string_view> text_before_cursor(std::string_view text, uint64_t line, uint64_t column) {
    auto source_line = query_source_line(text, line);
    if (!source_line) return std::nullopt;
    // The cursor sits before the character at its column, so column 5 keeps the first 4
    // characters. Column 0 is handled apart because subtracting 1 from an unsigned 0 would wrap to
    // a huge count.
    return first_chars(*source_line, column == 0 ? 0 : column - 1);
}

// The receiver before the last dot of the line, when there is one.
std::string_view member_receiver(std::string_view before) {
    // An empty result means there is no receiver, which sends complete_in_document to the general
    // candidates. For `foo.ba` the last dot is at offset 3, so the receiver is taken from `foo`
    // while the caller takes `ba` as the prefix.
    size_t dot = before.rfind('.');
    if (dot == std::string_view::npos) return {};
    return trailing_ascii_word(trim_white_space(before.substr(0, dot), false));
}

// A receiver the document does not bind offers the dotted builtins under
// it (`Promise.` offers all).
void member_candidates(const DocumentAnalysis& analysis, const std::string& receiver, std::string_view prefix,
                       CompletionCandidates& out) {
    const TypeCheckOutput& tables = analysis.type_summary;
    // Assigns through operator[], so when two groups below share a label the later group replaces
    // the earlier one: a method replaces a field of the same name, and a module's struct replaces
    // its function.
    auto put = [&](const std::string& label, CompletionKind kind, std::string detail) {
        if (starts_with(label, prefix)) out[label] = {kind, std::move(detail)};
    };
    // The order of the lookups decides what a name means: a variable of struct type comes first,
    // then a module, then the dotted builtins. A variable of another type does not stop the search
    // and falls through to the module table.
    auto variable = tables.variables.find(receiver);
    if (variable != tables.variables.end() && variable->second.kind == Type::Kind::Struct) {
        auto info = tables.structs.find(variable->second.name);
        // The receiver is known to be a struct here, so a missing struct entry ends with no
        // candidates rather than trying modules or builtins.
        if (info == tables.structs.end()) return;
        for (const auto& [name, type] : info->second.fields) put(name, CompletionKind::Field, typed_detail(name, type));
        for (const auto& [name, signature] : info->second.methods) {
            put(name, CompletionKind::Method, signature_detail(name, signature));
        }
        return;
    }
    auto module = tables.modules.find(receiver);
    if (module == tables.modules.end()) {
        for (std::string_view member : unbound_dotted_members(analysis, receiver)) {
            if (starts_with(member, prefix)) out[std::string(member)] = {CompletionKind::Builtin, std::nullopt};
        }
        return;
    }
    // Variables, functions and structs of the module are offered in this order, each with a detail
    // built from the checker's tables.
    for (const auto& [name, type] : module->second.variables) put(name, CompletionKind::Variable, typed_detail(name, type));
    for (const auto& [name, signature] : module->second.functions) {
        put(name, CompletionKind::Function, signature_detail(name, signature));
    }
    for (const auto& [name, info] : module->second.structs) put(name, CompletionKind::Struct, struct_detail(name));
}

// Collects candidates without looking at the prefix; complete_in_document filters them afterwards.
// Names come from the declared lists, and the checker's tables add the details. The groups may
// overlap, and insert_completion_candidate settles each clash by kind, so a declared function
// replaces a builtin of the same name (2 over 1).
void general_candidates(const DocumentAnalysis& analysis, CompletionCandidates& out) {
    const TypeCheckOutput& tables = analysis.type_summary;
    const DeclaredNames& declared = analysis.declared_names;
    for (std::string_view name : builtin_function_names()) {
        insert_completion_candidate(out, std::string(name), CompletionKind::Builtin, std::nullopt);
    }
    // A declared name with no entry in the checker's table is still offered, only without a
    // detail, so completion does not depend on the checker having recorded it.
    for (const std::string& name : declared.functions) {
        auto signature = tables.functions.find(name);
        insert_completion_candidate(out, name, CompletionKind::Function,
                                    signature == tables.functions.end()
                                        ? std::nullopt
                                        : std::optional(signature_detail(name, signature->second)));
    }
    for (const std::string& name : declared.variables) {
        auto type = tables.variables.find(name);
        insert_completion_candidate(
            out, name, CompletionKind::Variable,
            type == tables.variables.end() ? std::nullopt : std::optional(typed_detail(name, type->second)));
    }
    for (const std::string& name : declared.structs) {
        insert_completion_candidate(out, name, CompletionKind::Struct, struct_detail(name));
    }
    // An import list gives names without kinds, so the kind is found by probing the functions,
    // then the structs, then the variables. A name found in none of them adds no candidate here.
    for (const std::string& name : declared.imports) {
        if (auto signature = tables.functions.find(name); signature != tables.functions.end()) {
            insert_completion_candidate(out, name, CompletionKind::Function, signature_detail(name, signature->second));
        } else if (tables.structs.count(name) != 0) {
            insert_completion_candidate(out, name, CompletionKind::Struct, struct_detail(name));
        } else if (auto type = tables.variables.find(name); type != tables.variables.end()) {
            CompletionKind kind = type->second.kind == Type::Kind::Module ? CompletionKind::Module : CompletionKind::Variable;
            insert_completion_candidate(out, name, kind, typed_detail(name, type->second));
        }
    }
    // Picks up module bindings whether or not they are in the import list. A module already
    // inserted above keeps its first detail, since equal ranks do not replace, while a name
    // inserted as a plain variable is raised to Module (3 to 4).
    for (const auto& [name, type] : tables.variables) {
        if (type.kind == Type::Kind::Module) {
            insert_completion_candidate(out, name, CompletionKind::Module, type_display(type));
        }
    }
}

}  // namespace

std::string_view completion_kind_name(CompletionKind kind) {
    switch (kind) {
        case CompletionKind::Builtin: return "builtin";
        case CompletionKind::Function: return "function";
        case CompletionKind::Variable: return "variable";
        case CompletionKind::Struct: return "struct";
        case CompletionKind::Field: return "field";
        case CompletionKind::Method: return "method";
        case CompletionKind::Module: return "module";
    }
    return "builtin";
}

// The protocol has no kind for builtins, so they share number 3 with functions.
int completion_kind_lsp_number(CompletionKind kind) {
    switch (kind) {
        case CompletionKind::Builtin: return 3;
        case CompletionKind::Function: return 3;
        case CompletionKind::Variable: return 6;
        case CompletionKind::Struct: return 22;
        case CompletionKind::Field: return 5;
        case CompletionKind::Method: return 2;
        case CompletionKind::Module: return 9;
    }
    return 3;
}

void insert_completion_candidate(CompletionCandidates& candidates, const std::string& label, CompletionKind kind,
                                 std::optional<std::string> detail) {
    // The detail is copied here and not moved, because the next line still needs it when the label
    // already exists and the new kind outranks the old one. Kind and detail are then replaced
    // together.
    auto [entry, inserted] = candidates.try_emplace(label, CompletionCandidate{kind, detail});
    if (!inserted && priority(entry->second.kind) < priority(kind)) entry->second = {kind, std::move(detail)};
}

std::vector<CompletionItem> complete_in_document(const DocumentAnalysis& analysis, uint64_t line, uint64_t column) {
    std::string_view text = *analysis.text;
    // Both views point into the analysis text. They stay empty without a usable position, and then
    // the full general list is returned.
    std::string_view prefix;
    std::string_view receiver;
    if (line != 0) {
        if (auto before = text_before_cursor(text, line, column)) {
            if (column != 0) prefix = trailing_ascii_word(*before);
            receiver = member_receiver(*before);
        }
    }
    CompletionCandidates candidates;
    if (!receiver.empty()) {
        member_candidates(analysis, std::string(receiver), prefix, candidates);
    } else {
        general_candidates(analysis, candidates);
    }
    std::vector<CompletionItem> items;
    for (auto& [label, candidate] : candidates) {
        // Needed for the general candidates, which were gathered unfiltered; the member candidates
        // have already passed the same test. The map yields labels in sorted order and without
        // duplicates, so the items need no sort.
        if (!starts_with(label, prefix)) continue;
        items.push_back({label, candidate.detail, candidate.kind});
    }
    return items;
}

std::vector<CompletionItem> complete_at_position(const std::string& text, uint64_t line, uint64_t column) {
    // The items own their strings, so they stay valid after the workspace and analysis handles are
    // released on return.
    AnalysisWorkspaceHandle workspace = make_analysis_workspace();
    DocumentAnalysisHandle analysis = analyse_source_text(text, *workspace);
    return complete_in_document(*analysis, line, column);
}

}  // namespace zorv
