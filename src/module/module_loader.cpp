// Module resolution and loading.
#include "module/module_loader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/confined_path.hpp"
#include "interpreter/environment.hpp"
#include "interpreter/mod.hpp"
#include "module/module_candidates.hpp"
#include "module/package_roots.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Resolves an import name to a file, runs it in an interpreter of its own and returns the exported
// values. load_module drives this: it finds the file, rejects cycles, tries the cache, calls
// run_module and caches the result if the file stayed unchanged. Nested imports use the same
// ModuleLoader, so they share its stack, cache and roots. The module's frame has to be on
// import_stack while it runs, because root lookup and cycle messages read it. Failures travel back
// as ModuleError results.
ModuleError module_failure(std::string message) { return runtime_error_boxed(std::move(message)); }

// Nested imports look in their importer's root first, then the search
// roots, then the installed packages.
std::vector<std::string> roots_to_search(ModuleLoader& loader) {
    // The list may name one directory several times; find_module_file skips repeats once the paths
    // are canonical.
    std::vector<std::string> roots;
    if (!loader.import_stack.empty()) roots.push_back(loader.import_stack.back().root);
    roots.insert(roots.end(), loader.search_roots.begin(), loader.search_roots.end());
    // Looked up on first need and kept until add_root clears it, which happens for each module
    // that gets run.
    if (!loader.installed_dirs) loader.installed_dirs = package_dirs_for_bases(loader.package_bases);
    roots.insert(roots.end(), loader.installed_dirs->begin(), loader.installed_dirs->end());
    return roots;
}

std::string module_not_found(std::string_view name) {
    return "Check that '" + std::string(name) +
           "' exists as a flat <module>.zorv file or a nested src/... path under the package root, and confirm the "
           "import name matches the on-disk layout.";
}

