/*
 * Sorts a native name into one part of the core family and passes the call to the function for
 * that part. Both entry points rely on core_part: call_core_native classifies and runs the call at
 * once, while core_native_handler returns a function pointer that can be kept. Formatting and
 * debug output are done here; type tests, conversions and assertions go to functions of their own.
 * Those functions treat an unexpected name as their last case, so core_part must admit only names
 * they know.
 */
#include "interpreter/native_functions/core/core.hpp"

#include <mutex>

#include "builtins/debug.hpp"
#include "builtins/format.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/io/io.hpp"

namespace zorv {

namespace {

// None stands for a name outside the family. A new part needs a case in call_core_native, and one
// in core_native_handler if it is to have a handler, since the default there answers null.
enum class CorePart : uint8_t { None, Type, Conversion, Assertion, Format, Debug };

// The chain offers nearly every call to this family, so foreign names are
// turned away on their first letter and length before any comparison.
CorePart core_part(std::string_view name) {
    // "type" is the shortest name of the family. The test also keeps name[0] from being read on an
    // empty name; a shorter new name would need a lower limit.
    if (name.size() < 4) return CorePart::None;
    switch (name[0]) {
        case 'a':
            if (name == "assert" || name == "assert_equal" || name == "assert_true" || name == "assert_false" ||
                name == "assert_contains") {
                return CorePart::Assertion;
            }
            break;
        case 'b':
            if (name == "bytes") return CorePart::Conversion;
            break;
        case 'd':
            if (name == "debug") return CorePart::Debug;
            break;
        case 'f':
            if (name == "format") return CorePart::Format;
            break;
        case 'i':
            // The prefix test spares other names starting with "i" the ten comparisons that
            // follow.
            if (name.starts_with("is_") &&
                (name == "is_int" || name == "is_float" || name == "is_string" || name == "is_bool" ||
                 name == "is_null" || name == "is_array" || name == "is_dict" || name == "is_secret" ||
                 name == "is_function" || name == "is_truthy")) {
                return CorePart::Type;
            }
            break;
        case 'p':
            if (name == "parse_int" || name == "parse_float") return CorePart::Conversion;
            break;
        case 'r':
            if (name == "reveal") return CorePart::Conversion;
            break;
        case 's':
            if (name == "secret") return CorePart::Conversion;
            break;
        case 't':
            if (name == "type") return CorePart::Type;
            if (name == "to_int" || name == "to_float" || name == "to_string" || name == "to_bool") {
                return CorePart::Conversion;
            }
            break;
        default: break;
    }
    return CorePart::None;
}

NativeOutcome format_native(std::span<const Value> args) {
    if (args.empty()) return native_failure("format() requires at least 1 argument (template)");
    if (!args[0].is(ValueTag::Str)) return native_failure("format() first argument must be a string");
    // The template is left out of the values; a call with the template alone passes an empty span.
    auto text = format_template(args[0].text(), args.subspan(1));
    if (!text) return native_failure(std::move(text).error());
    return value_string_from_owned(std::move(text).value());
}

// One "[DEBUG] ..." line through the script's output writer.
NativeOutcome debug_native(NativeContext& context, std::span<const Value> args) {
    std::string line = "[DEBUG] ";
    // The separator goes between values only. With no arguments the line is just the "[DEBUG] "
    // prefix.
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        append_value_debug(line, args[i]);
    }
    // Captured output replaces standard output; the line does not go to both.
    if (const CapturedOutputHandle& captured = context.captured_output) {
        // One lock covers the text and its newline, so lines from calls sharing the buffer cannot
        // mix. The line was built beforehand, which keeps the lock short.
        std::lock_guard lock(captured->mutex);
        captured->text.append(line);
        captured->text.push_back('\n');
        return Value::null();
    }
    auto written = write_standard_output_line(line);
    if (!written) return native_failure(std::move(written).error());
    return Value::null();
}

}  // namespace

namespace {

// Fits a two-argument part to the handler signature by dropping the context. The name is still
// passed on, because the part selects by it on each call.
template <NativeOutcome (*part)(std::string_view, std::span<const Value>)>
NativeOutcome core_part_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    return part(name, args);
}

}  // namespace

NativeHandler core_native_handler(std::string_view name) {
    switch (core_part(name)) {
        case CorePart::Type: return core_part_native<call_core_type_native>;
        case CorePart::Conversion:
            // The four to_ conversions get a handler bound to one function, which skips the name
            // comparisons at call time.
            if (NativeHandler one = core_conversion_handler(name)) return one;
            return core_part_native<call_core_conversion_native>;
        // Null covers assertions, `format` and `debug` as well as foreign names, so it does not
        // tell whether call_core_native would claim the name.
        default: return nullptr;
    }
}

NativeOutcome call_core_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    switch (core_part(name)) {
        case CorePart::None: return native_not_handled();
        case CorePart::Type: return call_core_type_native(name, args);
        case CorePart::Conversion: return call_core_conversion_native(name, args);
        case CorePart::Assertion: return call_core_assertion_native(name, args);
        case CorePart::Format: return format_native(args);
        case CorePart::Debug: return debug_native(context, args);
    }
    // Each enumerator has returned above; this gives the function a result for any other value.
    return native_not_handled();
}

}  // namespace zorv
