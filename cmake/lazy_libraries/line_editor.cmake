# The REPL's editing on a terminal: libedit.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES PkgConfig::LIBEDIT)
zorv_lazy_library(line_editor
  SOURCES src/source_tools/repl/terminal_editor.cpp
  LIBRARIES PkgConfig::LIBEDIT)
