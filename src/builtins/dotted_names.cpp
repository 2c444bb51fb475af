// The dotted builtin names, split once from the registry's list.
#include "builtins/dotted_names.hpp"

#include "builtins/registry.hpp"

namespace zorv {

namespace {

// Three views into one BUILTIN_NAMES entry, with no text copied, so results handed to callers
// depend on that list's storage and not on this table.
struct DottedName {
    std::string_view head;
    std::string_view member;
    std::string_view full;
};

// Built once per process; thread-safe initialisation of a local static.
const std::vector<DottedName>& dotted_names() {
    static const std::vector<DottedName> names = [] {
        std::vector<DottedName> out;
        for (std::string_view name : BUILTIN_NAMES) {
            // The first dot splits: "Promise.all" gives head "Promise" and member "all", and a
            // further dot would stay in the member. Names without a dot are left out.
            size_t dot = name.find('.');
            if (dot == std::string_view::npos) continue;
            out.push_back({name.substr(0, dot), name.substr(dot + 1), name});
        }
        return out;
    }();
    return names;
}

}  // namespace

std::optional<std::string_view> dotted_builtin_name(std::string_view head, std::string_view member) {
    for (const DottedName& name : dotted_names()) {
        if (name.head == head && name.member == member) return name.full;
    }
    return std::nullopt;
}

// Scans the whole table; an unknown head yields an empty list, not an error.
std::vector<std::string_view> dotted_builtin_members(std::string_view head) {
    std::vector<std::string_view> out;
    for (const DottedName& name : dotted_names()) {
        if (name.head == head) out.push_back(name.member);
    }
    return out;
}

}  // namespace zorv
