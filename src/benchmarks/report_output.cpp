/*
 * Writes finished report texts unchanged through stdio, to standard output or, for errors,
 * standard error.
 */
#include "benchmarks/report_output.hpp"

#include <cstdio>

namespace zorv {

void write_report(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_report_error(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace zorv
