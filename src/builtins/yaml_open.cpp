// parse_yaml, to_yaml and the pack manifest's reader as the program calls
// them: both YAML libraries live in the yaml library, opened on first use;
// one that cannot be loaded is the call's error.
#include "builtins/toml_yaml.hpp"
#include "builtins/yaml_tree.hpp"
#include "lazy_libraries/loader.hpp"
#include "lazy_libraries/yaml_library.hpp"

namespace zorv {

namespace {

Result<const YamlLibrary*, std::string> yaml_library() { return lazy_library<YamlLibrary>("yaml", zorv_lazy_yaml); }

}  // namespace

Result<YamlTree, std::string> parse_yaml_tree(std::string_view text, bool refuse_duplicate_keys) {
    auto library = yaml_library();
    if (!library) return fail(std::move(library).error());
    return (*library)->read_tree(text, refuse_duplicate_keys);
}

Result<Value, std::string> parse_yaml_text(std::string_view text) {
    auto library = yaml_library();
    if (!library) return fail(std::move(library).error());
    return (*library)->read_value(text);
}

Result<std::string, std::string> to_yaml_text(const Value& value) {
    auto library = yaml_library();
    if (!library) return fail(std::move(library).error());
    return (*library)->write_text(value);
}

}  // namespace zorv
