#pragma once
// The YAML reader's node arena, for readers that need each scalar as it was
// written (plain or quoted, with its tag) rather than as a value: the pack
// manifest reads `version: 1.0` as the text 1.0 and refuses a quoted "true"
// where a boolean belongs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/yaml_scalar.hpp"
#include "support/result.hpp"

namespace zorv {

enum class YamlKind : uint8_t { Scalar, Sequence, Mapping };

struct YamlNode {
    YamlKind kind = YamlKind::Scalar;
    YamlScalar scalar;                // Scalar
    std::string text;                 // Scalar of the String kind
    std::string written;              // Scalar: the text as written, unquoted
    bool plain = false;               // Scalar: written without quotes or block style
    std::string core_tag;             // a core-schema tag such as tag:yaml.org,2002:bool, else empty
    std::string tag;                  // an explicit application tag, else empty
    std::vector<uint32_t> children;   // Sequence items; Mapping keys and values in turn
    int line = 0;                     // 0-based, as the parser marks it
    int column = 0;
    uint32_t height = 0;              // containers nested in the expansion, this one included
    uint64_t expanded = 1;            // nodes in the full expansion (saturating)
    bool aliased = false;             // the target of an alias: converted once, then shared
};

struct YamlTree {
    std::vector<YamlNode> nodes;
    std::optional<uint32_t> root;  // absent for an empty stream
};

// One YAML document into the arena under the reader's depth and alias
// limits; `refuse_duplicate_keys` off leaves repeated keys to the caller.
// Errors start with "YAML parse error: ".
Result<YamlTree, std::string> parse_yaml_tree(std::string_view text, bool refuse_duplicate_keys);

}  // namespace zorv
