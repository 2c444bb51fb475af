#include "interpreter/native_functions/mod.hpp"
#include "interpreter/native_functions/native_route.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "builtins/registry.hpp"
#include "interpreter/iterators.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/native_functions/collections/collections.hpp"
#include "interpreter/native_functions/compression/compression.hpp"
#include "interpreter/native_functions/core/core.hpp"
#include "interpreter/native_functions/crypto/crypto.hpp"
#include "interpreter/native_functions/database/database.hpp"
#include "interpreter/native_functions/dns/dns.hpp"
#include "interpreter/native_functions/encoding/encoding.hpp"
#include "interpreter/native_functions/family_routes.hpp"
#include "interpreter/native_functions/filesystem/filesystem.hpp"
#include "interpreter/native_functions/http/http.hpp"
#include "interpreter/native_functions/io/io.hpp"
#include "interpreter/native_functions/math.hpp"
#include "interpreter/native_functions/net/net.hpp"
#include "interpreter/native_functions/pdf/pdf.hpp"
#include "interpreter/native_functions/platform.hpp"
#include "interpreter/native_functions/schema/schema.hpp"
#include "interpreter/native_functions/shared_state.hpp"
#include "interpreter/native_functions/strings/strings.hpp"
#include "interpreter/native_functions/system/system.hpp"
#include "interpreter/native_functions/tls/tls.hpp"
#include "interpreter/native_functions/token/token.hpp"
#include "interpreter/native_functions/vectors.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"
#include "interpreter/native_functions/web_data/xml.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// `__vm_for_iterable` builds its counting array in memory; beyond this many
// elements (1 GiB of values) it refuses instead of exhausting memory.
constexpr int64_t kMaxIterableCount = int64_t{1} << 26;

// Every family in the order a call offers it the name: async, io and math
// first, then vector, token, string, collection, compression, core,
// filesystem, http, encoding, platform, pdf, web data, xml, schema, crypto,
// system, shared state, database, dns, tls, net. A family that is not built
// yet is absent, so its names end as unknown natives rather than with a
// made-up result.
constexpr std::array<NativeHandler, 24> kFamilies{
    call_async_native,    call_io_native,           call_math_native,
    call_vector_native,   call_token_native,        call_string_native,     call_collection_native,
    call_compression_native, call_core_native,      call_filesystem_native, call_http_native,
    call_encoding_native, call_platform_native,     call_pdf_native,        call_web_data_native,
    call_xml_native,      call_schema_native,       call_crypto_native,     call_system_native,
    call_shared_state_native, call_database_native, call_dns_native,        call_tls_native,
    call_net_native,
};

// Offers the call to each family in turn, but `skip`; the answering
// family's position with its answer.
std::optional<std::pair<size_t, Value>> offer_to_families(NativeContext& context, std::string_view name,
                                                          std::span<const Value> args, size_t skip) {
    for (size_t family = 0; family < kFamilies.size(); ++family) {
        if (family == skip) continue;
        if (NativeOutcome outcome = kFamilies[family](context, name, args)) {
            return std::pair<size_t, Value>(family, std::move(*outcome));
        }
    }
    return std::nullopt;
}

// The handler for the name alone of a family whose handlers never call
// back into a runtime; null for the other families.
NativeHandler leaf_handler(size_t family, std::string_view name) {
    NativeHandler chain = kFamilies[family];
    if (chain == call_math_native) return math_native_handler(name);
    if (chain == call_string_native) return string_native_handler(name);
    if (chain == call_collection_native) return collection_native_handler(name);
    if (chain == call_core_native) return core_native_handler(name);
    return nullptr;
}

// Notes in the route the family that answered a call of the shape, and
// that family's handler for the name alone where it has one.
void keep_family(NativeRoute& route, uint32_t shape, size_t family) {
    route.shape = shape;
    route.family = static_cast<uint8_t>(family);
    route.direct = leaf_handler(family, route.canonical);
}

