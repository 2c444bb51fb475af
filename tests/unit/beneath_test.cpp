// The component walk beneath a root, driven with openat2 turned off and
// checked against the kernel's RESOLVE_BENEATH answers where it has them.
#include "beneath/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "beneath/beneath_read.hpp"
#include "beneath/beneath_write.hpp"

namespace zorv {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary tree: a root with plain files, links that stay inside or lead
// out, and a pipe, next to an outside directory that must not be reached through the root.
class BeneathWalk : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and is copied only afterwards.
        char pattern[] = "/tmp/zorv-beneath-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        root_ = base_ + "/root";
        fs::create_directories(root_ + "/d/e");
        fs::create_directories(base_ + "/outside");
        write(root_ + "/d/e/f.txt", "inside");
        write(base_ + "/outside/secret.txt", "secret");
        // Three directory links with different targets: dlink stays inside the root, up leaves it
        // by a relative path and abs by an absolute one.
        fs::create_directory_symlink("d", root_ + "/dlink");
        fs::create_directory_symlink("../outside", root_ + "/up");
        fs::create_directory_symlink(base_ + "/outside", root_ + "/abs");
        fs::create_symlink("d/e/f.txt", root_ + "/flink");
        // From root/d/e, three steps up lead to the base directory, so this link leaves the root
        // from deep inside it.
        fs::create_symlink("../../../outside/secret.txt", root_ + "/d/e/climb");
        fs::create_symlink("loop", root_ + "/loop");
        // The trailing slash demands a directory, but the target is a regular file. The link after
        // it has the same slash on a real directory.
        fs::create_symlink("d/e/f.txt/", root_ + "/slashed");
        fs::create_symlink("d/e/", root_ + "/dirslash");
        // Opening a pipe for reading normally blocks until a writer appears, so a reader has to
        // refuse this one without hanging.
        ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
    }
    void TearDown() override {
        // The switch is not part of the fixture and outlives it, so it is turned back on for the
        // tests that follow.
        set_beneath_openat2_allowed(true);
        fs::remove_all(base_);
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    // The reader's answer: the file's text or the error text.
    std::string read(std::string_view relative) {
        // The limit of 100 is well above the six bytes in each file here. The leading "!" keeps an
        // error from being mistaken for file text.
        auto data = read_whole_file_beneath(root_, relative, 100);
        return data ? *data : "!" + data.error();
    }
    std::string prefix(std::string_view relative) {
        auto data = read_prefix_beneath(root_, relative, 100);
        return data ? *data : "!" + data.error();
    }

    std::string base_;
    std::string root_;
};

const char* const kReadCases[] = {
    "d/e/f.txt", "dlink/e/f.txt", "up/secret.txt", "abs/secret.txt", "flink", "d/e/climb",
    "../outside/secret.txt", "d/../d/e/f.txt", "fifo", "d", "loop", "missing/f.txt", "slashed",
    "dirslash", "dirslash/f.txt",
};

TEST_F(BeneathWalk, FallbackAgreesWithOpenat2) {
    for (const char* relative : kReadCases) {
        set_beneath_openat2_allowed(true);
        // The answers with openat2 allowed are the reference, so the list above needs no expected
        // texts. Error messages are compared along with contents.
        std::string kernel_read = read(relative), kernel_prefix = prefix(relative);
        set_beneath_openat2_allowed(false);
        EXPECT_EQ(read(relative), kernel_read) << relative;
        EXPECT_EQ(prefix(relative), kernel_prefix) << relative;
    }
}

