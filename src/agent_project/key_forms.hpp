#pragma once
// The forms an API key takes in what the agent tooling shows: a child may
// print it raw, inside JSON (ours or its own), or in a URL, and a record
// serialised before redaction holds it escaped. Every form is masked.
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// The key itself first, then its distinct JSON-escaped forms (short escapes
// and \uXXXX, either hex case, non-ASCII kept or escaped, and short escapes
// applied twice) and its percent-encoded forms (either hex case, with or
// without the marks !*'() kept, a space as %20 or '+').
std::vector<std::string> shown_key_forms(std::string_view key);

}  // namespace zorv
