// Parser-assisted Zorv extraction places each declaration by prefix tests
// from a forward cursor, so names that begin other names land early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docgen/adapters/zorv_parser_assisted.hpp"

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

}  // namespace
}  // namespace zorv
