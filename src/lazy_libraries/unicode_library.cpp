#include "lazy_libraries/unicode_library.hpp"

#include "lazy_libraries/loader.hpp"

namespace zorv {

namespace {

// Properties are asked per character: the table is kept once found.
std::atomic<const UnicodeLibrary*> opened{nullptr};

}  // namespace

Result<const UnicodeLibrary*, std::string> unicode_library() {
    return cached_lazy_library(opened, "unicode", zorv_lazy_unicode);
}

const UnicodeLibrary& required_unicode_library() {
    auto library = unicode_library();
    if (!library) exit_without_library(library.error());
    return **library;
}

}  // namespace zorv
