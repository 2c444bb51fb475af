#pragma once
// The PDF renderer's table: cairo, pango, fontconfig, FreeType, qpdf, stb
// and OpenEXR are loaded only when a script renders a document.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

struct PdfLibrary {
    // pdf_render_html or pdf_render_html_to_file; the core has checked the name.
    NativeOutcome (*call_native)(NativeContext& context, std::string_view name, std::span<const Value> args);
};

}  // namespace zorv

extern "C" const void* zorv_lazy_pdf() __attribute__((weak));
