// Installation kinds from paths a test cannot install a binary at, and the
// files near it that change the answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "upgrade/installation_kind.hpp"

namespace zorv {
namespace {

// Folds the kind and the error into one string, so a single table can hold both outcomes.
std::string kind_of(const std::string& path) {
    auto kind = detect_installation_kind(path);
    return kind ? *kind : "error: " + kind.error();
}

TEST(InstallationKind, PathRules) {
    // These answers come from the path's directories and file name. /usr/local/bin is standalone
    // while /usr/bin is managed, and a `target` directory counts as development with or without
    // `release` below it. The executable name must match exactly: a capital letter or a version
    // suffix is refused.
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/local/bin/zorv", "standalone"},
        {"/usr/bin/zorv", "managed"},
        {"/bin/zorv", "managed"},
        {"/opt/homebrew/Cellar/zorv/1.8.2/bin/zorv", "managed"},
        {"/nix/store/abc-zorv/bin/zorv", "managed"},
        {"/snap/zorv/1/bin/zorv", "managed"},
        {"/home/u/proj/target/release/zorv", "development"},
        {"/home/u/proj/target/zorv", "development"},
        {"/home/u/lib/node_modules/.bin/zorv", "npm"},
        {"/home/u/.conan2/p/zorv/bin/zorv", "conan"},
        {"/home/u/bin/Zorv", "error: unrecognized executable name; use your original installer"},
        {"/home/u/bin/zorv-1.9", "error: unrecognized executable name; use your original installer"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(kind_of(path), expected) << path;
}

// Gives each test its own directory tree with pkg/bin in it. The executable itself is never
// created, so the answers rest on its path and the files near it.
class NearbyFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("zorv-kind-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run with the same seed and test name may have left.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "pkg" / "bin");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    void write(const std::string& relative, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on file before
        // detection reads it. Opening it also truncates, so a second write replaces the first.
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    std::string executable() const { return (root_ / "pkg" / "bin" / "zorv").string(); }

    std::filesystem::path root_;
};

TEST_F(NearbyFiles, PackageJsonAndToolchainRecords) {
    // A package file with another name, or one that does not parse, does not make the installation
    // npm.
    write("pkg/package.json", R"({"name": "left-pad"})");
    EXPECT_EQ(kind_of(executable()), "standalone");
    write("pkg/package.json", "not json");
    EXPECT_EQ(kind_of(executable()), "standalone");
    write("pkg/package.json", R"({"name": "@zorvlang/zorv-runtime"})");
    EXPECT_EQ(kind_of(executable()), "npm");
    // One byte over the 65536 limit; the result is an error, not a fallback to standalone.
    write("pkg/package.json", std::string(65537, ' '));
    EXPECT_EQ(kind_of(executable()), "error: input exceeds 65536 byte limit");
    // The oversized file has to go first, so that the manifest alone decides. An empty manifest is
    // enough.
    std::filesystem::remove(root_ / "pkg" / "package.json");
    write("pkg/conanmanifest.txt", "");
    EXPECT_EQ(kind_of(executable()), "conan");
}

}  // namespace
}  // namespace zorv
