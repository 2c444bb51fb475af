#include "builtins/format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

void put_int(std::string& out, int64_t n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, end);
}

// Cut toward zero, NaN as 0, saturated at the ends of the range.
int64_t truncate_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// "%d" and "%f" take numbers (and "%d" a Bool); anything else is refused.
Status<std::string> numeric_refusal(char placeholder, const Value& arg) {
    std::string message = "format() %";
    message += placeholder;
    message += " requires numeric argument, got ";
    auto status = arg.debug_text(message);
    if (!status) return status;
    return fail(std::move(message));
}

// The text of one argument under its placeholder letter.
Status<std::string> put_argument(std::string& out, char placeholder, const Value& arg) {
    switch (arg.tag()) {
        case ValueTag::Int:
            if (placeholder == 'f') {
                append_display_float(out, static_cast<double>(arg.as_int()));
            } else {
                put_int(out, arg.as_int());
            }
            return Unit{};
        case ValueTag::Float:
            if (placeholder == 'd') {
                put_int(out, truncate_to_int(arg.as_float()));
            } else {
                append_display_float(out, arg.as_float());
            }
            return Unit{};
        case ValueTag::Bool:
            if (placeholder == 'f') return numeric_refusal('f', arg);
            if (placeholder == 'd') {
                out += arg.as_bool() ? '1' : '0';
            } else {
                out += arg.as_bool() ? "true" : "false";
            }
            return Unit{};
        default: break;
    }
    if (placeholder != 's') return numeric_refusal(placeholder, arg);
    switch (arg.tag()) {
        case ValueTag::Str: out += arg.text(); return Unit{};
        case ValueTag::Null: out += "null"; return Unit{};
        case ValueTag::Array: out += "[Array]"; return Unit{};
        // A dictionary literal on the VM is a FixedDict; it is the same Dict to the script.
        case ValueTag::Dict:
        case ValueTag::FixedDict: out += "{Dict}"; return Unit{};
        default: return arg.debug_text(out);
    }
}

}  // namespace

// '%' is ASCII and never part of a multi-byte sequence, so walking bytes
// treats every character as walking scalar values would.
Result<std::string, std::string> format_template(std::string_view template_text, std::span<const Value> args) {
    std::string out;
    out.reserve(template_text.size() + 16);
    size_t next_arg = 0;
    size_t i = 0;
    while (i < template_text.size()) {
        const void* hit = std::memchr(template_text.data() + i, '%', template_text.size() - i);
        size_t percent = hit ? static_cast<const char*>(hit) - template_text.data() : template_text.size();
        out.append(template_text, i, percent - i);
        if (percent + 1 >= template_text.size()) {
            if (percent < template_text.size()) out += '%';  // a lone % at the end
            break;
        }
        char letter = template_text[percent + 1];
        if (letter == '%') {
            out += '%';
            i = percent + 2;
            continue;
        }
        if (letter != 's' && letter != 'd' && letter != 'f') {
            out += '%';  // unknown directive: the letter is copied next
            i = percent + 1;
            continue;
        }
        if (next_arg >= args.size()) {
            return fail(std::string("format() missing argument for placeholder %") + letter);
        }
        auto put = put_argument(out, letter, args[next_arg++]);
        if (!put) return fail(std::move(put).error());
        i = percent + 2;
    }
    return out;
}

Status<std::string> assertion_outcome(bool condition, std::optional<std::string_view> message) {
    if (condition) return Unit{};
    return fail(message ? std::string(*message) : std::string("Assertion failed"));
}

bool int_dict_contains_key(const IntDictMap& map, int64_t key) {
    if (map.empty()) return false;
    return map.find(key) != nullptr;
}

}  // namespace zorv
