#pragma once
// What the renderer thread shows beyond run_pdf_renderer_thread: the render
// function its threads call, replaceable so tests can stand in for the
// renderer, and the number of render slots held.
#include <cstdint>

#include "interpreter/native_functions/pdf/records.hpp"

namespace zorv {

inline constexpr uint32_t kPdfRenderConcurrencyLimit = 4;

using PdfRenderFunction = Result<PdfRenderOutput, std::string> (*)(const PdfRenderJob& job);

// Installs the function later renders call (render_html_to_pdf at start)
// and answers the one it replaces.
PdfRenderFunction set_pdf_render_function(PdfRenderFunction render);

// Renders whose thread has not yet ended, abandoned ones included.
uint32_t pdf_renders_in_flight();

}  // namespace zorv
