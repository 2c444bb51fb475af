/*
 * Ignores its text and hands the sink one end-of-file token.
 */
#include "html_tokenizer.hpp"

namespace zorv {

void tokenize_html(std::string_view, HtmlTokenSink& sink) {
    HtmlToken end;
    end.kind = HtmlToken::Kind::EndOfFile;
    sink.take(end);
}

}  // namespace zorv