// A name with facts goes first to the family that answered its last call
// of the same shape (the route's own memory, else the shared table); it
// walks the families only when none is remembered or that family declines.
std::optional<Value> call_family(NativeContext& context, NativeRoute& route, std::span<const Value> args) {
    const BuiltinFacts* facts = route.facts;
    size_t skip = kFamilies.size();
    uint32_t shape = 0;
    if (facts) {
        shape = native_call_shape(args);
        if (route.family != NativeRoute::kNoFamily && route.shape == shape) {
            NativeHandler handler = route.direct ? route.direct : kFamilies[route.family];
            if (NativeOutcome outcome = handler(context, route.canonical, args)) return std::move(*outcome);
            skip = route.family;
        } else if (std::optional<size_t> family = remembered_family(facts->index, shape)) {
            if (NativeOutcome outcome = kFamilies[*family](context, route.canonical, args)) {
                keep_family(route, shape, *family);
                return std::move(*outcome);
            }
            skip = *family;
        }
    }
    auto answered = offer_to_families(context, route.canonical, args, skip);
    if (!answered) return std::nullopt;
    if (facts) {
        remember_family(facts->index, shape, answered->first);
        keep_family(route, shape, answered->first);
    }
    return std::move(answered->second);
}

// The arity refusal for a structural builtin's own signature, if any.
std::optional<Value> refused_count(std::string_view name, size_t count) {
    auto signature = builtin_signature_view(name);
    if (!signature || signature->accepts(count)) return std::nullopt;
    return value_error(signature->arity_error(count));
}

Value structural_dict(const std::vector<Value>& args) {
    if (auto refused = refused_count("dict", args.size())) return std::move(*refused);
    return Value::new_dict(DictMap{});
}

// An ErrorObject carrying the argument's text, or its debug form.
Value structural_error(const std::vector<Value>& args) {
    if (auto refused = refused_count("error", args.size())) return std::move(*refused);
    const Value& arg = args[0];
    std::string message;
    if (arg.is(ValueTag::Str)) {
        message = arg.text();
    } else {
        auto debug = arg.debug_string();
        if (!debug) return value_error(std::move(debug).error());
        message = std::move(debug).value();
    }
    return value_error_object(std::move(message), {}, std::nullopt, std::nullopt);
}

Value structural_collect(std::vector<Value>& args) {
    if (auto refused = refused_count("collect", args.size())) return std::move(*refused);
    if (args[0].is(ValueTag::Array)) return std::move(args[0]);
    if (args[0].is(ValueTag::Iterator)) {
        // Draining calls back into the runtime for map and filter steps.
        return value_error("collect() of an iterator needs the interpreter's iterator collection");
    }
    return value_error("collect() expects an iterator or array");
}

Value counting_array(int64_t count) {
    if (count <= 0) return value_array({});
    if (count > kMaxIterableCount) {
        return value_error("__vm_for_iterable count " + std::to_string(count) + " exceeds the largest iterable count " +
                           std::to_string(kMaxIterableCount));
    }
    std::vector<Value> items;
    items.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) items.push_back(Value::from_int(i));
    return value_array(std::move(items));
}

// One string per Unicode scalar value; the text is valid UTF-8 already.
Value character_array(const std::string& text) {
    std::vector<Value> items;
    items.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence_length(text, i);
        if (length == 0) length = 1;
        items.push_back(value_string_from_str(std::string_view(text).substr(i, length)));
        i += length;
    }
    return value_array(std::move(items));
}

// The keys of a dictionary held by integer, as the text keys a `for` loop
// walks everywhere: entry order for the hashed kind, slot order for dense ones.
Value int_key_texts(const Value& dict) {
    std::vector<Value> keys;
    auto add = [&keys](int64_t key) { keys.push_back(value_string_from_owned(std::to_string(key))); };
    switch (dict.tag()) {
        case ValueTag::IntDict:
            for (const auto& entry : dict.payload<IntDictObject>().map.entries()) add(entry.key);
            break;
        case ValueTag::DenseIntDict:
            for (size_t i = 0; i < dict.items().size(); ++i) add(static_cast<int64_t>(i));
            break;
        case ValueTag::DenseIntDictInt:
            for (size_t i = 0; i < dict.payload<DenseIntObject>().slots.size(); ++i) add(static_cast<int64_t>(i));
            break;
        default:
            for (size_t i = 0; i < dict.payload<DenseIntFullObject>().slots.size(); ++i) add(static_cast<int64_t>(i));
            break;
    }
    return value_array(std::move(keys));
}

