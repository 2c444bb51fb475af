// The project documents of the output directory: one HTML page, an optional
// Markdown file and the project as JSON, each rendered whole before it is
// written.
#include "docgen/project_outputs.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

#include "docgen/output_file.hpp"
#include "docgen/source_links.hpp"
#include "support/html_escape.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// "path:line", the path as text, as both the page and the Markdown show it.
std::string location_text(const DocSymbol& symbol) {
    return lossy_utf8_text(symbol.source_path) + ":" + std::to_string(symbol.line);
}

// Goes into the page raw inside a style element. Its class names must match those written by
// append_symbol_section and append_index_html.
constexpr std::string_view kStylesheet =
    ":root{--bg:#f8fafc;--card:#ffffff;--ink:#102a43;--muted:#627d98;--line:#d9e2ec;--accent:#0f766e;}"
    "*{box-sizing:border-box}"
    "body{margin:0;background:linear-gradient(160deg,#f8fafc,#eef2ff);font-family:Charter,Georgia,serif;"
    "color:var(--ink)}"
    "main{max-width:1100px;margin:0 auto;padding:2rem 1rem 4rem}"
    "header{background:var(--card);border:1px solid var(--line);padding:1rem 1.25rem;border-radius:14px;"
    "box-shadow:0 8px 25px rgba(15,23,42,.06)}"
    "h1{margin:.1rem 0 .2rem;font-size:1.8rem}"
    "p.meta{margin:.2rem 0;color:var(--muted)}"
    "section.symbol{margin-top:1rem;background:var(--card);border:1px solid var(--line);"
    "border-left:6px solid var(--accent);padding:1rem 1.1rem;border-radius:10px}"
    ".sig{font-family:ui-monospace,SFMono-Regular,Menlo,monospace;font-size:.88rem;background:#f1f5f9;"
    "padding:.35rem .5rem;border-radius:6px;display:inline-block}"
    ".placeholder{color:#9f1239;font-style:italic}"
    ".lang-tag{display:inline-block;margin-right:.35rem;background:#e0f2fe;color:#075985;padding:.15rem .45rem;"
    "border-radius:999px;font-size:.74rem}"
    ".filters{margin-top:.75rem;display:flex;flex-wrap:wrap;gap:.6rem}"
    ".filters label{font-size:.85rem;color:var(--muted)}";

// Shows the elements whose data-lang equals the value of a checked box and hides the others, so
// with no box checked the symbol sections all disappear. The filter labels carry no data-lang and
// stay visible. The function name is repeated in the onchange attribute written by
// append_index_html.
constexpr std::string_view kFilterScript =
    "function filterLang(){const checked=[...document.querySelectorAll('.lang-filter:checked')].map(e=>e.value);"
    "document.querySelectorAll('[data-lang]').forEach(e=>{e.style.display=checked.includes(e.dataset.lang)?"
    "'block':'none';});}";

// Fixed markup, appended without escaping. It stands in for the doc lines of a symbol whose docs
// are marked as a placeholder, and only in the HTML page.
constexpr std::string_view kPlaceholderParagraph =
    "<p class=\"placeholder\">Documentation needed. This symbol was discovered from the source code, but no "
    "human-authored documentation was found.</p>";

// Appends the pieces in order; each is project data to escape.
void append_escaped(std::string& out, std::initializer_list<std::string_view> markup_and_text) {
    // Position alone decides the treatment: even pieces go out raw, odd ones escaped. In {"<h2>",
    // name, "</h2>"} only the name is escaped. Two data pieces side by side would leave the second
    // one raw, so markup must stand between them, even if it is empty.
    bool is_text = false;
    for (std::string_view piece : markup_and_text) {
        if (is_text) append_escaped_html(out, piece);
        else out += piece;
        is_text = !is_text;
    }
}

// One symbol's section of the page, appended in place: the page of a large
// project holds hundreds of thousands of them.
void append_symbol_section(std::string& out, const DocSymbol& symbol, const std::optional<std::string>& link_template) {
    // The language is written twice: as the data-lang value the filter script compares with the
    // checkbox values, and as the visible tag.
    append_escaped(out, {"<section class=\"symbol\" data-lang=\"", symbol.language, "\"><div class=\"lang-tag\">",
                         symbol.language, "</div><h2>", symbol.qualified_name, "</h2>"});
    out += "<p><strong>Kind:</strong> ";
    // Kind and visibility names come from fixed tables, not from project data, so they are
    // appended without escaping.
    out += doc_symbol_kind_name(symbol.kind);
    out += " \u00b7 <strong>Visibility:</strong> ";
    out += doc_visibility_name(symbol.visibility);
    out += "</p>";
    // Only an absent signature drops the paragraph; one that is present but empty still gets it.
    if (symbol.signature) append_escaped(out, {"<p class=\"sig\">", *symbol.signature, "</p>"});
    std::string location = location_text(symbol);
    out += "<p><strong>Source:</strong> ";
    // Without an expanded link the location is shown as plain code. The link itself is built from
    // symbol data, so it is escaped like the other text.
    if (auto link = expand_source_link(symbol, link_template)) {
        append_escaped(out, {"<a href=\"", *link, "\"><code>", location, "</code></a></p>"});
    } else {
        append_escaped(out, {"<code>", location, "</code></p>"});
    }
    // The flag wins over the lines: a placeholder shows the fixed paragraph even when docs.lines
    // holds text. Without the flag, an empty list leaves an empty div.
    if (symbol.docs.placeholder) {
        out += kPlaceholderParagraph;
    } else {
        out += "<div>";
        for (const std::string& line : symbol.docs.lines) append_escaped(out, {"<p>", line, "</p>"});
        out += "</div>";
    }
    out += "</section>";
}

