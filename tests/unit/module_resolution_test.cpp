/*
 * Checks how the type checker turns a module name into a file and how it loads, caches and evicts
 * the parsed result. The resolution test sets up two roots with competing files and links and
 * compares the chosen paths. The loading tests go through one helper that keeps the cache and the
 * set of loaded paths between calls, so a later step in a test depends on the earlier ones.
 * Counters and entry counts in the cache show whether a load was parsed again or shared.
 */
#include "type_checker/module_resolution.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

namespace zorv {
namespace {

struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/zorv-checker-modules-XXXXXX";
        path = ::mkdtemp(tmpl);
        char buffer[PATH_MAX];
        // The resolver answers with canonical paths. Without this step, comparisons with at()
        // would fail on a system where the temporary directory is reached through a link.
        path = ::realpath(path.c_str(), buffer);
    }
    ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        // Creates the one directory directly above the file, so a name may hold a single new level
        // such as nested/deep.zorv. If the directory is already there, mkdir fails without effect.
        std::string full = at(name);
        ::mkdir(full.substr(0, full.rfind('/')).c_str(), 0755);
        std::ofstream(full, std::ios::binary | std::ios::trunc) << text;
    }
    void link(const std::string& name, const std::string& target) const { ::symlink(target.c_str(), at(name).c_str()); }
};

// Stands in a fixed text for an empty result, so that hits and misses can share one table of
// strings.
std::string resolved(const std::vector<std::string>& roots, const std::string& name) {
    return resolve_checker_module(roots, name).value_or("(not available)");
}

TEST(CheckerModuleResolution, Order) {
    ScratchDir a, b, outside;
    a.write("lib.strings.zorv", "");
    a.write("lib/strings.zorv", "");
    a.write("both.zorv", "");
    b.write("both.zorv", "");
    b.write("only_b.zorv", "");
    b.write("nested/deep.zorv", "");
    b.write("escape.zorv", "");
    b.write("a..b.zorv", "");
    outside.write("secret.zorv", "");
    // Root a offers escape.zorv through a link to another directory, while b has a real file of
    // that name. The lookup must pass over the first and go on to the second root.
    a.link("escape.zorv", outside.at("secret.zorv"));
    // The flat candidate is a bad link here, but the nested file in the same root is good, so a
    // refused candidate must not end the search of that root.
    a.link("half.ok.zorv", outside.at("secret.zorv"));
    a.write("half/ok.zorv", "");
    a.link("inner.zorv", a.at("both.zorv"));
    a.link("alias", a.path);
    const std::vector<std::string> roots = {a.path, b.path};
    const std::pair<std::string, std::string> cases[] = {
        {"lib.strings", a.at("lib.strings.zorv")},  // the flat file wins in one root
        {"both", a.at("both.zorv")},                // the earlier root wins
        {"only_b", b.at("only_b.zorv")},
        {"nested.deep", b.at("nested/deep.zorv")},
        {"escape", b.at("escape.zorv")},            // a link leaving its root is refused
        {"half.ok", a.at("half/ok.zorv")},          // ... and the next candidate is tried
        {"inner", a.at("both.zorv")},               // a link inside its root is followed
        {"missing", "(not available)"},
        {"a..b", "(not available)"},                // empty segments
        {".a", "(not available)"},
        {"a.", "(not available)"},
        {"../x", "(not available)"},
        {"/etc/passwd", "(not available)"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(resolved(roots, name), expected) << name;
    // Without b there is no second candidate, which shows that the link itself is refused and not
    // merely ranked lower.
    EXPECT_EQ(resolved({a.path}, "escape"), "(not available)");
    // Roots that are the same directory give its canonical paths.
    EXPECT_EQ(resolved({a.at("alias"), a.path, "/nonexistent/root"}, "both"), a.at("both.zorv"));
}

// Holds the state that outlives a single load. Tests read the cache counters and the loaded set
// after several calls, so each test starts with a new object.
struct Loads {
    ScratchDir dir;
    ModuleParseCache cache;
    std::set<std::string> loaded;

    // Returns null for a module that did not load, whether it was not found or did not parse; the
    // loaded set tells the two apart.
    std::shared_ptr<const StmtList> load(const std::string& name) {
        auto r = load_checker_module({dir.path}, cache, loaded, name);
        return r ? r->program : nullptr;
    }
};

TEST(CheckerModuleLoading, HitsMissesAndReparse) {
    Loads t;
    t.dir.write("m.zorv", "export let x = 1");
    auto first = t.load("m");
    ASSERT_TRUE(first);
    // Compares pointers, not contents: the second load must return the same tree.
    EXPECT_EQ(t.load("m"), first);  // parsed once, shared
    EXPECT_EQ(t.cache.misses, 1u);
    EXPECT_EQ(t.cache.hits, 1u);
    // Two loads move the clock by three, so it does not simply count loads.
    EXPECT_EQ(t.cache.clock, 3u);

    t.dir.write("m.zorv", "export let x = (");
    EXPECT_FALSE(t.load("m"));
    t.dir.write("m.zorv", "export let x = 1\nexport let y = 2");
    auto changed = t.load("m");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->size(), 2u);
    // The first text, the broken one and the corrected one each cost a miss; the hit count plays
    // no part here.
    EXPECT_EQ(t.cache.misses, 3u);
    // The new parse takes the place of the old one under the same path.
    EXPECT_EQ(t.cache.parsed_modules.size(), 1u);
    EXPECT_EQ(t.loaded, std::set<std::string>{t.dir.at("m.zorv")});
}

// Resolved modules that do not load are still listed as loaded.
TEST(CheckerModuleLoading, UnavailableButListed) {
    Loads t;
    t.dir.write("syntax.zorv", "let = ");
    t.dir.write("lexical.zorv", "let s = \"open");
    // The byte e9 followed directly by a quote is not valid UTF-8, so this file fails before its
    // syntax matters.
    t.dir.write("latin1.zorv", "let s = \"\xe9\"");
    ::mkdir(t.dir.at("folder.zorv").c_str(), 0755);
    for (const char* name : {"syntax", "lexical", "latin1", "folder", "missing"}) EXPECT_FALSE(t.load(name)) << name;
    // The name "missing" is absent because it never resolved to a path. The folder is listed,
    // since its name resolved even though it cannot be read as a source.
    EXPECT_EQ(t.loaded, (std::set<std::string>{t.dir.at("folder.zorv"), t.dir.at("latin1.zorv"),
                                               t.dir.at("lexical.zorv"), t.dir.at("syntax.zorv")}));
    EXPECT_TRUE(t.cache.parsed_modules.empty());
}

// A held text stands in for the file, also one that does not parse.
TEST(CheckerModuleLoading, SourceTextsOverlay) {
    Loads t;
    // The file on disk does not parse, so a successful load can come from the held text alone.
    t.dir.write("doc.zorv", "let = ");
    const std::string path = t.dir.at("doc.zorv");
    t.cache.source_texts[path] = std::make_shared<const std::string>("export let a = 1");
    auto held = t.load("doc");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->size(), 1u);
    // The file stays unchanged; the new held text by itself must cause a fresh parse.
    t.cache.source_texts[path] = std::make_shared<const std::string>("export let a = 1\nexport let b = 2");
    auto edited = t.load("doc");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->size(), 2u);
    t.cache.source_texts.erase(path);
    EXPECT_FALSE(t.load("doc"));
    // Two held texts and then the file on disk were each parsed once, the last without success.
    EXPECT_EQ(t.cache.misses, 3u);
}

