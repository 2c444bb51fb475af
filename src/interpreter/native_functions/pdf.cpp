// The PDF family's front: pdf_render_html and pdf_render_html_to_file.
#include "interpreter/native_functions/pdf.hpp"

#include "interpreter/native_functions/pdf_records.hpp"

namespace zorv {

// Flattens a dictionary argument, whichever of the two dictionary representations it has, into one
// list of key and value pairs. Values are cloned and keys copied as text, and any other kind of
// value fails with the label in the message.
Result<std::vector<std::pair<std::string, Value>>, std::string> read_dictionary_argument(const Value& value,
                                                                                          std::string_view label) {
    std::vector<std::pair<std::string, Value>> entries;
    if (value.is(ValueTag::Dict)) {
        for (const auto& entry : value.dict().entries()) entries.emplace_back(entry.key->text, entry.value.clone());
        return entries;
    }
    if (value.is(ValueTag::FixedDict)) {
        const auto& fixed = value.payload<FixedDictObject>();
        // Keys and values sit in parallel arrays, so one index has to serve both.
        for (size_t i = 0; i < fixed.entry_count(); ++i) {
            entries.emplace_back(fixed.keys->keys[i]->text, fixed.values[i].clone());
        }
        return entries;
    }
    return fail(std::string(label) + " must be a dictionary");
}

NativeOutcome call_pdf_native(NativeContext&, std::string_view name, std::span<const Value>) {
    // Any other name is answered as not handled, which is distinct from a failure.
    if (name != "pdf_render_html" && name != "pdf_render_html_to_file") return native_not_handled();
    return native_failure(std::string(name) + " is not built yet");
}

}  // namespace zorv
