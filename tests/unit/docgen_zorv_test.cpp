// Parser-assisted Zorv extraction places each declaration by prefix tests
// from a forward cursor, so names that begin other names land early; source
// links refuse paths that are not clean and relative.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docgen/adapters/zorv_parser_assisted.hpp"
#include "docgen/source_links.hpp"

namespace zorv {
namespace {

struct Placement {
    const char* source;
    std::vector<std::string> expected;  // "qualified_name@line", in order
};

std::vector<std::string> placements(const char* source) {
    std::vector<std::string> out;
    for (const DocSymbol& symbol : extract_parser_assisted(source, "/p/a.zorv")) {
        out.push_back(symbol.qualified_name + "@" + std::to_string(symbol.line));
    }
    return out;
}

TEST(DocgenZorvParserAssisted, NameClashesPlaceDeclarationsOnEarlierLines) {
    const std::vector<Placement> cases = {
        {"func get_area(x) {\n}\nfunc area(y) {\n}\n", {"get_area@1", "area@1"}},
        {"struct PointList {\n}\nstruct Point {\n}\n", {"PointList@1", "Point@1"}},
        {"const MAX_SIZE = 10\nconst MAX = 1\n", {"MAX_SIZE@1", "MAX@1"}},
        {"const A = 1\n\nfunc norm (self) {\n}\n", {"A@1", "norm@1"}},
        {"func norm (self) {\n}\n", {"norm@1"}},
        {"\nenum Color {\n  Red ,\n  Green\n}\n", {"Color@2", "Color::Red@2", "Color::Green@4"}},
        {"enum Color { Red, Green }\n", {"Color@1", "Color::Red@1", "Color::Green@1"}},
        {"struct S {\n  func b() {\n  }\n}\nfunc b() {\n}\n", {"S@1", "S::b@2", "b@2"}},
    };
    for (const Placement& c : cases) {
        EXPECT_EQ(placements(c.source), c.expected) << c.source;
    }
}

// Paths the run never produces but a cached or hand-made symbol may carry.
TEST(DocgenSourceLinks, OnlyCleanRelativePathsGetLinks) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"src/./util.zorv", "t/src/util.zorv#7"},
        {"./src//a.zorv/", "t/src/a.zorv#7"},
        {std::string("bad\xff.zorv"), "t/bad%EF%BF%BD.zorv#7"},
        {"/abs/a.zorv", std::nullopt},
        {"src/../a.zorv", std::nullopt},
        {"", std::nullopt},
        {"./.", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        DocSymbol symbol;
        symbol.source_path = path;
        symbol.line = 7;
        EXPECT_EQ(expand_source_link(symbol, std::string("t/{path}#{line}")), expected) << path;
    }
    DocSymbol symbol;
    symbol.source_path = "a.zorv";
    EXPECT_EQ(expand_source_link(symbol, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zorv
