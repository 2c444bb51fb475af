// Builtins the loop completes itself when their arguments are of the common
// kinds: the same result as the native entry, read where the arguments lie,
// without its routing. Every other kind, count and refusal takes the entry,
// which words the message. `to_string` is what every string interpolation
// calls; `len` bounds most loops; the conversions, the lookups and the text
// cuts fill the inner loops of numeric, dictionary and text programs.
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "builtins/range_zip.hpp"
#include "builtins/strings.hpp"
#include "interpreter/native_functions/math.hpp"
#include "interpreter/value_display.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

// The first argument as the answer. The loop's result lands where that
// argument lies, so there is nothing to copy (a copy onto itself would
// count a reference up and down).
void answer_first(const Value* args, Value& out) {
    if (&out != args) out = args[0];
}

// `to_string` of a text, a number or a bool: digits straight into the
// text for an Int, the display form otherwise.
bool to_string_kernel(const Value* args, size_t argc, Value& out) {
    if (argc != 1) return false;
    const Value& x = args[0];
    switch (x.tag()) {
        case ValueTag::Str: answer_first(args, out); return true;
        case ValueTag::Int: {
            char digits[24];
            char* end = std::to_chars(digits, digits + sizeof digits, x.as_int()).ptr;
            out = value_string_from_str(std::string_view(digits, static_cast<size_t>(end - digits)));
            return true;
        }
        case ValueTag::Float:
        case ValueTag::Bool: {
            auto shown = value_to_display_string(x);
            if (!shown) return false;
            out = value_string_from_owned(std::move(shown).value());
            return true;
        }
        default: return false;
    }
}

// The numeric conversions of numbers and bools; texts are parsed by the
// entry.
bool to_float_kernel(const Value* args, size_t argc, Value& out) {
    if (argc != 1) return false;
    const Value& x = args[0];
    // An Int first: the loop counter turned into a Float is most calls.
    if (x.is(ValueTag::Int)) [[likely]] {
        out = Value::from_float(static_cast<double>(x.as_int()));
        return true;
    }
    switch (x.tag()) {
        case ValueTag::Int: out = Value::from_float(static_cast<double>(x.as_int())); return true;
        case ValueTag::Float: out = x; return true;
        case ValueTag::Bool: out = Value::from_float(x.as_bool() ? 1.0 : 0.0); return true;
        default: return false;
    }
}

bool to_int_kernel(const Value* args, size_t argc, Value& out) {
    if (argc != 1) return false;
    const Value& x = args[0];
    switch (x.tag()) {
        case ValueTag::Int: out = x; return true;
        case ValueTag::Float: out = Value::from_int(saturating_truncate(x.as_float())); return true;
        case ValueTag::Bool: out = Value::from_int(x.as_bool() ? 1 : 0); return true;
        default: return false;
    }
}

// An ASCII text and Int positions inside it: characters are bytes, so the
// entry's cursor walk and clamping have nothing to do, and one character is
// the shared text a text index reads too.
bool ascii_text(const Value& x) { return x.is(ValueTag::Str) && x.payload<StrObject>().is_ascii(); }

// A position as the entry reads it (a Float cut to its whole part, as
// `min` of Ints gives one), while it lies inside a text of `size` bytes;
// else -1, the entry then answering, errors and all.
int64_t position_inside(const Value& x, size_t size) {
    if (x.is(ValueTag::Int)) return x.as_int() >= 0 && static_cast<uint64_t>(x.as_int()) <= size ? x.as_int() : -1;
    if (!x.is(ValueTag::Float)) return -1;
    double at = x.as_float();
    if (!(at >= 0) || at > static_cast<double>(size)) return -1;
    return static_cast<int64_t>(at);
}

// A piece that is all of the text is the argument itself, as the entry
// answers.
bool substring_kernel(const Value* args, size_t argc, Value& out) {
    if (argc != 3 || !ascii_text(args[0])) return false;
    std::string_view text = args[0].text();
    int64_t start = position_inside(args[1], text.size()), end = position_inside(args[2], text.size());
    if (start < 0 || end < start) return false;
    if (start == 0 && static_cast<size_t>(end) == text.size()) {
        answer_first(args, out);
        return true;
    }
    if (end - start == 1) {
        out = ascii_char_text(static_cast<unsigned char>(text[static_cast<size_t>(start)]));
        return true;
    }
    out = value_string_from_str(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    // A piece of an ASCII text is ASCII: its length is known without a count.
    out.payload<StrObject>().know_char_count(static_cast<uint64_t>(end - start));
    return true;
}

// `replace` of a text that does not hold what it replaces, the common
// case of escaping: the text itself, as the entry answers.
bool replace_kernel(const Value* args, size_t argc, Value& out) {
    if (argc != 3 || !args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str) || !args[2].is(ValueTag::Str)) return false;
    std::string_view from = args[1].text();
    if (from.empty() || find_text(args[0].text(), from) != std::string_view::npos) return false;
    answer_first(args, out);
    return true;
}

// The value under a text key of a Dict or an Int key of an IntDict, the
// two kinds a program's own dictionaries take; `found` tells whether the
// key was there. The other kinds, and keys they convert, take the entry.
[[gnu::always_inline]] inline bool keyed_lookup(const Value& dict, const Value& key, const Value*& found) {
    if (dict.is(ValueTag::Dict) && key.is(ValueTag::Str)) {
        found = dict.dict().find_hashed(key.text(), key.payload<StrObject>().hash());
        if (found) note_text_entry(dict.dict(), found);
        return true;
    }
    if (dict.is(ValueTag::IntDict) && key.is(ValueTag::Int)) {
        found = dict.payload<IntDictObject>().map.find(key.as_int());
        return true;
    }
    return false;
}

