# The PDF renderer: cairo, pango, fontconfig, FreeType and qpdf, with stb,
# OpenEXR and libwebp for the asset checks. Pictures are decoded through
# the images library.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES PkgConfig::PDF_RENDER PkgConfig::IMAGE_HEADERS)
zorv_lazy_library(pdf
  SOURCES src/interpreter/native_functions/pdf.cpp src/interpreter/native_functions/pdf_asset_checks.cpp
          src/interpreter/native_functions/pdf_fonts.cpp src/interpreter/native_functions/pdf_html.cpp
          src/interpreter/native_functions/pdf_layout.cpp src/interpreter/native_functions/pdf_layout_style.cpp
          src/interpreter/native_functions/pdf_layout_tables.cpp src/interpreter/native_functions/pdf_options.cpp
          src/interpreter/native_functions/pdf_policy.cpp src/interpreter/native_functions/pdf_render.cpp
          src/interpreter/native_functions/pdf_tables.cpp src/interpreter/native_functions/pdf_thread.cpp
  LIBRARIES PkgConfig::PDF_RENDER PkgConfig::IMAGE_HEADERS PkgConfig::WEBP)
