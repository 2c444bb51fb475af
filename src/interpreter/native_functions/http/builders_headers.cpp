/*
 * Checks and stores response header pairs. set_response_header stores whatever it is given, so
 * is_valid_response_header has to run first, with invalid_header_message as the refusal text.
 */
#include "interpreter/native_functions/http/builders_headers.hpp"

namespace zorv {
namespace {

bool is_token_char(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool is_valid_response_header(std::string_view name, std::string_view value) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (!is_token_char(c)) return false;
    }
    // The explicit length 3 keeps the NUL in the search set; without it the literal would end
    // there and only CR and LF be found.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void set_response_header(ResponseHeaders& headers, std::string_view name, std::string_view value) {
    for (auto& [existing, text] : headers) {
        if (existing == name) {
            text = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

std::string invalid_header_message(std::string_view fn) {
    return std::string(fn) + " requires a valid HTTP header name and value";
}

}  // namespace zorv
