// libFuzzer target for the URL parser: any input parses or fails without
// a fault, and a parsed URL's serialisation parses back to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/whatwg_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)zorv::parse_url_host(input, true);
    (void)zorv::parse_url_host(input, false);
    auto url = zorv::parse_whatwg_url(input);
    if (!url) return 0;
    std::string href = url->href();
    auto again = zorv::parse_whatwg_url(href);
    if (!again || again->href() != href) std::abort();
    return 0;
}
