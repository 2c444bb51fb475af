// Printed forms of the editor queries. The JSON forms go through the
// streaming pretty writer, whose texts keep their bytes, so none can fail.
#include "main/query_output.hpp"

#include "main/pretty_json_writer.hpp"

namespace zorv {

namespace {

// The path is copied unchanged, neither made absolute nor normalised.
std::string location(std::string_view path, uint64_t line, uint64_t column) {
    std::string out(path);
    out += ':';
    out += std::to_string(line);
    out += ':';
    out += std::to_string(column);
    return out;
}

// Takes the text by value so that a caller can move a large buffer in and have the line end added
// without a copy.
std::string line_of(std::string text) {
    text.push_back('\n');
    return text;
}

}  // namespace

// The fields are copied as they are, with no escaping of tabs or line ends.
std::string join_tab_fields(std::string_view first, std::string_view second) {
    std::string out(first);
    out += '\t';
    out += second;
    return out;
}

// Joins the first two, then adds the third to that: "a", "b", "c" become "a", tab, "b", tab, "c".
std::string join_tab_fields(std::string_view first, std::string_view second, std::string_view third) {
    return join_tab_fields(join_tab_fields(first, second), third);
}

// No items give an empty text, without even a line end.
std::string completions_text(const std::vector<CompletionItem>& items) {
    std::string out;
    for (const CompletionItem& item : items) out += line_of(join_tab_fields(item.label, completion_kind_name(item.kind)));
    return out;
}

// The writer appends to `out` by reference, so the buffer may be moved away only after the array
// is closed. No items give "[]" and a line end.
std::string completions_json(const std::vector<CompletionItem>& items) {
    std::string out;
    PrettyJsonWriter json(out);
    json.begin_array();
    for (const CompletionItem& item : items) {
        json.element();
        json.begin_object();
        json.member("label", item.label);
        json.member("kind", completion_kind_name(item.kind));
        json.end_object();
    }
    json.end_array();
    return line_of(std::move(out));
}

std::string definition_text(const std::optional<DefinitionSite>& site, std::string_view path) {
    if (!site) return "not found\n";
    return line_of(join_tab_fields(site->name, location(path, site->line, site->column)));
}

// A missing site is a bare null, not an object with empty members. The writer keeps the order of
// the calls, so moving a member call here changes the printed output.
std::string definition_json(const std::optional<DefinitionSite>& site) {
    if (!site) return "null\n";
    std::string out;
    PrettyJsonWriter json(out);
    json.begin_object();
    json.member("name", site->name);
    json.member("line", site->line);
    json.member("column", site->column);
    json.member("kind", definition_kind_name(site->kind));
    json.end_object();
    return line_of(std::move(out));
}

// The first field tells the definition from its uses; the order of the lines is that of the sites
// passed in.
std::string references_text(const std::vector<ReferenceSite>& sites, std::string_view path) {
    std::string out;
    for (const ReferenceSite& site : sites) {
        out += line_of(join_tab_fields(site.is_definition ? "definition" : "reference",
                                       location(path, site.line, site.column)));
    }
    return out;
}

std::string references_json(const std::vector<ReferenceSite>& sites) {
    std::string out;
    PrettyJsonWriter json(out);
    json.begin_array();
    for (const ReferenceSite& site : sites) {
        json.element();
        json.begin_object();
        json.member("column", site.column);
        // Written as key and value because member() has no boolean form: a bool passed to it would
        // turn into an integer and print as 1 or 0.
        json.key("is_definition");
        json.boolean(site.is_definition);
        json.member("line", site.line);
        json.end_object();
    }
    json.end_array();
    return line_of(std::move(out));
}

// The text form leaves out the kind, which only the JSON form prints.
std::string hover_text(const std::optional<HoverResult>& hover, std::string_view path) {
    if (!hover) return "not found\n";
    return line_of(join_tab_fields(hover->symbol, hover->detail, location(path, hover->line, hover->column)));
}

std::string hover_json(const std::optional<HoverResult>& hover) {
    if (!hover) return "null\n";
    std::string out;
    PrettyJsonWriter json(out);
    json.begin_object();
    json.member("column", hover->column);
    json.member("detail", hover->detail);
    json.member("kind", hover->kind);
    json.member("line", hover->line);
    json.member("symbol", hover->symbol);
    json.end_object();
    return line_of(std::move(out));
}

// The count line comes first and is written even without edits, as "renamed", a tab and "0 edits".
// Each edit then follows with its location and the old and new name.
std::string rename_text(const RenameResult& result, std::string_view path) {
    std::string out = "renamed\t" + std::to_string(result.edits.size()) + " edits\n";
    for (const RenameEdit& edit : result.edits) {
        out += line_of(join_tab_fields(location(path, edit.line, edit.column), edit.old_name + " -> " + edit.new_name));
    }
    return out;
}

std::string rename_json(const RenameResult& result) {
    std::string out;
    PrettyJsonWriter json(out);
    json.begin_object();
    json.member("edit_count", static_cast<uint64_t>(result.edits.size()));
    // The key opens the member and the array that follows is its value, so nothing else may be
    // written between the two calls.
    json.key("edits");
    json.begin_array();
    for (const RenameEdit& edit : result.edits) {
        json.element();
        json.begin_object();
        json.member("column", edit.column);
        json.member("line", edit.line);
        json.member("new_name", edit.new_name);
        json.member("old_name", edit.old_name);
        json.end_object();
    }
    json.end_array();
    // The array is closed by now, so this member belongs to the outer object. It holds the full
    // text after the rename, which the text form doesn't print.
    json.member("updated_source", result.updated_source);
    json.end_object();
    return line_of(std::move(out));
}

}  // namespace zorv
