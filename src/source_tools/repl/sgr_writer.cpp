/*
 * Wraps text in terminal colour sequences when colour is enabled and passes it through unchanged
 * otherwise.
 */
#include "source_tools/repl/sgr_writer.hpp"

#include <cstdio>

#include "errors/errors.hpp"
#include "process/env.hpp"

namespace zorv::sgr {

bool colour_on() { return colour_enabled(); }

void append_painted(std::string& out, std::string_view codes, std::string_view text) {
    if (!colour_on()) {
        out.append(text);
        return;
    }
    // Codes "1;31" and text "x" give ESC, "[1;31m", "x" and then `reset`, which keeps the style
    // from running into later text.
    out.append("\x1b[");
    out.append(codes);
    out.push_back('m');
    out.append(text);
    out.append(reset);
}

std::string paint(std::string_view codes, std::string_view text) {
    std::string out;
    append_painted(out, codes, text);
    return out;
}

// Tests presence, not the value: NO_COLOR=0 counts as set.
bool no_color_set() { return env_get("NO_COLOR").has_value(); }

}  // namespace zorv::sgr

namespace zorv {

void repl_write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void repl_write_error(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace zorv