// What a `for` loop of the virtual machine walks for a value.
Value structural_for_iterable(std::vector<Value>& args) {
    if (args.size() != 1) {
        return value_error("__vm_for_iterable expects 1 argument, got " + std::to_string(args.size()));
    }
    Value& arg = args[0];
    switch (arg.tag()) {
        case ValueTag::Int: return counting_array(arg.as_int());
        case ValueTag::Float: {
            double f = std::trunc(arg.as_float());
            if (std::isnan(f) || f <= 0) return value_array({});
            if (f >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
                return counting_array(std::numeric_limits<int64_t>::max());
            }
            return counting_array(static_cast<int64_t>(f));
        }
        case ValueTag::Str: return character_array(arg.text());
        case ValueTag::Array: return std::move(arg);
        case ValueTag::Dict: {
            // Sized first: a loop over a big dictionary pays no growth
            // check per key.
            const DictMap& map = arg.dict();
            std::vector<Value> keys(map.size());
            Value* key = keys.data();
            for (const auto& entry : map) *key++ = Value::from_object(ValueTag::Str, entry.key);
            return value_array(std::move(keys));
        }
        case ValueTag::FixedDict: {
            const auto& fixed = arg.payload<FixedDictObject>();
            std::vector<Value> keys;
            keys.reserve(fixed.keys->keys.size());
            for (const StrRef& key : fixed.keys->keys) keys.push_back(Value::from_object(ValueTag::Str, key));
            return value_array(std::move(keys));
        }
        case ValueTag::IntDict:
        case ValueTag::DenseIntDict:
        case ValueTag::DenseIntDictInt:
        case ValueTag::DenseIntDictIntFull: return int_key_texts(arg);
        default: return std::move(arg);
    }
}

// Step 1: builtins answered by their name as written, before aliases and
// the gate. Nothing when the name is not one of them.
std::optional<Value> call_structural(std::string_view name, std::vector<Value>& args) {
    switch (name.size()) {
        case 4:
            if (name == "dict") return structural_dict(args);
            break;
        case 5:
            if (name == "array") return value_array(std::move(args));
            if (name == "error") return structural_error(args);
            break;
        case 7:
            if (name == "collect") return structural_collect(args);
            break;
        case 17:
            if (name == "__vm_for_iterable") return structural_for_iterable(args);
            break;
        default: break;
    }
    return std::nullopt;
}

// The names step 1 answers (keep in step with call_structural).
bool is_structural(std::string_view name) {
    return name == "dict" || name == "array" || name == "error" || name == "collect" || name == "__vm_for_iterable";
}

std::string unknown_native(std::string_view name) { return "Unknown native function: " + std::string(name); }

}  // namespace

std::optional<NativeRoute> resolve_native_route(std::string_view name) {
    if (is_structural(name)) return std::nullopt;
    NativeRoute route;
    route.name = name;
    route.canonical = name;
    route.facts = builtin_facts(name);
    if (route.facts) route.canonical = route.facts->canonical;
    return route;
}

Value call_routed_native(NativeContext& context, NativeRoute& route, std::span<const Value> args) {
    if (const BuiltinFacts* facts = route.facts) {
        for (Capability capability : facts->capabilities) {
            if (!context.capabilities.granted(capability)) {
                return value_error(capability_denied_message(capability, route.canonical));
            }
        }
        if (facts->signature && !facts->signature->accepts(args.size())) {
            return value_error(facts->signature->arity_error(args.size()));
        }
    }
    if (std::optional<Value> answer = call_family(context, route, args)) return std::move(*answer);
    return value_error(unknown_native(route.name));
}

Value call_native(NativeContext& context, std::string_view name, std::vector<Value> args) {
    if (auto structural = call_structural(name, args)) return std::move(*structural);
    std::optional<NativeRoute> route = resolve_native_route(name);
    return call_routed_native(context, *route, args);
}

Value call_native(Interpreter& interpreter, std::string_view name, std::vector<Value> args) {
    // Draining an iterator calls back into the interpreter for its steps.
    if (name == "collect" && args.size() == 1 && args[0].is(ValueTag::Iterator)) {
        return collect_iterator(interpreter, std::move(args[0]));
    }
    NativeContext context{interpreter.capabilities, interpreter.captured_output, &interpreter};
    return call_native(context, name, std::move(args));
}

}  // namespace zorv
