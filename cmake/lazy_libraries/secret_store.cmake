# The OS credential store of agent projects: libsecret over D-Bus (and GLib).
zorv_lazy_library(secret_store
  SOURCES src/agent_project/credentials/libsecret_calls.cpp
  LIBRARIES PkgConfig::LIBSECRET)
