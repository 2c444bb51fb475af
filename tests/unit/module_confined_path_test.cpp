/*
 * Checks the handling of relative paths that must stay under a root directory. One step cleans a
 * path as text or refuses it with a reason, others join it to a root or compare whole paths with
 * one, and the last opens a file while refusing symbolic links. The text steps need no files, so
 * only the opening test builds a temporary tree.
 */
#include "files/confined_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zorv {
namespace {

// Puts results and errors in one string, with "!" in front of errors, so one table column covers
// both.
std::string normalized(std::string_view path) {
    auto r = normalize_safe_relative_path(path, "module import");
    return r ? *r : "!" + r.error();
}

TEST(ConfinedPath, NormalizeTable) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Backslashes count as separators. Only a component that is exactly ".." is refused, so "..."
    // and "..foo" pass. A letter followed by a colon at the start of any component is a drive
    // prefix, hence "docs/a:b" fails while "1:x" and ":" pass.
    const Case cases[] = {
        {"a/./b//c/", "a/b/c"},
        {"a\\b\\c", "a/b/c"},
        {"...", "..."},
        {"..foo", "..foo"},
        {":", ":"},
        {"1:x", "1:x"},
        {"", "!Unsafe module import: empty path is not allowed"},
        {"\\etc\\passwd", "!Unsafe module import '\\etc\\passwd': absolute path is not allowed"},
        {"//", "!Unsafe module import '//': absolute path is not allowed"},
        {".", "!Unsafe module import '.': empty normalized path is not allowed"},
        {"./", "!Unsafe module import './': empty normalized path is not allowed"},
        {"a/../b", "!Unsafe module import 'a/../b': parent directory traversal component is not allowed"},
        {"C:", "!Unsafe module import 'C:': drive-prefixed path is not allowed"},
        {"docs/a:b", "!Unsafe module import 'docs/a:b': drive-prefixed path is not allowed"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalized(c.in), std::string(c.out)) << c.in;
    // The explicit length keeps the null byte in the view, which would otherwise end after "a".
    EXPECT_TRUE(normalized(std::string_view("a\0b", 3)).ends_with("': null byte is not allowed"));
}

TEST(ConfinedPath, ValidateAndBeneath) {
    // Here an empty path means the root itself, although normalizing an empty path is an error.
    EXPECT_EQ(*validate_safe_relative_path("/srv", "", "archive entry"), "/srv/");
    EXPECT_EQ(validate_safe_relative_path("/srv", "a/../b", "archive entry").error(),
              "Unsafe archive entry 'a/../b': parent directory traversal component is not allowed");
    EXPECT_TRUE(ensure_path_beneath_root("/srv/site", "/srv/site", "x").ok());
    EXPECT_TRUE(ensure_path_beneath_root("/srv/site//a/", "/srv/site", "x").ok());
    // "/srv/site" is a textual prefix of this path but not a parent directory, so the comparison
    // must respect component borders.
    EXPECT_EQ(ensure_path_beneath_root("/srv/site2/x", "/srv/site", "request path").error(),
              "Unsafe request path '/srv/site2/x': path escapes root directory '/srv/site'");
    auto missing = resolve_existing_path("/definitely/not/here", "module search path");
    EXPECT_EQ(missing.error(),
              "Failed to resolve module search path '/definitely/not/here': No such file or directory (os error 2)");
}

// A link swapped in after the path was checked is refused at open time.
TEST(ConfinedPath, OpenWithoutLinksRefusesSymlinks) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/zorv-confined-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0700), 0);
    std::ofstream(dir + "/real/m.zorv") << "x";
    std::ofstream(dir + "/outside.zorv") << "secret";
    ASSERT_EQ(::symlink("real", (dir + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/outside.zorv").c_str(), (dir + "/real/swapped.zorv").c_str()), 0);

    auto fd = open_without_links(dir + "/real/m.zorv");
    ASSERT_TRUE(fd.ok());
    EXPECT_EQ(*read_descriptor(*fd), "x");
    // A link in the middle of the path fails as "not a directory", while a link as the last
    // component gives ELOOP.
    EXPECT_EQ(open_without_links(dir + "/link/m.zorv").error(), ENOTDIR);
    EXPECT_EQ(open_without_links(dir + "/real/swapped.zorv").error(), ELOOP);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace zorv
