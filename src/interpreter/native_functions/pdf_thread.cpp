// The renderer thread: slots, deadline, panic guard.
#include "interpreter/native_functions/pdf_records.hpp"

namespace zorv {

Result<PdfRenderOutput, std::string> run_pdf_renderer_thread(PdfRenderJob) { return fail(std::string("pdf renderer is not built yet")); }

}  // namespace zorv
