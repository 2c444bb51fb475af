#pragma once
// How a plain YAML scalar reads (the YAML 1.2 core schema), shared by the
// reader and by the writer, which quotes any text that would not read back
// as text.
#include <cstdint>
#include <string>
#include <string_view>

namespace zorv {

enum class YamlScalarKind : uint8_t { Null, Bool, Unsigned, Negative, Float, String };

struct YamlScalar {
    YamlScalarKind kind = YamlScalarKind::String;
    bool boolean = false;
    uint64_t unsigned_value = 0;
    int64_t negative_value = 0;
    double float_value = 0;
};

// The typed reading of a plain (unquoted, untagged) scalar.
YamlScalar resolve_plain_yaml_scalar(std::string_view text);

// The text the writer uses for a float: .nan, .inf, -.inf, or the shortest
// round-trip form with a fraction or exponent.
std::string yaml_float_text(double value);

}  // namespace zorv
