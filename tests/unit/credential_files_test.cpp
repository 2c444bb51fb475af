// The staged replacement of credential files: every failure after the
// staging file exists leaves no staging file behind and the target as it was.
#include "agent_project/credentials/credential_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorv {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory under /tmp and removes it afterwards with whatever the test
// left in it.
class CredentialFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array is needed because mkdtemp replaces the trailing X characters in place.
        char pattern[] = "/tmp/zorv-credential-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Must spell the same name the writer uses: the target's directory plus the process id. If the
    // two drifted apart, the checks that no staging file remains would pass without testing
    // anything; the test that plants a file under this name would then fail.
    std::string staging() const { return dir_ + "/.zorv-credential-" + std::to_string(::getpid()) + ".tmp"; }
    // A missing file reads as an empty string, so tests that care about existence check it
    // separately.
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next call looks at it.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    std::string dir_;
};

TEST_F(CredentialFilesTest, ReplacesTheTargetWithAPrivateFile) {
    std::string target = dir_ + "/store.json";
    write(target, "old");
    ASSERT_TRUE(write_credential_file(target, "new\n").ok());
    EXPECT_EQ(contents(target), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits. The old file was made with the default mode, so 0600 has
    // to come from the new one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(staging()));
}

// Another open of the lock file cannot take it while the lock is held.
TEST_F(CredentialFilesTest, LockIsExclusiveUntilReleased) {
    // The directory "new" does not exist yet; taking the lock has to create it.
    std::string target = dir_ + "/new/store.json";
    auto lock = lock_credential_file(target);
    ASSERT_TRUE(lock.ok());
    struct stat st {};
    ASSERT_EQ(::stat((target + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An flock lock belongs to the open file description, so a second open within the same process
    // conflicts just as another process would.
    int other = ::open((target + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the call fail at once; without it the test would wait on its own lock.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    { auto released = std::move(*lock); }
    // The lock was moved into a block that has ended, and its destruction released it.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    // Locking creates the .lock file and must not create the target.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(CredentialFilesTest, RefusesALinkedLock) {
    std::string target = dir_ + "/store.json";
    // The link points to a file that does not exist, so an open that followed it would create that
    // file.
    fs::create_symlink(dir_ + "/elsewhere", target + ".lock");
    auto lock = lock_credential_file(target);
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().message, "Refusing symlinked credential lock file.");
    // In this suite 2 goes with refused paths, 5 with writes that fail or collide, and 1 with a
    // file whose mode is too open.
    EXPECT_EQ(lock.error().exit_code, 2);
    EXPECT_FALSE(fs::exists(dir_ + "/elsewhere"));
}

TEST_F(CredentialFilesTest, CreatesMissingParentDirectories) {
    std::string target = dir_ + "/a/b/store.json";
    ASSERT_TRUE(write_credential_file(target, "x").ok());
    EXPECT_EQ(contents(target), "x");
}

TEST_F(CredentialFilesTest, RefusesAPathWithoutParent) {
    // The root is its own top, so there is no directory in which a staging file could be placed.
    auto written = write_credential_file("/", "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "Credential path has no parent directory.");
    EXPECT_EQ(written.error().exit_code, 2);
}

TEST_F(CredentialFilesTest, LeavesAnExistingStagingFileAlone) {
    std::string target = dir_ + "/store.json";
    // Plants a file under the name this process would use, as if another writer had got there
    // first.
    write(staging(), "someone else's");
    auto written = write_credential_file(target, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "Credential staging file already exists.");
    EXPECT_EQ(written.error().exit_code, 5);
    // The writer removes a staging file just when it created it, so the foreign text must survive
    // the failure.
    EXPECT_EQ(contents(staging()), "someone else's");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(CredentialFilesTest, RefusesALinkedTargetAndRemovesTheStagingFile) {
    std::string real = dir_ + "/real.json";
    std::string target = dir_ + "/store.json";
    write(real, "kept");
    fs::create_symlink(real, target);
    auto written = write_credential_file(target, "secret");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "Refusing symlinked credential file.");
    EXPECT_EQ(written.error().exit_code, 2);
    EXPECT_TRUE(fs::is_symlink(target));
    // Neither the link nor the file behind it may change: the new text must not be written through
    // the link, and a rename would have replaced the link itself.
    EXPECT_EQ(contents(real), "kept");
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(CredentialFilesTest, AFailedRenameRemovesTheStagingFile) {
    std::string target = dir_ + "/store.json";
    // A directory with something in it cannot be replaced by renaming a file onto it, which makes
    // the last step fail after the staging file is complete.
    fs::create_directories(target + "/inside");
    auto written = write_credential_file(target, "secret");
    ASSERT_FALSE(written.ok());
    // Just the start is compared, because the rest of the message comes from the system.
    EXPECT_EQ(written.error().message.rfind("Could not promote credential file: ", 0), 0u) << written.error().message;
    EXPECT_EQ(written.error().exit_code, 5);
    EXPECT_TRUE(fs::is_directory(target + "/inside"));
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(CredentialFilesTest, AParentThatIsAFileIsTheSystemsError) {
    write(dir_ + "/plain", "x");
    auto written = write_credential_file(dir_ + "/plain/store.json", "secret");
    ASSERT_FALSE(written.ok());
    // Creating the parent directory runs into the plain file of that name, which gives EEXIST,
    // number 17 on Linux.
    EXPECT_EQ(written.error().message, "File exists (os error 17)");
    EXPECT_EQ(written.error().exit_code, 5);
}

TEST_F(CredentialFilesTest, AFailedWriteRemovesTheStagingFile) {
    // A file-size limit makes the write fail after the staging file exists.
    std::string target = dir_ + "/store.json";
    write(target, "old");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; when it is ignored, the write returns EFBIG
    // instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Just the soft limit is lowered, so it can be raised again without privileges. 16 bytes are
    // too few for the 100 written below.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = write_credential_file(target, std::string(100, 'k'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal handler belong to the whole process and are put back before the first
    // assertion, which may leave the test early.
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "File too large (os error 27)");
    EXPECT_EQ(written.error().exit_code, 5);
    EXPECT_EQ(contents(target), "old");
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(CredentialFilesTest, ReadsPrivateFilesAndRefusesOpenOnes) {
    std::string path = dir_ + "/.env.local";
    write(path, "A=1\n");
    ::chmod(path.c_str(), 0600);
    // The last argument asks for the mode check; the second is a label for the file.
    auto read = read_credential_file(path, ".env.local", true);
    ASSERT_TRUE(read.ok());
    // The result has two layers: whether the read succeeded, and whether there was a file at all.
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, "A=1\n");
    ::chmod(path.c_str(), 0640);
    auto refused = read_credential_file(path, ".env.local", true);
    ASSERT_FALSE(refused.ok());
    // The message names the full path and not the label that was passed in.
    EXPECT_EQ(refused.error().message, path + " must be private (chmod 600) before Zorv will read it.");
    EXPECT_EQ(refused.error().exit_code, 1);
    // The same file, still 0640, is read when the mode check is not asked for.
    EXPECT_TRUE(read_credential_file(path, "credential test store", false).ok());
    auto absent = read_credential_file(dir_ + "/none", ".env.local", true);
    // A missing file is a success with no value, so callers can tell it from a refusal.
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());
}

}  // namespace
}  // namespace zorv
