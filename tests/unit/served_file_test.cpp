// Served files open through the root handle: a directory swapped for a
// symbolic link after the path was checked must not lead outside the root.
#include "http_server/serve_http/served_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "beneath/beneath.hpp"

namespace zorv {
namespace {

namespace fs = std::filesystem;

// Builds a served root next to an outside directory, each with its own page.txt, and reads files
// through the opened root handle. The two contents differ, so an answer shows which file was
// reached, and a refusal comes back as errno text. The swap tests change the tree only after SetUp
// has opened the root. Each test runs twice, once with openat2 allowed and once without, and must
// give the same answers.
class ServedFile : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Set before the root is opened, so that the root and the later reads run in the same
        // mode.
        set_beneath_openat2_allowed(GetParam());
        char pattern[] = "/tmp/zorv-served-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // Resolves links in the temporary path itself, so the only links met are those a test
        // creates.
        base_ = fs::canonical(pattern).string();
        fs::create_directories(base_ + "/root/sub");
        fs::create_directories(base_ + "/outside");
        std::ofstream(base_ + "/root/sub/page.txt") << "inside";
        std::ofstream(base_ + "/outside/page.txt") << "secret";
        auto root = open_serve_root(base_ + "/root");
        ASSERT_TRUE(root);
        root_ = std::move(root.value());
    }
    void TearDown() override {
        // The switch is not part of the fixture and would carry over into later tests.
        set_beneath_openat2_allowed(true);
        fs::remove_all(base_);
    }
    // The first bytes of the file opened for `path`, or the errno.
    std::string read(const std::string& path) {
        auto file = open_regular_file(root_, path);
        if (!file) return "errno " + std::to_string(file.error());
        char buffer[16];
        ssize_t got = ::pread(file->file.get(), buffer, sizeof buffer, 0);
        return std::string(buffer, static_cast<size_t>(got > 0 ? got : 0));
    }
    std::string base_;
    ServeRoot root_;
};

TEST_P(ServedFile, OpensTheCheckedFile) {
    EXPECT_EQ(read(base_ + "/root/sub/page.txt"), "inside");
    EXPECT_EQ(read(base_ + "/root/sub"), "errno " + std::to_string(EINVAL));
    EXPECT_EQ(read(base_ + "/root/sub/none.txt"), "errno " + std::to_string(ENOENT));
    // A path outside the root is refused with EXDEV although the file exists.
    EXPECT_EQ(read(base_ + "/outside/page.txt"), "errno " + std::to_string(EXDEV));
}

TEST_P(ServedFile, DirectorySwappedForALinkDoesNotEscape) {
    std::string canonical = base_ + "/root/sub/page.txt";  // checked while sub was a directory
    fs::rename(base_ + "/root/sub", base_ + "/root/old");
    fs::create_directory_symlink(base_ + "/outside", base_ + "/root/sub");
    std::string answer = read(canonical);
    EXPECT_NE(answer, "secret");
    // Any errno will do here; only the link as the last component, tested below, is tied to ELOOP.
    EXPECT_EQ(answer.rfind("errno ", 0), 0u) << answer;
}

TEST_P(ServedFile, FileSwappedForALinkDoesNotEscape) {
    std::string canonical = base_ + "/root/sub/page.txt";
    fs::remove(canonical);
    fs::create_symlink(base_ + "/outside/page.txt", canonical);
    EXPECT_EQ(read(canonical), "errno " + std::to_string(ELOOP));
}

INSTANTIATE_TEST_SUITE_P(OpenModes, ServedFile, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openat2" : "openat_walk"; });

}  // namespace
}  // namespace zorv
