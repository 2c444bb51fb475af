// The collection family's dispatch: names the string family answers for texts
// are declined here, integer keys of text-keyed dictionaries become their
// decimal text, and each name goes to the group file that owns it.
#include "interpreter/native_functions/collections/collections.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "builtins/range_zip.hpp"
#include "interpreter/native_functions/collections/internal.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {

namespace collections {

NativeOutcome count_failure(std::string_view name, size_t expected, size_t got) {
    return native_failure(std::string(name) + " expects " + std::to_string(expected) +
                          (expected == 1 ? " argument, got " : " arguments, got ") + std::to_string(got));
}

NativeOutcome collection_arity_error(std::string_view name, size_t expected, size_t got) {
    return native_failure(std::string(name) + " expects " + std::to_string(expected) + " arguments, got " +
                          std::to_string(got));
}

std::optional<int64_t> integer_argument(const Value& value) {
    if (value.is(ValueTag::Int)) return value.as_int();
    if (value.is(ValueTag::Float)) return saturating_truncate(value.as_float());
    return std::nullopt;
}

Value new_array(std::vector<Value> items) { return value_array(std::move(items)); }

}  // namespace collections

namespace {

using collections::CollectionNative;

// One hash lookup per name over the natives of every group file.
CollectionNative look_up_native(std::string_view name) {
    static const std::unordered_map<std::string_view, CollectionNative> table = [] {
        std::unordered_map<std::string_view, CollectionNative> all;
        for (auto group : {collections::array_natives(), collections::higher_order_natives(),
                           collections::sorting_natives(), collections::dict_natives(),
                           collections::set_queue_stack_natives()}) {
            for (const collections::NamedNative& entry : group) all.emplace(entry.name, entry.native);
        }
        return all;
    }();
    auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

// A name's last answers, by the address of its text: a route's name lives
// as long as the builtin table, so a hot name comes back at one address.
// The text is kept and compared too, so a reused address cannot mislead.
struct RecentNative {
    const char* at = nullptr;
    uint8_t size = 0;
    char text[23] = {};
    CollectionNative native = nullptr;
};

CollectionNative find_native(std::string_view name) {
    thread_local std::array<RecentNative, 16> recent;
    RecentNative& entry = recent[(reinterpret_cast<uintptr_t>(name.data()) >> 3) % recent.size()];
    if (entry.at == name.data() && entry.size == name.size() && std::memcmp(entry.text, name.data(), name.size()) == 0) {
        return entry.native;
    }
    CollectionNative native = look_up_native(name);
    if (name.size() <= sizeof entry.text) {
        entry.at = name.data();
        entry.size = static_cast<uint8_t>(name.size());
        std::memcpy(entry.text, name.data(), name.size());
        entry.native = native;
    }
    return native;
}

// Names another family answers for these arguments.
bool declined_for_arguments(std::string_view name, std::span<const Value> args) {
    if (name == "len") return !args.empty() && args[0].is(ValueTag::Str);
    if (name == "contains") return args.size() < 2 || !args[0].is(ValueTag::Array);
    if (name == "index_of") {
        if (args.size() < 2) return true;
        return !args[0].is(ValueTag::Array) && !(args[0].is(ValueTag::Bytes) && args[1].is(ValueTag::Bytes));
    }
    return false;
}

// The key lookups of text-keyed dictionaries take an Int key as its text.
bool takes_text_key(std::string_view name, std::span<const Value> args) {
    if (args.size() < 2 || !args[1].is(ValueTag::Int)) return false;
    if (!args[0].is(ValueTag::Dict) && !args[0].is(ValueTag::FixedDict)) return false;
    return name == "get" || name == "remove" || name == "has_key" || name == "get_default";
}

}  // namespace

namespace {

// A found native with the family's rules for its arguments.
NativeOutcome call_found(CollectionNative native, NativeContext& context, std::string_view name,
                         std::span<const Value> args) {
    if (declined_for_arguments(name, args)) return native_not_handled();
    if (takes_text_key(name, args)) {
        std::vector<Value> converted(args.begin(), args.end());
        converted[1] = value_string_from_owned(std::to_string(args[1].as_int()));
        return native(context, name, converted);
    }
    return native(context, name, args);
}

// The names whose arguments the family looks at before their native.
constexpr std::string_view kRuledNames[] = {"len", "contains", "index_of", "get", "remove", "has_key", "get_default"};

template <size_t i>
NativeOutcome ruled_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    static const CollectionNative native = look_up_native(kRuledNames[i]);
    return call_found(native, context, name, args);
}

template <size_t... i>
constexpr std::array<NativeHandler, sizeof...(i)> ruled_handlers(std::index_sequence<i...>) {
    return {ruled_native<i>...};
}

constexpr auto kRuledHandlers = ruled_handlers(std::make_index_sequence<std::size(kRuledNames)>());

// Whether the higher-order group owns the name: its natives call back
// into the runtime.
bool calls_back(std::string_view name) {
    for (const collections::NamedNative& entry : collections::higher_order_natives()) {
        if (entry.name == name) return true;
    }
    return false;
}

}  // namespace

NativeOutcome call_collection_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    CollectionNative native = find_native(name);
    if (!native) return native_not_handled();
    return call_found(native, context, name, args);
}

NativeHandler collection_native_handler(std::string_view name) {
    CollectionNative native = look_up_native(name);
    if (!native || calls_back(name)) return nullptr;
    for (size_t i = 0; i < std::size(kRuledNames); ++i) {
        if (kRuledNames[i] == name) return kRuledHandlers[i];
    }
    // A native without rules has the handler's own shape.
    return native;
}

}  // namespace zorv
