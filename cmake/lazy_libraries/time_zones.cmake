# Time-zone rules: the calendar library's tz database.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES date::date-tz)
zorv_lazy_library(time_zones
  SOURCES src/builtins/time_zones.cpp
  LIBRARIES date::date-tz)
