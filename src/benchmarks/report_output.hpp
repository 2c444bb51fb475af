#pragma once
// Where the bench and profile reports go: through the stdio buffer the
// scripts' own printing uses, so a pipe sees both in the order written.
#include <string_view>

namespace zorv {

void write_report(std::string_view text);
// On standard error, after what standard output holds so far.
void write_report_error(std::string_view text);

}  // namespace zorv
