// The pattern keyword: the regex natives' engine and dialect, through a
// cache that lives for one call, so each pattern compiles once per call.
#include <re2/re2.h>

#include "interpreter/native_functions/schema/dialect.hpp"

namespace zorv {

SchemaResult<CompiledRegex> compile_schema_pattern(const Value& value, SchemaValidationContext& context) {
    if (!value.is(ValueTag::Str)) return fail(SchemaError("requires 'pattern' to be a string"));
    const std::string& text = value.text();
    if (text.size() > kSchemaMaxPatternBytes) return fail(SchemaError("pattern exceeds 1024 bytes"));
    if (auto hit = context.pattern_cache.find(std::string_view(text)); hit != context.pattern_cache.end()) {
        return hit->second;
    }
    Result<CompiledRegex, std::string> compiled = compile_regex_reporting(text);
    if (!compiled) return fail("invalid pattern for 'pattern': " + compiled.error());
    // Past 32 entries a pattern is compiled again at each use.
    if (context.pattern_cache.size() < kSchemaPatternCacheSize) context.pattern_cache.emplace(text, *compiled);
    return std::move(compiled).value();
}

bool schema_pattern_matches(const CompiledRegex& pattern, std::string_view text) {
    return pattern->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

}  // namespace zorv