bool has_metadata(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<ModuleKey, ModuleError> find_module_file(ModuleLoader& loader, std::string_view name,
                                                const std::vector<std::string>& candidates) {
    std::vector<std::string> searched;
    // Roots form the outer loop, so a nested candidate in an earlier root wins over a flat one in
    // a later root.
    for (const std::string& root : roots_to_search(loader)) {
        auto canonical_root = resolve_existing_path(root, "module search path");
        // A root that cannot be resolved is passed over, so a search root need not exist.
        if (!canonical_root) continue;
        if (std::find(searched.begin(), searched.end(), *canonical_root) != searched.end()) continue;
        searched.push_back(*canonical_root);
        for (const std::string& candidate : candidates) {
            // The root "/" is replaced by empty text so that the result is "/a.zorv" and not
            // "//a.zorv".
            std::string joined = (*canonical_root == "/" ? "" : *canonical_root) + "/" + candidate;
            if (!has_metadata(joined)) continue;
            char buffer[PATH_MAX];
            // From here on the candidate exists, so a failure ends the whole search instead of
            // falling through to the next root.
            if (!::realpath(joined.c_str(), buffer)) {
                return fail(module_failure("Failed to resolve module '" + std::string(name) + "' path '" +
                                           display_path(joined) + "': " + os_error_text(errno)));
            }
            std::string canonical = buffer;
            // realpath has followed the links, so a link inside the root that points elsewhere is
            // refused here although its own path lies beneath the root.
            if (!path_is_beneath(canonical, *canonical_root)) {
                return fail(module_failure(unsafe_module_import(
                    name, "resolved path '" + display_path(canonical) + "' escapes module search root '" +
                              display_path(*canonical_root) + "'")));
            }
            // The root is part of the key, so one file reached through two different roots is
            // loaded and cached separately for each.
            return ModuleKey{*canonical_root, std::move(canonical)};
        }
    }
    ModuleError error = module_failure("Module not found: " + std::string(name) + "; " + module_not_found(name));
    error->help = module_not_found(name);
    return fail(std::move(error));
}

// With frames a, b, c on the stack, from = 1 and name "b", the text is "b -> c -> b".
std::string circular_chain(const ModuleLoader& loader, size_t from, std::string_view name) {
    std::string chain;
    for (size_t i = from; i < loader.import_stack.size(); ++i) {
        chain += loader.import_stack[i].name;
        chain += " -> ";
    }
    chain += name;
    return chain;
}

// The file is opened without following links, so the file that was checked
// to lie beneath its root is the one that is read.
Result<std::string, ModuleError> read_module_text(std::string_view name, const std::string& path) {
    auto read_error = [&](std::string detail) {
        return module_failure("Failed to read module '" + std::string(name) + "': " + std::move(detail));
    };
    auto fd = open_without_links(path);
    if (!fd) return fail(read_error(os_error_text(fd.error())));
    auto text = read_descriptor(*fd);
    if (!text) return fail(read_error(os_error_text(text.error())));
    // Checked before tokenizing, so the lexer is handed only text that passed as UTF-8.
    if (!is_valid_utf8(*text)) return fail(read_error("stream did not contain valid UTF-8"));
    return std::move(*text);
}

Result<StmtList, ModuleError> parse_module(std::string_view name, const std::string& source,
                                          const std::string& path_text) {
    LexResult lexed = tokenize(source, path_text);
    // Lexer errors end the import before the parser runs, and of several errors only the first is
    // reported, as line:column.
    if (!lexed.errors.empty()) {
        const LexError& e = lexed.errors.front();
        return fail(module_failure("Failed to tokenize module '" + std::string(name) + "': " +
                                   std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message));
    }
    ParserState parser = ParserState::make(std::move(lexed.tokens));
    parser.record_spans = false;
    ParsedProgram parsed = parse_program(parser);
    if (!parsed.errors.empty()) {
        const SyntaxError& e = parsed.errors.front();
        return fail(module_failure("Failed to parse module '" + std::string(name) + "': " + std::to_string(e.line) +
                                   ":" + std::to_string(e.column) + ": " + e.message));
    }
    return std::move(parsed.statements);
}

// Gives exported code the module's environment without changing the original value. Functions and
// struct definitions are rebuilt, with methods handled by the recursive call; other values are
// returned as they are.
Value bind_to_module_env(const Value& value, const Ref<ClosureCell>& module_env) {
    // A generator function too: its steps run in the module's scope.
    if (value.is(ValueTag::Function) || value.is(ValueTag::AsyncFunction) || value.is(ValueTag::GeneratorDef)) {
        const FunctionObject& fn = value.payload<FunctionObject>();
        // A function that already captured a scope keeps it; only those with an empty closure take
        // the module environment.
        if (fn.closure) return value;
        return value_function(value.tag(), fn.params, fn.body, module_env);
    }
    if (value.is(ValueTag::StructDef)) {
        const StructDefObject& def = value.payload<StructDefObject>();
        DictMap methods;
        for (const auto& entry : def.methods) dict_insert(methods, entry.key->text, bind_to_module_env(entry.value, module_env));
        return value_struct_def(def.name, def.field_names, std::move(methods));
    }
    return value;
}

// A struct's methods hold the module's scope as it stood at their
// declaration; without it they are bound to the module environment like
// its functions, and see the module's globals as they stand once it ran.
Value with_unbound_methods(const Value& definition) {
    const StructDefObject& def = definition.payload<StructDefObject>();
    DictMap methods;
    for (const auto& entry : def.methods) {
        const Value& method = entry.value;
        bool plain = method.is(ValueTag::Function) || method.is(ValueTag::AsyncFunction) ||
                     method.is(ValueTag::GeneratorDef);
        if (!plain) {
            dict_insert(methods, entry.key->text, method);
            continue;
        }
        const FunctionObject& fn = method.payload<FunctionObject>();
        // The empty closure is what bind_to_module_env tests for, so this is the step that lets it
        // attach the module environment later.
        dict_insert(methods, entry.key->text, value_function(method.tag(), fn.params, fn.body, {}));
    }
    return value_struct_def(def.name, def.field_names, std::move(methods));
}

// The module's top-level bindings that its exported functions can reach,
// directly or through the top-level functions they call. A call of an
// exported function copies this environment in and out, so it holds only
// what those bodies use instead of every builtin of the module's scope.
Environment module_environment(const Environment& top_level, const std::vector<std::string>& exported) {
    // capture_closure takes statements to scan, so each exported function or struct definition is
    // represented by a made-up statement that merely mentions its name. Exported plain values are
    // not listed, since they have no body that needs bindings.
    StmtList uses;
    for (const std::string& name : exported) {
        const Value* value = top_level.find(name);
        if (value && (value->is(ValueTag::Function) || value->is(ValueTag::AsyncFunction) ||
                      value->is(ValueTag::GeneratorDef) || value->is(ValueTag::StructDef))) {
            uses.emplace_back(st::ExprStmt{Expr(ex::Identifier{name})});
        }
    }
    return capture_closure(top_level, {}, uses, std::nullopt);
}

// "/a/b.zorv" gives "/a", "/b.zorv" gives "/", and a path without a slash gives ".".
std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Steps that run with the module's frame on the import stack.
Result<LoadedModule, ModuleError> run_module(const std::shared_ptr<ModuleLoader>& loader, std::string_view name,
                                                const std::string& path) {
    std::string path_text = display_path(path);
    auto source = read_module_text(name, path);
    if (!source) return fail(std::move(source).error());
    auto statements = parse_module(name, *source, path_text);
    if (!statements) return fail(std::move(statements).error());
    // The names come from the syntax, before anything runs; whether each one has a value is
    // checked after the run.
    std::vector<std::string> names = exported_names(*statements);

    Interpreter module(loader->capabilities);
    // Must precede run_program so that the module's own imports can find files beside it. The
    // directory stays in the loader afterwards and is also searched by later imports.
    loader->add_root(directory_of(path));
    // Sharing the loader puts nested imports on the same stack and cache, which is what makes
    // cycles across modules visible.
    module.module_loader = loader;
    module.set_source(path_text, *source);
    module.run_program(*statements);
    module.module_loader.reset();

    // run_program leaves a failure in the interpreter's pending slot, so it has to be looked at
    // before any binding is used. An Error value carries the message as its text; any other
    // pending value is read as an error object.
    if (module.has_pending_error()) {
        const Value& error = *module.pending;
        std::string message = error.is(ValueTag::Error) ? error.text() : error.payload<ErrorObjectPayload>().message;
        return fail(module_failure("Failed to evaluate module '" + std::string(name) + "': " + message));
    }
    // Has to happen before module_environment copies the bindings, so that the captured
    // definitions and the ones exported below both have methods without a scope.
    for (const std::string& exported : names) {
        const Value* value = module.environment.find(exported);
        if (value && value->is(ValueTag::StructDef)) module.environment.set(exported, with_unbound_methods(*value));
    }
    Ref<EnvironmentCell> cell = Ref<EnvironmentCell>::make(module_environment(module.environment, names));
    cell->of_module = true;
    // One cell serves all exports of this run, so functions bound below share a single module
    // environment.
    Ref<ClosureCell> module_env(std::move(cell));
    LoadedModule ns{std::string(name), path_text, {}};
    for (const std::string& exported : names) {
        const Value* value = module.environment.find(exported);
        // A declared name without a binding fails the whole import instead of being left out. Enum
        // variants are looked up by their joined name, such as "Color::Red".
        if (!value) {
            return fail(module_failure("Exported symbol '" + exported + "' was not defined in module '" +
                                       std::string(name) + "'"));
        }
        ns.exports.emplace_back(exported, bind_to_module_env(*value, module_env));
    }
    return ns;
}

}  // namespace

