// What a module exports: the names its top-level export statements declare.
#include <algorithm>

#include "module/module_loader.hpp"

namespace zorv {

// Gathers the names that export statements declare, and packs exported values into a struct value.
// exported_names passes each top-level export to declared_names, which picks names by statement
// kind and sends let patterns on to pattern_names. Names are appended in source order, and only
// exported_names drops repeats. build_module_namespace works separately, on name and value pairs
// that are already evaluated.
void pattern_names(const Pattern& pattern, std::vector<std::string>& out) {
    switch (pattern.kind) {
        case Pattern::Kind::Identifier: out.push_back(pattern.name); return;
        case Pattern::Kind::Array:
            for (const Pattern& element : pattern.elements) pattern_names(element, out);
            if (pattern.rest) out.push_back(*pattern.rest);
            return;
        case Pattern::Kind::Dict:
            out.insert(out.end(), pattern.keys.begin(), pattern.keys.end());
            if (pattern.rest) out.push_back(*pattern.rest);
            return;
        case Pattern::Kind::Ignore: return;
    }
}

// Peels nested export wrappers first, then tries the statement kinds one after another; a kind
// without a branch here adds nothing.
void declared_names(const Stmt& stmt_ref, std::vector<std::string>& out) {
    const Stmt* stmt = &stmt_ref;
    while (const auto* exported = stmt->get_if<st::Export>()) stmt = &*exported->stmt;
    if (const auto* let = stmt->get_if<st::Let>()) return pattern_names(let->pattern, out);
    if (const auto* constant = stmt->get_if<st::Const>()) return out.push_back(constant->name);
    if (const auto* assign = stmt->get_if<st::Assign>()) {
        if (const auto* id = assign->target.get_if<ex::Identifier>()) out.push_back(id->name);
        return;
    }
    if (const auto* func = stmt->get_if<st::FuncDef>()) return out.push_back(func->name);
    if (const auto* enumeration = stmt->get_if<st::EnumDef>()) {
        // Variants are exported one by one under joined names: an enum Color with Red and Green
        // adds "Color::Red" and "Color::Green", but not "Color" itself.
        for (const std::string& variant : enumeration->variants) out.push_back(enumeration->name + "::" + variant);
        return;
    }
    if (const auto* expr = stmt->get_if<st::ExprStmt>()) {
        if (const auto* id = expr->expr.get_if<ex::Identifier>()) out.push_back(id->name);
        return;
    }
    if (const auto* block = stmt->get_if<st::Block>()) {
        // The recursion unwraps exports inside the block as well, so inner statements count
        // whether or not they carry their own export.
        for (const Stmt& inner : block->body) declared_names(inner, out);
        return;
    }
    if (const auto* def = stmt->get_if<st::StructDef>()) out.push_back(def->name);
}

std::vector<std::string> exported_names(const StmtList& statements) {
    std::vector<std::string> names;
    for (const Stmt& stmt : statements) {
        if (!stmt.is<st::Export>()) continue;
        std::vector<std::string> declared;
        declared_names(stmt, declared);
        for (std::string& name : declared) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    }
    return names;
}

std::string_view last_path_segment(std::string_view path) {
    // "a.b.c" gives "c" and "a." gives an empty view. The result points into the caller's text,
    // which must outlive it.
    size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

Value build_module_namespace(std::string_view path, const ModuleExports& exports) {
    DictMap fields;
    for (const auto& [name, value] : exports) {
        bool callable = value.is(ValueTag::Function) || value.is(ValueTag::AsyncFunction) ||
                        value.is(ValueTag::GeneratorDef);
        if (!callable) {
            dict_insert(fields, name, value);
            continue;
        }
        // A callable is rebuilt with the receiver in front, so parameters (a, b) become
        // (__module_receiver, a, b); tag, body and closure carry over.
        const FunctionObject& fn = value.payload<FunctionObject>();
        std::vector<std::string> params;
        params.reserve(fn.params.size() + 1);
        params.emplace_back("__module_receiver");
        params.insert(params.end(), fn.params.begin(), fn.params.end());
        dict_insert(fields, name, value_function(value.tag(), std::move(params), fn.body, fn.closure));
    }
    return value_struct("__module_namespace_" + std::string(path), std::move(fields));
}

}  // namespace zorv
