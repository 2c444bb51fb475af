// The adapter registry: the nine adapters in registry order and the two
// lookup maps built from it, each made once on first use.
#include <algorithm>

#include "docgen/adapter.hpp"
#include "docgen/adapters/constructors.hpp"
#include "support/ascii_case.hpp"

namespace zorv {

namespace {

using AdapterMap = std::map<std::string, AdapterConstructor, std::less<>>;

// The registration repeats what the adapter itself answers.
AdapterRegistration registration_of(AdapterConstructor constructor) {
    const DocgenLanguageAdapter& adapter = constructor();
    AdapterRegistration entry;
    entry.name = std::string(adapter.name());
    for (std::string_view extension : adapter.extensions()) entry.extensions.emplace_back(extension);
    entry.constructor = constructor;
    entry.capabilities = adapter.capabilities();
    return entry;
}

}  // namespace

// Statics initialise under the language's once-only guard.
const std::vector<AdapterRegistration>& adapter_registry() {
    static const std::vector<AdapterRegistration> registry = [] {
        std::vector<AdapterRegistration> entries;
        for (AdapterConstructor c : {zorv_adapter, php_adapter, python_adapter, typescript_adapter, javascript_adapter,
                                     ruby_adapter, go_adapter, haskell_adapter, zig_adapter}) {
            entries.push_back(registration_of(c));
        }
        return entries;
    }();
    return registry;
}

const AdapterMap& adapters_by_name() {
    static const AdapterMap by_name = [] {
        AdapterMap map;
        for (const auto& entry : adapter_registry()) map.emplace(ascii_lower_text(entry.name), entry.constructor);
        return map;
    }();
    return by_name;
}

const AdapterMap& adapters_by_extension() {
    static const AdapterMap by_extension = [] {
        AdapterMap map;
        for (const auto& entry : adapter_registry()) {
            for (const auto& extension : entry.extensions) map.emplace(ascii_lower_text(extension), entry.constructor);
        }
        return map;
    }();
    return by_extension;
}

// Only the letters A to Z fold, so no Unicode name ever matches.
const DocgenLanguageAdapter* adapter_for_language(std::string_view name) {
    const auto& map = adapters_by_name();
    auto found = map.find(ascii_lower_text(name));
    return found == map.end() ? nullptr : &found->second();
}

const DocgenLanguageAdapter* adapter_for_extension(std::string_view extension) {
    const auto& map = adapters_by_extension();
    auto found = map.find(ascii_lower_text(extension));
    return found == map.end() ? nullptr : &found->second();
}

}  // namespace zorv
