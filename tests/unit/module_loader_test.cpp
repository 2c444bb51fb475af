/*
 * Runs the module loader and the package lookup against real files in a temporary directory. Each
 * loader test writes modules into a scratch directory, makes a loader with that directory as a
 * root, and then checks the exported value or the error message, along with the loader's own cache
 * and import records. The remaining tests cover the search roots taken from environment variables
 * and the project directory found by walking upwards. The scratch directory must outlive the
 * loader calls, because its destructor deletes the files.
 */
#include "module/module_loader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "module/package_roots.hpp"

namespace zorv {
namespace {

struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/zorv-loader-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a string literal.
        path = ::mkdtemp(tmpl);
    }
    ~ScratchDir() { std::system(("rm -rf " + path).c_str()); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path + "/" + name) << text; }
};

std::shared_ptr<ModuleLoader> loader_for(const ScratchDir& dir) {
    auto loader = std::make_shared<ModuleLoader>();
    loader->add_root(dir.path);
    return loader;
}

// Returns "loaded" on success, so a module that loads by mistake appears as a readable mismatch.
std::string failure(const std::shared_ptr<ModuleLoader>& loader, std::string_view name) {
    auto r = load_module(loader, name);
    return r ? "loaded" : r.error()->message;
}

// Gives -1 when the load fails. On success it reads the first export, so the module must export at
// least one value and that one must be an int.
int64_t exported_int(const std::shared_ptr<ModuleLoader>& loader, std::string_view name) {
    auto r = load_module(loader, name);
    if (!r) return -1;
    return r->exports.front().second.as_int();
}

// Names are refused before the file system is asked.
TEST(ModuleLoader, RefusedNames) {
    ScratchDir dir;
    // The file exists under the exact refused name, so the refusal cannot come from a missing
    // file.
    dir.write("a..b.zorv", "export let v = 1");
    auto loader = loader_for(dir);
    for (std::string_view name : {"a..b", ".a", "a."}) {
        EXPECT_EQ(failure(loader, name),
                  "Unsafe module import '" + std::string(name) + "': dotted module path contains an empty segment");
    }
    // The message has two layers: the outer one quotes the import as written, the inner one the
    // path with .zorv added.
    EXPECT_EQ(failure(loader, "../x"),
              "Unsafe module import '../x': Unsafe module import '../x.zorv': parent directory traversal component "
              "is not allowed");
    EXPECT_EQ(failure(loader, "/etc/x"),
              "Unsafe module import '/etc/x': Unsafe module import '/etc/x.zorv': absolute path is not allowed");
}

// An unchanged file runs once; an edit that changes its size runs it again;
// different capabilities drop the cache.
TEST(ModuleLoader, CacheFollowsStampAndCapabilities) {
    ScratchDir dir;
    dir.write("counter.zorv", "export let n = 1");
    auto loader = loader_for(dir);
    EXPECT_EQ(exported_int(loader, "counter"), 1);
    EXPECT_EQ(loader->module_cache.size(), 1u);
    // Writing 22 instead of 2 makes the file 17 bytes long instead of 16. The change is then
    // visible in the size, even if both writes get the same modification time.
    dir.write("counter.zorv", "export let n = 22");
    EXPECT_EQ(exported_int(loader, "counter"), 22);
    CapabilityFlags same = loader->capabilities;
    // Setting equal flags must keep the cached module; the call alone is no reason to drop it.
    loader->set_capabilities(same);
    EXPECT_EQ(loader->module_cache.size(), 1u);
    loader->set_capabilities(CapabilityFlags::none_granted());
    EXPECT_TRUE(loader->module_cache.empty());
}

TEST(ModuleLoader, FailuresAreNotCached) {
    ScratchDir dir;
    // The export runs before the throw, so the module already has a value when it fails and must
    // still stay out of the cache.
    dir.write("bad.zorv", "export let n = 1\nthrow(\"broken\")");
    dir.write("lexbad.zorv", "let s = \"open");
    auto loader = loader_for(dir);
    EXPECT_EQ(failure(loader, "bad"), "Failed to evaluate module 'bad': broken");
    EXPECT_TRUE(loader->module_cache.empty());
    EXPECT_TRUE(failure(loader, "lexbad").starts_with("Failed to tokenize module 'lexbad': 1:"));
    // Both records of running imports must be empty again after a failure, whether it came from
    // evaluating or from tokenizing.
    EXPECT_TRUE(loader->import_stack.empty());
    EXPECT_TRUE(loader->loading.empty());
}

TEST(ModuleLoader, SearchRootsFromEnv) {
    ::setenv("ZORV_MODULE_PATH", "a::b", 1);
    ::setenv("ZORV_ISOLATED_IMPORTS", "true", 1);
    // The value "true" does not isolate, so the two default roots come first. The empty part
    // between the colons is kept as a root of its own.
    EXPECT_EQ(search_roots_from_env(), (std::vector<std::string>{".", "./modules", "a", "", "b"}));
    ::setenv("ZORV_ISOLATED_IMPORTS", "1", 1);
    // With "1" the defaults are gone and just the listed roots remain.
    EXPECT_EQ(search_roots_from_env(), (std::vector<std::string>{"a", "", "b"}));
    ::unsetenv("ZORV_MODULE_PATH");
    ::unsetenv("ZORV_ISOLATED_IMPORTS");
}

// The nearest directory holding either file is the project, even when its
// lock is missing and one further up would list packages.
TEST(PackageRoots, NearestProjectWins) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir.path + "/vantry_packages").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir.path + "/vantry_packages/p").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir.path + "/inner").c_str(), 0700), 0);
    // The install path is relative to the directory that holds the lock, as the expected absolute
    // path below shows.
    dir.write("vantry.lock", "[[package]]\nname = \"p\"\ninstall_path = \"vantry_packages/p\"\n");
    // An empty file is enough to make inner a project of its own.
    dir.write("inner/vantry.toml", "");
    char real[PATH_MAX];
    // The lookup returns canonical paths, so the expected ones are built from the resolved
    // directory in case the temporary path contains a link.
    ASSERT_TRUE(::realpath(dir.path.c_str(), real));
    EXPECT_EQ(installed_package_dirs(dir.path), std::vector<std::string>{std::string(real) + "/vantry_packages/p"});
    EXPECT_TRUE(installed_package_dirs(dir.path + "/inner").empty());
    EXPECT_EQ(*find_package_root(dir.path + "/inner"), std::string(real) + "/inner");
    // A single [package] table is not the [[package]] list the lookup reads, so the same entry now
    // yields nothing.
    dir.write("vantry.lock", "[package]\nname = \"p\"\ninstall_path = \"vantry_packages/p\"\n");
    EXPECT_TRUE(installed_package_dirs(dir.path).empty());
    EXPECT_TRUE(installed_package_dirs(dir.path + "/does-not-exist").empty());
}

}  // namespace
}  // namespace zorv
