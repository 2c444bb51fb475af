// Project documentation outputs (bodies still to come).
#include "docgen/project_outputs.hpp"

namespace zorv {

Status<std::string> write_project_docs(DocgenFormat, const DocProject&, std::string_view, bool,
                                       const std::optional<std::string>&) {
    return Unit{};
}

std::string render_index_html(const DocProject&, bool, const std::optional<std::string>&) { return {}; }

std::string render_docgen_markdown(const DocProject&, bool, const std::optional<std::string>&) { return {}; }

Result<std::string, std::string> render_project_json(const DocProject& project) { return doc_project_to_json(project); }

}  // namespace zorv