TEST(CheckerModuleLoading, EvictsLeastRecentlyUsedPastCapacity) {
    Loads t;
    // The loops below are built on this number, so a different capacity must stop the test here.
    ASSERT_EQ(t.cache.capacity, 128u);
    auto name = [](int i) { return "m" + std::to_string(i); };
    // Writes 129 modules, m0 to m128, one more than fits.
    for (int i = 0; i <= 128; ++i) t.dir.write(name(i) + ".zorv", "export let v = " + std::to_string(i));
    // Fills the cache exactly, with m0 as the oldest entry. Loading m0 again makes it the newest,
    // so the 129th module pushes out m1.
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(t.load(name(i)));
    ASSERT_TRUE(t.load("m0"));  // m1 is now the least recently used
    ASSERT_TRUE(t.load("m128"));
    EXPECT_EQ(t.cache.parsed_modules.size(), 128u);
    EXPECT_TRUE(t.cache.parsed_modules.contains(t.dir.at("m0.zorv")));
    EXPECT_FALSE(t.cache.parsed_modules.contains(t.dir.at("m1.zorv")));
    EXPECT_TRUE(t.cache.parsed_modules.contains(t.dir.at("m128.zorv")));
}

TEST(CheckerModuleLoading, CountersSaturate) {
    Loads t;
    t.dir.write("m.zorv", "export let x = 1");
    constexpr uint64_t top = std::numeric_limits<uint64_t>::max();
    // One more step would wrap these unsigned counters to 0. For the clock that would make the
    // newest entry look like the oldest, so it has to stay at the top value.
    t.cache.clock = t.cache.hits = t.cache.misses = top;
    ASSERT_TRUE(t.load("m"));
    ASSERT_TRUE(t.load("m"));
    EXPECT_EQ(t.cache.clock, top);
    EXPECT_EQ(t.cache.hits, top);
    EXPECT_EQ(t.cache.misses, top);
}

}  // namespace
}  // namespace zorv