std::vector<std::string> search_roots_from_env() {
    std::vector<std::string> roots;
    if (!isolated_imports_enabled()) {
        roots.emplace_back(".");
        roots.emplace_back("./modules");
    }
    if (const char* value = std::getenv("ZORV_MODULE_PATH")) {
        std::string_view text(value);
        size_t start = 0;
        for (;;) {
            size_t colon = text.find(':', start);
            // The loop ends only after a piece with no colon behind it, so "x:y" gives "x" and
            // "y", while "x:" gives "x" and an empty root.
            roots.emplace_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
    }
    return roots;
}

std::shared_ptr<ModuleLoader> ModuleLoader::from_env() {
    auto loader = std::make_shared<ModuleLoader>();
    loader->search_roots = search_roots_from_env();
    // The working directory is read once, here; a later change of directory does not alter this
    // base.
    loader->package_bases.push_back(current_dir_or_dot());
    return loader;
}

void ModuleLoader::add_root(std::string directory) {
    // Compared as plain text, so "." and the absolute path of the same directory can both be
    // present.
    if (std::find(search_roots.begin(), search_roots.end(), directory) == search_roots.end()) {
        search_roots.push_back(directory);
    }
    if (std::find(package_bases.begin(), package_bases.end(), directory) == package_bases.end()) {
        package_bases.push_back(std::move(directory));
    }
    // The cached list was computed from the old package_bases, so the next search has to build it
    // again.
    installed_dirs.reset();
}

void ModuleLoader::set_capabilities(const CapabilityFlags& flags) {
    if (flags == capabilities) return;
    // Cached modules were evaluated under the old flags, so keeping them would hand out results
    // from a run with other capabilities.
    module_cache.clear();
    capabilities = flags;
}

Result<ModuleStamp, ModuleError> module_stamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return fail(module_failure("Failed to read module metadata '" + display_path(path) + "': " +
                                   os_error_text(errno)));
    }
    ModuleStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    // Nanoseconds are kept so that two writes within one second can still differ even when the
    // size stays the same.
    stamp.modified = std::make_pair(static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<uint32_t>(info.st_mtim.tv_nsec));
    return stamp;
}

