# Unicode past ASCII: ICU's properties, case mappings, UTS #46 and converters.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES PkgConfig::ICU_UC)
zorv_lazy_library(unicode
  SOURCES src/builtins/unicode_icu.cpp src/builtins/charset_icu.cpp
  LIBRARIES PkgConfig::ICU_UC)
