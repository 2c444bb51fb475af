# The PDF renderer: cairo, pango, fontconfig, FreeType and qpdf, with stb,
# OpenEXR and libwebp for the asset checks. Pictures are decoded through
# the images library.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES PkgConfig::PDF_RENDER PkgConfig::IMAGE_HEADERS)
zorv_lazy_library(pdf
  SOURCES src/interpreter/native_functions/pdf/pdf.cpp src/interpreter/native_functions/pdf/asset_checks.cpp
          src/interpreter/native_functions/pdf/fonts.cpp src/interpreter/native_functions/pdf/html.cpp
          src/interpreter/native_functions/pdf/ignored_styles.cpp src/interpreter/native_functions/pdf/layout.cpp
          src/interpreter/native_functions/pdf/layout_flex.cpp src/interpreter/native_functions/pdf/layout_style.cpp
          src/interpreter/native_functions/pdf/layout_tables.cpp src/interpreter/native_functions/pdf/options.cpp
          src/interpreter/native_functions/pdf/policy.cpp src/interpreter/native_functions/pdf/render.cpp
          src/interpreter/native_functions/pdf/tables.cpp src/interpreter/native_functions/pdf/thread.cpp
  LIBRARIES PkgConfig::PDF_RENDER PkgConfig::IMAGE_HEADERS PkgConfig::WEBP)