Result<LoadedModule, ModuleError> load_module(const std::shared_ptr<ModuleLoader>& loader, std::string_view name) {
    auto candidates = module_candidate_files(name);
    if (!candidates) return fail(module_failure(std::move(candidates).error()));
    auto found = find_module_file(*loader, name, *candidates);
    if (!found) return fail(std::move(found).error());
    ModuleKey key = std::move(*found);

    // Compares resolved files rather than requested names, so a cycle is found even if the same
    // file is imported under another spelling.
    if (auto in_progress = loader->loading.find(key); in_progress != loader->loading.end()) {
        return fail(module_failure("Circular import detected: " + circular_chain(*loader, in_progress->second, name)));
    }
    // Taken before the file is read; compared with the stamp after the run, it shows whether the
    // file changed in between.
    auto before = module_stamp(key.second);
    if (!before) return fail(std::move(before).error());
    if (auto cached = loader->module_cache.find(key); cached != loader->module_cache.end()) {
        // The entry is returned as stored, including the name under which it was first requested.
        if (cached->second.stamp == *before) return cached->second.ns;
        loader->module_cache.erase(cached);
    }

    // The size before the push is the index the new frame is about to get: with two frames on the
    // stack, 2 is stored and the frame lands at index 2.
    loader->loading.emplace(key, loader->import_stack.size());
    loader->import_stack.push_back({std::string(name), key.first, key.second});
    auto loaded = run_module(loader, name, key.second);
    // Undone before the result is examined, so a module that failed to load can be imported again
    // without being taken for a cycle.
    loader->import_stack.pop_back();
    loader->loading.erase(key);
    if (!loaded) return loaded;

    auto after = module_stamp(key.second);
    if (!after) return fail(std::move(after).error());
    // If the file changed during the run, the result still goes to the caller but is not cached,
    // so the next import runs the module again.
    if (*after == *before) loader->module_cache.insert_or_assign(key, CachedModule{*loaded, *after});
    return loaded;
}

Result<ModuleExports, ModuleError> load_module_namespace(const std::shared_ptr<ModuleLoader>& loader,
                                                         std::string_view name) {
    auto loaded = load_module(loader, name);
    if (!loaded) return fail(std::move(loaded).error());
    return std::move(loaded->exports);
}

const std::shared_ptr<ModuleLoader>& ensure_module_loader(Interpreter& interpreter) {
    if (!interpreter.module_loader) {
        interpreter.module_loader = ModuleLoader::from_env();
        // Applies only to a loader created here. A module's interpreter already got its importer's
        // loader from run_module and keeps that one's flags.
        interpreter.module_loader->set_capabilities(interpreter.capabilities);
    }
    return interpreter.module_loader;
}

}  // namespace zorv