bool get_default_kernel(const Value* args, size_t argc, Value& out) {
    const Value* found = nullptr;
    if (argc != 3 || !keyed_lookup(args[0], args[1], found)) return false;
    out = found ? *found : args[2];
    return true;
}

bool get_kernel(const Value* args, size_t argc, Value& out) {
    const Value* found = nullptr;
    if ((argc != 2 && argc != 3) || !keyed_lookup(args[0], args[1], found)) return false;
    out = found ? *found : argc == 3 ? args[2] : Value::null();
    return true;
}

// An Int, as the entry answers.
bool has_key_kernel(const Value* args, size_t argc, Value& out) {
    const Value* found = nullptr;
    if (argc != 2 || !keyed_lookup(args[0], args[1], found)) return false;
    out = Value::from_int(found ? 1 : 0);
    return true;
}

template <ValueTag tag>
bool is_kind_kernel(const Value* args, size_t argc, Value& out) {
    if (argc != 1) return false;
    out = Value::from_bool(args[0].is(tag));
    return true;
}

bool is_dict_kernel(const Value* args, size_t argc, Value& out) {
    if (argc != 1) return false;
    out = Value::from_bool(is_dict_kind(args[0].tag()));
    return true;
}

struct NamedKernel {
    std::string_view name;
    NativeKernel kernel;
};

constexpr NamedKernel kKernels[] = {
    {"len", len_kernel},
    {"to_string", to_string_kernel},
    {"to_float", to_float_kernel},
    {"to_int", to_int_kernel},
    {"char_at", char_at_kernel},
    {"substring", substring_kernel},
    {"replace", replace_kernel},
    {"get_default", get_default_kernel},
    {"get", get_kernel},
    {"has_key", has_key_kernel},
    {"is_string", is_kind_kernel<ValueTag::Str>},
    {"is_int", is_kind_kernel<ValueTag::Int>},
    {"is_float", is_kind_kernel<ValueTag::Float>},
    {"is_bool", is_kind_kernel<ValueTag::Bool>},
    {"is_null", is_kind_kernel<ValueTag::Null>},
    {"is_array", is_kind_kernel<ValueTag::Array>},
    {"is_dict", is_dict_kernel},
};

}  // namespace

// `len` of a text (in characters), a list kind or a dictionary; the
// queue, bytes and refusals take the entry.
bool len_kernel(const Value* args, size_t argc, Value& out) {
    if (argc != 1) return false;
    const Value& x = args[0];
    switch (x.tag()) {
        case ValueTag::Str: out = Value::from_int(static_cast<int64_t>(x.payload<StrObject>().char_count())); return true;
        case ValueTag::Array:
        case ValueTag::Set:
        case ValueTag::Stack: out = Value::from_int(static_cast<int64_t>(x.items().size())); return true;
        default:
            if (!is_dict_kind(x.tag())) return false;
            out = Value::from_int(static_cast<int64_t>(dict_kind_length(x)));
            return true;
    }
}

bool char_at_kernel(const Value* args, size_t argc, Value& out) {
    if (argc != 2 || !ascii_text(args[0]) || !args[1].is(ValueTag::Int)) return false;
    std::string_view text = args[0].text();
    int64_t at = args[1].as_int();
    if (at < 0 || static_cast<uint64_t>(at) >= text.size()) return false;
    out = ascii_char_text(static_cast<unsigned char>(text[static_cast<size_t>(at)]));
    return true;
}

namespace {

// The maths kernels whose answer for Floats is the function itself; sqrt
// refuses a negative argument with a message (log, refusing more, keeps
// its kernel).
struct FloatFunction {
    std::string_view name;
    double (*one)(double);
    double (*two)(double, double);
};

const FloatFunction kFloatFunctions[] = {
    {"sqrt", [](double v) { return std::sqrt(v); }, nullptr},
    {"abs", [](double v) { return std::fabs(v); }, nullptr},
    {"floor", [](double v) { return std::floor(v); }, nullptr},
    {"ceil", [](double v) { return std::ceil(v); }, nullptr},
    {"round", [](double v) { return std::round(v); }, nullptr},
    {"sin", [](double v) { return std::sin(v); }, nullptr},
    {"cos", [](double v) { return std::cos(v); }, nullptr},
    {"tan", [](double v) { return std::tan(v); }, nullptr},
    {"exp", [](double v) { return std::exp(v); }, nullptr},
    {"pow", nullptr, [](double x, double y) { return std::pow(x, y); }},
};

}  // namespace

void choose_kernel_step(KernelSite& site) {
    site.step = KernelSite::Step::None;
    if (site.kernel == to_float_kernel) {
        site.step = KernelSite::Step::IntToFloat;
        return;
    }
    // In the order of KernelSite::bits.
    constexpr std::string_view kBitwise[] = {"bit_and", "bit_or", "bit_xor", "bit_shl", "bit_shr"};
    for (uint8_t i = 0; i < std::size(kBitwise); ++i) {
        if (site.kernel != pure_math_kernel(kBitwise[i])) continue;
        site.step = KernelSite::Step::TwoInts;
        site.bits = i;
        return;
    }
    for (const FloatFunction& f : kFloatFunctions) {
        if (site.kernel != pure_math_kernel(f.name)) continue;
        site.step = f.one ? KernelSite::Step::OneFloat : KernelSite::Step::TwoFloats;
        site.lowest = f.name == "sqrt" ? 0.0 : -std::numeric_limits<double>::infinity();
        site.one = f.one;
        site.two = f.two;
        return;
    }
}

NativeKernel native_kernel(std::string_view canonical) {
    if (PureMathKernel math = pure_math_kernel(canonical)) return math;
    for (const NamedKernel& entry : kKernels) {
        if (entry.name == canonical) return entry.kernel;
    }
    return nullptr;
}

}  // namespace zorv
