#pragma once
// When typed lines form a whole input: the editor keeps a multi-line input
// open until then, and the session keeps its own buffer by the same rule.
#include <string_view>

namespace zorv {

// Blank text is complete; a trailing backslash continues the line; else
// every bracket outside strings and comments must be closed, and no string
// left open. A stray closer keeps the input incomplete.
bool is_input_complete(std::string_view text);

}  // namespace zorv
