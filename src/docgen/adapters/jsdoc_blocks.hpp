#pragma once
// The "/**" comment blocks of a text, as the JavaScript, TypeScript and PHP
// adapters read them.
#include <string_view>
#include <vector>

#include "docgen/adapter.hpp"

namespace zorv {

// Blocks in source order. Only "/**" opens one; a block never closed takes
// every later line and records its opening line as its end.
std::vector<DocCommentBlock> jsdoc_blocks(std::string_view source);

}  // namespace zorv
