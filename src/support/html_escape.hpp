#pragma once
// The one escaping of text placed into generated HTML, shared by the site
// page natives and the documentation pages.
#include <string>
#include <string_view>

namespace zorv {

// " & ' < > replaced by &quot; &amp; &#39; &lt; &gt;; every other byte kept.
std::string escape_html_text(std::string_view text);

// The same escaping appended to `out`, for pages built in one buffer.
void append_escaped_html(std::string& out, std::string_view text);

}  // namespace zorv
