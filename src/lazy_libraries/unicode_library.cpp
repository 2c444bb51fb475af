#include "lazy_libraries/unicode_library.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "lazy_libraries/loader.hpp"

namespace zorv {

namespace {

// Properties are asked per character: the table is kept once found.
std::atomic<const UnicodeLibrary*> opened{nullptr};

}  // namespace

Result<const UnicodeLibrary*, std::string> unicode_library() {
    if (const UnicodeLibrary* table = opened.load(std::memory_order_acquire)) return table;
    auto library = lazy_library<UnicodeLibrary>("unicode", zorv_lazy_unicode);
    if (!library) return fail(std::move(library).error());
    opened.store(*library, std::memory_order_release);
    return *library;
}

const UnicodeLibrary& required_unicode_library() {
    auto library = unicode_library();
    if (!library) {
        std::fprintf(stderr, "zorv: %s\n", library.error().c_str());
        std::fflush(nullptr);
        std::_Exit(70);
    }
    return **library;
}

}  // namespace zorv
