/*
 * Tests the key-value store in its file, from the exact text to threads, processes and failed
 * writes. Each test first makes a ScratchStore, which points ZORV_KV_PATH at a new folder;
 * kv_store_set and kv_store_get take no path and so depend on it, while kv_store_load is given the
 * path. The variable belongs to the whole process, so two ScratchStores must not be alive at once.
 */
#include "builtins/kv.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "process/env.hpp"

namespace zorv {
namespace {

namespace fs = std::filesystem;

// A scratch folder whose store the test points ZORV_KV_PATH at.
struct ScratchStore {
    fs::path folder;
    std::string path;
    ScratchStore() {
        // A writable array, because mkdtemp replaces the X letters in place.
        char pattern[] = "/tmp/zorv-kv-test-XXXXXX";
        folder = ::mkdtemp(pattern);
        path = (folder / "store.json").string();
        EXPECT_TRUE(env_set("ZORV_KV_PATH", path).ok());
    }
    ~ScratchStore() {
        env_unset("ZORV_KV_PATH");
        fs::remove_all(folder);
    }
    std::string text() const {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Counts whatever lies in the folder, so 1 means the store file and nothing beside it.
    size_t entries_in_folder() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {})); }
};

TEST(KvStore, WritesTwoSpaceObjectAndReadsBack) {
    ScratchStore store;
    EXPECT_EQ(kv_store_text({}), "{}");
    ASSERT_TRUE(kv_store_set("b", "2").ok());
    ASSERT_TRUE(kv_store_set("a", "line\nbreak").ok());
    // Names are written sorted, a before b although b was set first, and no newline follows the
    // closing brace.
    EXPECT_EQ(store.text(), "{\n  \"a\": \"line\\nbreak\",\n  \"b\": \"2\"\n}");
    auto got = kv_store_get("a");
    ASSERT_TRUE(got.ok());
    // The first star opens the result and the second the optional inside it.
    EXPECT_EQ(**got, "line\nbreak");
    EXPECT_EQ(store.entries_in_folder(), 1u);  // no temporary file left behind
}

// Readers racing a writer see the old store or the new one, never a torn or
// empty file; writers from threads lose no update.
TEST(KvStore, ConcurrentThreadsNeverTearOrLoseUpdates) {
    ScratchStore store;
    // Written before any thread starts, so a reader that misses it has seen a broken file.
    ASSERT_TRUE(kv_store_set("seed", std::string(4096, 'x')).ok());
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            auto got = kv_store_get("seed");
            if (!got.ok() || !got->has_value()) bad_reads.fetch_add(1);
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([w] {
            // Every key is different, so a lost update shows in the count: 4 times 25 plus the
            // seed makes 101.
            for (int i = 0; i < 25; ++i) kv_store_set("w" + std::to_string(w) + "_" + std::to_string(i), "v");
        });
    }
    for (auto& t : writers) t.join();
    // Set only after the writers have finished, so reads overlap all the writing, and before the
    // join, which would otherwise wait forever.
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads.load(), 0);
    auto loaded = kv_store_load(store.path);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->size(), 101u);
    EXPECT_EQ(store.entries_in_folder(), 1u);
}

// Separate processes serialise on the store folder's lock.
TEST(KvStore, ConcurrentProcessesLoseNoUpdates) {
    ScratchStore store;
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 25; ++i) {
                // The child must leave by _exit: returning from the test would run the
                // ScratchStore destructor and delete the folder the others still use.
                if (!kv_store_set("p" + std::to_string(p) + "_" + std::to_string(i), "v").ok()) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto loaded = kv_store_load(store.path);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->size(), 100u);
}

TEST(KvStore, RewriteKeepsPermissionBits) {
    ScratchStore store;
    ASSERT_TRUE(kv_store_set("a", "1").ok());
    ::chmod(store.path.c_str(), 0600);
    ASSERT_TRUE(kv_store_set("b", "2").ok());
    struct stat info {};
    ASSERT_EQ(::stat(store.path.c_str(), &info), 0);
    // The mask drops the file type bits that stat reports along with the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(KvStore, FailedWriteLeavesStoreUntouched) {
    ScratchStore store;
    ASSERT_TRUE(kv_store_set("a", "1").ok());
    std::string before = store.text();
    ::chmod(store.folder.c_str(), 0500);  // no new files in the folder
    // Root may write despite the folder's mode, so the checks below are skipped for it.
    bool root = ::geteuid() == 0;
    // The result is kept and the folder made writable again before any check, since an ASSERT
    // returning early would leave the destructor a folder it cannot empty.
    auto result = kv_store_set("b", "2");
    ::chmod(store.folder.c_str(), 0700);
    if (!root) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().rfind("Failed to write kv store '" + store.path + "': ", 0), 0u) << result.error();
        EXPECT_EQ(store.text(), before);
        EXPECT_EQ(store.entries_in_folder(), 1u);
    }
}

}  // namespace
}  // namespace zorv
