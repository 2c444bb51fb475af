// The PDF natives run in the pdf library, opened on the first call of one;
// the name check stays here so other families' calls never open it.
#include "interpreter/native_functions/pdf/pdf.hpp"
#include "lazy_libraries/loader.hpp"
#include "lazy_libraries/pdf_library.hpp"

namespace zorv {

NativeOutcome call_pdf_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    if (name != "pdf_render_html" && name != "pdf_render_html_to_file") return native_not_handled();
    auto library = lazy_library<PdfLibrary>("pdf", zorv_lazy_pdf);
    if (!library) return native_failure(std::move(library).error());
    return (*library)->call_native(context, name, args);
}

}  // namespace zorv
