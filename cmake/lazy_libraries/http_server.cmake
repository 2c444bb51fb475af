# The HTTP server's network half: Asio and Beast, and OpenSSL for TLS serving.
zorv_lazy_library(http_server
  SOURCES src/http_server/library_core.cpp
  LIBRARIES OpenSSL::SSL OpenSSL::Crypto)
