/*
 * Sends REPL text to the standard streams by length, so embedded null bytes pass through
 * unchanged.
 */
#include "source_tools/repl/repl_output.hpp"

#include <cstdio>

namespace zorv {

void repl_write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void repl_write_error(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace zorv
