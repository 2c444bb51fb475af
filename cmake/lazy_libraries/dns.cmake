# DNS lookups: libunbound.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES ${UNBOUND_LIBRARY})
zorv_lazy_library(dns
  SOURCES src/interpreter/native_functions/dns/resolver.cpp
  LIBRARIES ${UNBOUND_LIBRARY})
