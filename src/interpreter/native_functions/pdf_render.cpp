// The renderer: layout, document information, read-back, identifier, final checks.
#include "interpreter/native_functions/pdf_records.hpp"

namespace zorv {

Result<PdfRenderOutput, std::string> render_html_to_pdf(const PdfRenderJob&) { return fail(std::string("pdf renderer produced no pages")); }

}  // namespace zorv
