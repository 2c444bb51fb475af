// The input policy: style declarations, asset collection, raw HTML limits.
#include "interpreter/native_functions/pdf_records.hpp"

namespace zorv {

bool is_allowed_pdf_style(std::string_view) { return false; }
std::vector<PdfStyleDeclaration> parse_pdf_style(std::string_view) { return {}; }
Result<PdfAssets, std::string> collect_pdf_assets(const Value&) { return fail(std::string("pdf assets must be a dictionary")); }
Status<std::string> check_pdf_raw_html(std::string_view) { return fail(std::string("pdf HTML must be 1..1048576 bytes")); }

}  // namespace zorv