// The symbols under each source path text, each list by line and then
// name; a module lists those of its own path.
std::map<std::string, std::vector<const DocSymbol*>> symbols_by_path(const DocProject& project) {
    std::map<std::string, std::vector<const DocSymbol*>> by_path;
    // The lists hold pointers into project.symbols, so they are valid only while that vector lives
    // unchanged. The key is the converted text, so paths that convert to the same text share a
    // list, and a lookup must convert its path the same way.
    for (const DocSymbol& symbol : project.symbols) by_path[lossy_utf8_text(symbol.source_path)].push_back(&symbol);
    for (auto& [path, symbols] : by_path) {
        std::stable_sort(symbols.begin(), symbols.end(), [](const DocSymbol* a, const DocSymbol* b) {
            if (a->line != b->line) return a->line < b->line;
            return a->qualified_name < b->qualified_name;
        });
    }
    return by_path;
}

// Writes a heading, a bullet list and then the doc lines as they are. Unlike the HTML section it
// does not look at docs.placeholder.
void append_markdown_symbol(std::string& out, const DocSymbol& symbol, const std::optional<std::string>& link_template) {
    out += "### " + symbol.qualified_name + "\n\n";
    out += "- Kind: ";
    out += doc_symbol_kind_name(symbol.kind);
    out += "\n- Visibility: ";
    out += doc_visibility_name(symbol.visibility);
    out += "\n- Source: ";
    // The backquotes belong to the location, so it shows as code both as a link's text and alone.
    std::string location = "`" + location_text(symbol) + "`";
    if (auto link = expand_source_link(symbol, link_template)) {
        out += "[" + location + "](" + *link + ")\n";
    } else {
        out += location + "\n";
    }
    if (symbol.signature) out += "- Signature: `" + *symbol.signature + "`\n";
    out += "\n";
    for (const std::string& line : symbol.docs.lines) out += line + "\n";
    // This blank line parts the docs from the next heading, which would otherwise directly follow
    // the last doc line.
    out += "\n";
}

// The files of one format, in writing order.
std::vector<std::string_view> files_for_format(DocgenFormat format) {
    // The order decides what is already published when a later file fails: for Markdown, a failing
    // docgen.json leaves the new docgen.md in place and index.html unwritten. The page and the
    // JSON belong to each format.
    switch (format) {
        case DocgenFormat::Html: return {kIndexHtmlFile, kDocgenJsonFile};
        case DocgenFormat::Markdown: return {kDocgenMarkdownFile, kDocgenJsonFile, kIndexHtmlFile};
        case DocgenFormat::Json: return {kDocgenJsonFile, kIndexHtmlFile};
        case DocgenFormat::All: return {kIndexHtmlFile, kDocgenMarkdownFile, kDocgenJsonFile};
    }
    // Reached only by a value outside the enumerators; write_project_docs then writes nothing and
    // reports success.
    return {};
}

// One line, no trailing newline; every piece of project data escaped.
void append_index_html(std::string& out, TextDrain* drain, const DocProject& project, bool source_links,
                       const std::optional<std::string>& source_link_template) {
    // Settled once here, so the symbol sections share one template or its absence.
    std::optional<std::string> link_template = active_source_link_template(source_links, source_link_template);
    out += kDocumentHeadOpening;
    out += "<title>Zorv DocGen</title>";
    out += "<style>";
    out += kStylesheet;
    out += "</style><script>";
    out += kFilterScript;
    out += "</script></head><body><main><header><h1>Universal Zorv DocGen</h1>";
    out += "<p class=\"meta\">Root: <code>" + escape_html_text(lossy_utf8_text(project.root)) + "</code></p>";
    out += "<p class=\"meta\">" + std::to_string(project.symbols.size()) + " symbols across " +
           std::to_string(project.languages.size()) + " languages. " + std::to_string(project.gaps.size()) +
           " unresolved documentation gaps.</p>";
    out += "<div class=\"filters\">";
    // Boxes start checked because the sections start visible. A symbol language absent from this
    // list has no box, so its sections would be hidden at the first change of another box.
    for (const std::string& language : project.languages) {
        std::string lang = escape_html_text(language);
        out += "<label><input class=\"lang-filter\" type=\"checkbox\" value=\"" + lang +
               "\" checked onchange=\"filterLang()\"> " + lang + "</label>";
    }
    out += "</div></header>";
    for (const DocSymbol& symbol : project.symbols) {
        append_symbol_section(out, symbol, link_template);
        // Offered only after a whole section. The drain may empty `out` once it holds a chunk, so
        // nothing here may keep a position or view into it across this call. A null drain leaves
        // the whole page in `out`.
        if (drain != nullptr) drain->offer(out);
    }
    // The tail is not offered; it stays in `out` for the caller, where StreamedOutput::finish
    // writes it.
    out += "</main></body></html>";
}

