// Writing YAML text through yaml-cpp's emitter. Texts that would read back
// as something else (123, true, null, ...) are double-quoted, and floats
// always carry a fraction or exponent, so a written document reads back as
// the values it came from.
#include <yaml-cpp/emitter.h>
#include <yaml-cpp/emittermanip.h>

#include "builtins/toml_yaml.hpp"
#include "builtins/yaml_scalar.hpp"
#include "interpreter/value_ops.hpp"
#include "lazy_libraries/yaml_library.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Whether a text must be quoted to read back as itself: it would resolve to
// another kind, or it starts like a document marker (which the emitter
// would write bare).
bool needs_quotes(std::string_view text) {
    if (resolve_plain_yaml_scalar(text).kind != YamlScalarKind::String) return true;
    return text.rfind("---", 0) == 0 || text.rfind("...", 0) == 0;
}

void emit_text(YAML::Emitter& out, const std::string& text) {
    if (needs_quotes(text)) out << YAML::DoubleQuoted;
    out << text;
}

Status<std::string> cannot_convert(const Value& value) {
    auto debug = value.debug_string();
    if (!debug) return fail(std::move(debug).error());
    return fail("Cannot convert " + debug.value() + " to YAML");
}

Status<std::string> emit_value(YAML::Emitter& out, const Value& value, size_t depth);

Status<std::string> emit_dict(YAML::Emitter& out, const Value& value, size_t depth) {
    auto entries = dict_entries(value);
    if (entries->empty()) out << YAML::Flow;
    out << YAML::BeginMap;
    for (const auto& [key, entry] : *entries) {
        out << YAML::Key;
        emit_text(out, key);
        out << YAML::Value;
        auto emitted = emit_value(out, entry, depth + 1);
        if (!emitted) return emitted;
    }
    out << YAML::EndMap;
    return Unit{};
}

// Depth first; the first value without a YAML form ends the writing.
Status<std::string> emit_value(YAML::Emitter& out, const Value& value, size_t depth) {
    if (depth > kDocumentMaxDepth) {
        return fail("YAML value exceeds maximum nesting depth of " + std::to_string(kDocumentMaxDepth));
    }
    switch (value.tag()) {
        case ValueTag::Int: out << std::to_string(value.as_int()); return Unit{};
        case ValueTag::Float: out << yaml_float_text(value.as_float()); return Unit{};
        case ValueTag::Str: emit_text(out, value.text()); return Unit{};
        case ValueTag::Secret: emit_text(out, "***"); return Unit{};
        case ValueTag::Bool: out << value.as_bool(); return Unit{};
        case ValueTag::Null: out << YAML::Null; return Unit{};
        case ValueTag::Array: {
            const auto& items = value.items();
            if (items.empty()) out << YAML::Flow;
            out << YAML::BeginSeq;
            for (const Value& item : items) {
                auto emitted = emit_value(out, item, depth + 1);
                if (!emitted) return emitted;
            }
            out << YAML::EndSeq;
            return Unit{};
        }
        default:
            if (is_dict_kind(value.tag())) return emit_dict(out, value, depth);
            return cannot_convert(value);
    }
}

}  // namespace

Result<std::string, std::string> write_yaml_text(const Value& value) {
    try {
        YAML::Emitter out;
        auto emitted = emit_value(out, value, 0);
        if (!emitted) return fail(std::move(emitted).error());
        if (!out.good()) return fail("YAML serialization error: " + out.GetLastError());
        std::string text(out.c_str(), out.size());
        text.push_back('\n');
        if (!is_valid_utf8(text)) return fail(std::string("YAML serialization error: output is not valid UTF-8"));
        return text;
    } catch (const std::exception& error) {
        return fail("YAML serialization error: " + std::string(error.what()));
    }
}

namespace {

const YamlLibrary kYamlLibrary{read_yaml_tree, read_yaml_value, write_yaml_text};

}  // namespace

}  // namespace zorv

extern "C" const void* zorv_lazy_yaml() { return &zorv::kYamlLibrary; }
