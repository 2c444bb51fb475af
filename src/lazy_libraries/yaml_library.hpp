#pragma once
// YAML's table: libfyaml reads documents, yaml-cpp writes them. A run that
// never parses or prints YAML loads neither.
#include <string>
#include <string_view>

#include "builtins/yaml_tree.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

struct YamlLibrary {
    Result<YamlTree, std::string> (*read_tree)(std::string_view text, bool refuse_duplicate_keys);
    Result<Value, std::string> (*read_value)(std::string_view text);
    Result<std::string, std::string> (*write_text)(const Value& value);
};

// The library's own names for the table's entries.
Result<YamlTree, std::string> read_yaml_tree(std::string_view text, bool refuse_duplicate_keys);
Result<Value, std::string> read_yaml_value(std::string_view text);
Result<std::string, std::string> write_yaml_text(const Value& value);

}  // namespace zorv

extern "C" const void* zorv_lazy_yaml() __attribute__((weak));