TEST_F(BeneathWalk, FallbackRefusesLinksAndClimbs) {
    set_beneath_openat2_allowed(false);
    // Makes sure that the switch took effect, or the table would be testing the wrong path.
    ASSERT_FALSE(beneath_uses_openat2());
    struct Case {
        const char* relative;
        const char* read;
        const char* prefix;
    };
    // The two readers follow different rules. The whole-file reader refuses any link on the path,
    // even dlink, which stays inside the root. The prefix reader follows links as long as they
    // remain beneath the root and answers with a cross-device error once one leaves it. A path
    // with ".." is refused by both as an invalid relative path.
    const Case cases[] = {
        {"d/e/f.txt", "inside", "inside"},
        {"dlink/e/f.txt",
         "!read_file_beneath[component_rejected]: cannot traverse component 'dlink': Not a directory (os error 20)",
         "inside"},
        {"up/secret.txt",
         "!read_file_beneath[component_rejected]: cannot traverse component 'up': Not a directory (os error 20)",
         "!read_binary_prefix_beneath[target_open_failed]: Invalid cross-device link (os error 18)"},
        {"abs/secret.txt",
         "!read_file_beneath[component_rejected]: cannot traverse component 'abs': Not a directory (os error 20)",
         "!read_binary_prefix_beneath[target_open_failed]: Invalid cross-device link (os error 18)"},
        {"flink",
         "!read_file_beneath[target_open_failed]: cannot open target 'flink': Too many levels of symbolic links (os "
         "error 40)",
         "inside"},
        {"d/e/climb",
         "!read_file_beneath[target_open_failed]: cannot open target 'd/e/climb': Too many levels of symbolic links "
         "(os error 40)",
         "!read_binary_prefix_beneath[target_open_failed]: Invalid cross-device link (os error 18)"},
        {"../outside/secret.txt",
         "!read_file_beneath[invalid_relative_path]: relative_path must contain only normal non-empty components",
         "!read_binary_prefix_beneath[invalid_relative_path]: relative_path must contain only normal non-empty "
         "components"},
        {"fifo", "!read_file_beneath[target_not_regular_file]: target 'fifo' is not a regular file",
         "!read_binary_prefix_beneath[target_not_regular_file]: target 'fifo' is not a regular file"},
        {"loop",
         "!read_file_beneath[target_open_failed]: cannot open target 'loop': Too many levels of symbolic links (os "
         "error 40)",
         "!read_binary_prefix_beneath[target_open_failed]: Too many levels of symbolic links (os error 40)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.relative), c.read) << c.relative;
        EXPECT_EQ(prefix(c.relative), c.prefix) << c.relative;
    }
}

// A directory on the path swapped for a link after the walk passed it: the
// held handle keeps pointing at the real directory, and a new walk is
// refused instead of following the link out of the root.
TEST_F(BeneathWalk, FallbackSurvivesDirectorySwappedForLink) {
    set_beneath_openat2_allowed(false);
    std::vector<std::string_view> components{"d", "e", "f.txt"};
    auto parent = walk_beneath_parent(root_, components, kReadLabel);
    ASSERT_TRUE(parent) << parent.error();
    // A handle refers to the directory, not to its name, so it still works after the move.
    fs::rename(root_ + "/d", base_ + "/moved");
    fs::create_directory_symlink(base_ + "/outside", root_ + "/d");
    // Following the new link would fail at e, with the same system error. The message must name d,
    // which shows that the walk stopped at the link itself.
    write(base_ + "/outside/e", "not a directory");
    auto held = open_beneath_name(parent->get(), "f.txt", O_RDONLY);
    ASSERT_TRUE(held);
    char text[16] = {};
    // Six bytes are the length of "inside", and the zeroed buffer ends the string for the
    // comparison below.
    ASSERT_EQ(::read(held->get(), text, sizeof text), 6);
    EXPECT_STREQ(text, "inside");
    EXPECT_EQ(read("d/e/f.txt"),
              "!read_file_beneath[component_rejected]: cannot traverse component 'd': Not a directory (os error 20)");
    // This file does exist behind the link, so only the refusal to follow it can cause the error.
    EXPECT_EQ(read("d/secret.txt"),
              "!read_file_beneath[component_rejected]: cannot traverse component 'd': Not a directory (os error 20)");
}

TEST_F(BeneathWalk, FallbackWriterRefusesLinkedParentAndLeavesNoTemporary) {
    set_beneath_openat2_allowed(false);
    auto written = write_file_atomic_beneath(root_, "up/new.txt", "x", false);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "write_file_atomic_beneath[component_rejected]: Not a directory (os error 20)");
    // The parent is a link to the outside directory, so a writer that followed it would have left
    // the file there.
    EXPECT_FALSE(fs::exists(base_ + "/outside/new.txt"));
    // The link points to a regular file inside the root, but it is the link itself that is judged,
    // so the write is refused.
    auto rejected = write_file_atomic_beneath(root_, "flink", "x", true);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error(), "write_file_atomic_beneath[target_rejected]: target is not a regular file");
    // Looks at the names directly in the root, where neither refused write may leave a temporary
    // file.
    for (const auto& entry : fs::directory_iterator(root_)) {
        EXPECT_EQ(entry.path().filename().string().find(".zorv-beneath-"), std::string::npos);
    }
    // A write that went through the link would have replaced this text with "x".
    EXPECT_EQ(read("d/e/f.txt"), "inside");
}

}  // namespace
}  // namespace zorv
