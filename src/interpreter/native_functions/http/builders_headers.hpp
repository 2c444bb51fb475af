#pragma once
// Header maps of the response values that script servers return: names
// unique and compared exactly, each entry checked so a script cannot split
// a header line or smuggle a second one.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorv {

using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

// A name of HTTP token characters and a value without CR, LF or NUL.
bool is_valid_response_header(std::string_view name, std::string_view value);

// Sets name to value; an entry with exactly the same name is replaced in
// place, any other name is appended.
void set_response_header(ResponseHeaders& headers, std::string_view name, std::string_view value);

// The refusal `fn` gives for a header that fails the check above.
std::string invalid_header_message(std::string_view fn);

}  // namespace zorv