// Modules in order with their own symbols; nothing escaped.
void append_docgen_markdown(std::string& out, TextDrain* drain, const DocProject& project, bool source_links,
                            const std::optional<std::string>& source_link_template) {
    std::optional<std::string> link_template = active_source_link_template(source_links, source_link_template);
    out += "# Zorv DocGen\n\n";
    out += "- Root: `" + lossy_utf8_text(project.root) + "`\n";
    out += "- Languages: ";
    for (size_t i = 0; i < project.languages.size(); ++i) {
        if (i > 0) out += ", ";
        out += project.languages[i];
    }
    out += "\n- Symbols: " + std::to_string(project.symbols.size()) + "\n";
    out += "- Gaps: " + std::to_string(project.gaps.size()) + "\n\n";
    // Grouped once before the loop, so each module needs only a lookup instead of a pass over all
    // symbols.
    std::map<std::string, std::vector<const DocSymbol*>> by_path = symbols_by_path(project);
    for (const DocModule& module : project.modules) {
        out += "## " + module.name + " (" + module.language + ")\n\n";
        auto found = by_path.find(lossy_utf8_text(module.path));
        // A module without symbols keeps its heading. Symbols whose path matches no module are
        // counted above but get no section.
        if (found == by_path.end()) continue;
        for (const DocSymbol* symbol : found->second) {
            append_markdown_symbol(out, *symbol, link_template);
            if (drain != nullptr) drain->offer(out);
        }
    }
}


}  // namespace

// The format's files, each rendered piece by piece into its temporary and
// published whole; the first failure stops.
Status<std::string> write_project_docs(DocgenFormat format, const DocProject& project, std::string_view output_dir,
                                       bool source_links, const std::optional<std::string>& source_link_template) {
    for (std::string_view file : files_for_format(format)) {
        // A fresh output per file, since one StreamedOutput holds the path, writer and first
        // failure of a single file.
        StreamedOutput output(std::string(output_dir) + "/" + std::string(file));
        std::string text;
        text.reserve(kStreamedTextReserve);
        if (file == kIndexHtmlFile) {
            append_index_html(text, &output, project, source_links, source_link_template);
        } else if (file == kDocgenMarkdownFile) {
            append_docgen_markdown(text, &output, project, source_links, source_link_template);
        } else if (auto json = append_doc_project_json(text, project, &output); !json) {
            // Returns before finish, so docgen.json is not committed, though files earlier in the
            // order stay published. With the Html format, a source path that is not UTF-8 ends
            // here after index.html is out, because the page converts such paths and the JSON
            // refuses them.
            return fail("failed to serialize doc project: " + json.error());
        }
        // Failed writes surface only here: offer returns nothing, so rendering runs on with its
        // text dropped until finish reports the first failure.
        if (auto written = output.finish(text); !written) return written;
    }
    return Unit{};
}

std::string render_index_html(const DocProject& project, bool source_links,
                              const std::optional<std::string>& source_link_template) {
    std::string out;
    // Without a drain the page is built whole in memory, by the same code that fills index.html.
    append_index_html(out, nullptr, project, source_links, source_link_template);
    return out;
}

std::string render_docgen_markdown(const DocProject& project, bool source_links,
                                   const std::optional<std::string>& source_link_template) {
    std::string out;
    // Uses the same renderer as docgen.md, so both give the same text for the same arguments.
    append_docgen_markdown(out, nullptr, project, source_links, source_link_template);
    return out;
}

// The records' own pretty form; a path that is not UTF-8 fails it.
Result<std::string, std::string> render_project_json(const DocProject& project) {
    auto json = doc_project_to_json(project);
    // The prefix matches the one in write_project_docs, so a failure reads the same whether the
    // JSON is returned or written to a file.
    if (!json) return fail("failed to serialize doc project: " + json.error());
    return std::move(json).value();
}

}  // namespace zorv
