# simdjson: the fast JSON reader and the docgen cache reader.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES simdjson::simdjson)
zorv_lazy_library(json
  SOURCES src/builtins/json_fast_read.cpp src/docgen/records_reader.cpp
  LIBRARIES simdjson::simdjson)
