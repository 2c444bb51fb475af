# The HTTP client's transfers: libcurl, and OpenSSL for its TLS settings.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES PkgConfig::CURL)
zorv_lazy_library(http
  SOURCES src/http_client/transfer.cpp
  LIBRARIES PkgConfig::CURL OpenSSL::SSL)
