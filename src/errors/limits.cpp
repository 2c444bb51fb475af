// The closing line of a cut list of errors.
#include "errors/limits.hpp"

namespace zorv {

std::string unlisted_errors_text(uint64_t count) {
    return "... and " + std::to_string(count) + (count == 1 ? " more error" : " more errors") + " not shown";
}

}  // namespace zorv
