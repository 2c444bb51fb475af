#include "source_tools/formatter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Formatting a formatted text changes nothing, for every case source of the
// end-to-end suite (run in-process: a process per file is far too slow).
// Whether formatted cases still behave the same is the corpus driver's job.
TEST(Formatter, SecondRunChangesNoCaseSource) {
    const std::filesystem::path cases = std::filesystem::path(__FILE__).parent_path().parent_path() / "cli";
    ASSERT_TRUE(std::filesystem::is_directory(cases)) << cases;
    const FormatOptions options;
    size_t checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cases)) {
        if (entry.path().extension() != ".zorv" || !entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        if (!is_valid_utf8(text.str())) continue;  // the command refuses such files
        const std::string once = format_source(text.str(), options);
        EXPECT_EQ(format_source(once, options), once) << entry.path();
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace zorv
