# YAML documents: libfyaml reads them, yaml-cpp writes them.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES yaml-cpp PkgConfig::FYAML)
zorv_lazy_library(yaml
  SOURCES src/builtins/yaml_read.cpp src/builtins/yaml_write.cpp
  LIBRARIES yaml-cpp PkgConfig::FYAML)
