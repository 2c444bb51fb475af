#include <unordered_map>

#include "builtins.hpp"

namespace zorv {

namespace {

using FactsMap = std::unordered_map<std::string_view, BuiltinFacts>;

// One entry per name a script can call, with the alias resolved and the
// canonical name's capabilities and signature looked up in advance, so the
// call path pays a single lookup.
const FactsMap& facts_map() {
    static const FactsMap* map = [] {
        auto* out = new FactsMap();
        out->reserve(kBuiltinNameCount + 1);
        auto add = [out](std::string_view name) {
            std::string_view canonical = canonical_builtin_name(name);
            out->emplace(name, BuiltinFacts{canonical, builtin_required_capabilities(canonical),
                                            builtin_signature_view(canonical)});
        };
        for (std::string_view name : BUILTIN_NAMES) add(name);
        add("collect");
        return out;
    }();
    return *map;
}

}  // namespace

const BuiltinFacts* builtin_facts(std::string_view name) {
    const FactsMap& map = facts_map();
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace zorv
