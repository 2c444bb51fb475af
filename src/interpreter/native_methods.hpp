#pragma once
// The method names that a call `x.name(args)` answers with the builtin of
// that name, the receiver passed first, when the receiver has no member of
// its own by that name (a struct's field or method, a module's export, a
// dictionary's entry). The compiler and both runtimes share the list.
#include <array>
#include <string_view>

namespace zorv {

inline bool is_native_method_name(std::string_view name) noexcept {
    static constexpr std::array<std::string_view, 10> names{"map",    "zip",    "take",    "skip",    "chunk",
                                                            "filter", "reduce", "collect", "flatten", "enumerate"};
    for (auto n : names) {
        if (n == name) return true;
    }
    return false;
}

// Of those, the names that build or consume a lazy iterator instead (as
// methods only); called with another number of arguments they are no
// method.
inline bool is_iterator_method_name(std::string_view name) noexcept {
    return name == "map" || name == "filter" || name == "take" || name == "collect";
}

}  // namespace zorv
