# Digests, ciphers, keys, passwords and TLS sessions: OpenSSL and libxcrypt.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES OpenSSL::SSL OpenSSL::Crypto PkgConfig::XCRYPT)
zorv_lazy_library(crypto
  SOURCES src/interpreter/native_functions/crypto/library_entry.cpp
          src/interpreter/native_functions/crypto/aes.cpp
          src/interpreter/native_functions/crypto/canonical.cpp
          src/interpreter/native_functions/crypto/digests.cpp
          src/interpreter/native_functions/crypto/passwords.cpp
          src/interpreter/native_functions/crypto/rsa.cpp
          src/interpreter/native_functions/crypto/shared.cpp
          src/interpreter/native_functions/crypto/stream_aead.cpp
          src/interpreter/native_functions/tls/acceptor.cpp
          src/interpreter/native_functions/tls/certificates.cpp
          src/interpreter/native_functions/tls/client.cpp
          src/interpreter/native_functions/tls/context.cpp
          src/interpreter/native_functions/tls/handshake.cpp
          src/interpreter/native_functions/tls/io.cpp
          src/interpreter/native_functions/tls/options.cpp
          src/interpreter/native_functions/tls/stream.cpp
          src/interpreter/native_functions/tls/upgrade.cpp
  LIBRARIES OpenSSL::SSL OpenSSL::Crypto PkgConfig::XCRYPT)
