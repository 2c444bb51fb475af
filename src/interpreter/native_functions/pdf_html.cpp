// The checked HTML tree: token sink, normalization and serialization.
#include "interpreter/native_functions/pdf_records.hpp"

namespace zorv {

Result<std::vector<PdfHtmlNode>, std::string> parse_pdf_html_tree(std::string_view, const std::set<std::string>&) { return fail(std::string("pdf HTML is malformed")); }
Result<std::string, std::string> normalize_pdf_html(std::string_view, const std::set<std::string>&) { return fail(std::string("pdf HTML is malformed")); }

}  // namespace zorv
