#pragma once
// The project documents of the output directory (index.html, docgen.md,
// docgen.json) and the resolution of that directory.
#include <optional>
#include <string>
#include <string_view>

#include "docgen/options.hpp"
#include "docgen/records.hpp"
#include "support/result.hpp"

namespace zorv {

// The head opening every generated page starts with.
inline constexpr std::string_view kDocumentHeadOpening =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">";

// The absolute output directory; creates a missing parent, not the
// directory itself, and only once the directory's own name is accepted.
Result<std::string, std::string> resolve_docgen_output_dir(std::string_view out_dir);

// The default directory, resolved through every link, must stay inside the
// project root or the working directory: a checkout may plant a link there.
Status<std::string> check_default_output_dir(const std::string& resolved, const std::string& project_root);

// Writes the files the format asks for, in their order; the first error ends it.
Status<std::string> write_project_docs(DocgenFormat format, const DocProject& project, std::string_view output_dir,
                                       bool source_links, const std::optional<std::string>& source_link_template);

std::string render_index_html(const DocProject& project, bool source_links,
                              const std::optional<std::string>& source_link_template);
std::string render_docgen_markdown(const DocProject& project, bool source_links,
                                   const std::optional<std::string>& source_link_template);
// Fails with "failed to serialize doc project: {}".
Result<std::string, std::string> render_project_json(const DocProject& project);

}  // namespace zorv
