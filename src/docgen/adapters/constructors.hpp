#pragma once
// The one instance of each language adapter, for the registry.
#include "docgen/adapter.hpp"

namespace zorv {

const DocgenLanguageAdapter& zorv_adapter();
const DocgenLanguageAdapter& php_adapter();
const DocgenLanguageAdapter& python_adapter();
const DocgenLanguageAdapter& typescript_adapter();
const DocgenLanguageAdapter& javascript_adapter();
const DocgenLanguageAdapter& ruby_adapter();
const DocgenLanguageAdapter& go_adapter();
const DocgenLanguageAdapter& haskell_adapter();
const DocgenLanguageAdapter& zig_adapter();

}  // namespace zorv
