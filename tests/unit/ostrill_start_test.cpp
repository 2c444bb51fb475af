/*
 * Writes one faulty model.json after another into a temporary project directory and expects
 * start_ostrill_run to refuse each with a fixed message and exit code 2. The same root and
 * manifest serve all rows, and the file is deleted at the end to reach the read failure.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent_project/ostrill.hpp"

namespace zorv {
namespace {

namespace fs = std::filesystem;

// The checks of the provider configuration that come before Ostrill runs;
// the project loader refuses these files first, so only a direct call
// reaches them.
TEST(OstrillStart, RefusesBlankProviderOrModel) {
    // mkdtemp writes the chosen name over the X characters, so this must be a modifiable array.
    char pattern[] = "/tmp/zorv-ostrill-start-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ProjectManifest manifest;
    manifest.name = "demo";
    manifest.runtime.provider_config = "model.json";
    struct Case {
        const char* config;
        const char* expected;
    };
    const Case cases[] = {
        {"{\"provider\": \" \\t \", \"model\": \"m\"}", "Provider configuration requires a non-empty 'provider' string. (2)"},
        {"{\"model\": \"m\"}", "Provider configuration requires a non-empty 'provider' string. (2)"},
        {"{\"provider\": 7, \"model\": \"m\"}", "Provider configuration requires a non-empty 'provider' string. (2)"},
        {"[\"provider\"]", "Provider configuration requires a non-empty 'provider' string. (2)"},
        {"{\"provider\": \"p\", \"model\": \"  \"}", "Provider configuration requires a non-empty 'model' string. (2)"},
        {"{\"provider\": \"p\"}", "Provider configuration requires a non-empty 'model' string. (2)"},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the call below reads it. Opening it again replaces the previous row's text.
        std::ofstream(root + "/model.json") << c.config;
        auto started = start_ostrill_run(root, manifest);
        ASSERT_FALSE(started) << c.config;
        EXPECT_EQ(started.error().message + " (" + std::to_string(started.error().exit_code) + ")", c.expected);
    }
    fs::remove(root + "/model.json");
    auto missing = start_ostrill_run(root, manifest);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().exit_code, 2);
    // Only the prefix is fixed; what follows is not compared.
    EXPECT_EQ(missing.error().message.rfind("Cannot read provider configuration: ", 0), 0u) << missing.error().message;
    fs::remove_all(root);
}

}  // namespace
}  // namespace zorv
