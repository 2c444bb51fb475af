/*
 * Wraps pieces of output in SGR codes. Both paint and append_painted take the process-wide
 * decision of colour_enabled and end in append_painted_if, which adds the text alone when colour
 * is off.
 */
#include "errors/sgr_writer.hpp"

#include "errors/errors.hpp"
#include "process/env.hpp"

namespace zorv::sgr {

bool colour_on() { return colour_enabled(); }

void append_painted_if(std::string& out, bool colour, std::string_view codes, std::string_view text) {
    if (!colour) {
        out.append(text);
        return;
    }
    out.append("\x1b[");
    out.append(codes);
    out.push_back('m');
    out.append(text);
    // The reset ends every attribute, so text painted inside another painted text also ends the
    // outer colour.
    out.append(reset);
}

void append_painted(std::string& out, std::string_view codes, std::string_view text) {
    append_painted_if(out, colour_on(), codes, text);
}

std::string paint(std::string_view codes, std::string_view text) {
    std::string out;
    append_painted(out, codes, text);
    return out;
}

bool no_color_set() { return env_get("NO_COLOR").has_value(); }

}  // namespace zorv::sgr
