#pragma once
// A small, line-oriented Markdown: one block per line, pipe tables, flat
// bullet lists, three heading levels, one-line quotes and paragraphs, and
// the spans image, link, bold, italic and code. Every text is escaped
// before span markup is added, so no markup of the input passes through.
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// The HTML fragment of a whole text; the empty text for no blocks.
std::string markdown_to_html(std::string_view text);
// The HTML of one block's content: escaped, then the spans marked up.
std::string markdown_inline_to_html(std::string_view text);
// A link or image target as written, trimmed, or "#" when it is empty or
// names a scheme other than http, https or mailto.
std::string safe_markdown_url(std::string_view url);

// render_markdown(text)
NativeOutcome native_render_markdown(std::string_view, std::span<const Value> args);

}  // namespace zorv
