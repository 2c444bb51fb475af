// The names a sweep of stale temporaries reads a process id from: only a
// temporary named by a writer that records its process, never a name that
// merely looks like one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

#include "files/atomic_publish.hpp"
#include "files/stale_temporaries.hpp"

namespace zorv {
namespace {

// A file name and the process id it must yield; an empty pid means the name has to be rejected.
struct NameCase {
    const char* name;
    std::optional<pid_t> pid;
};

// The form is a dot, a non-empty name, the marker, a decimal process id, a lower-case UUID and a
// final .tmp. The last marker counts, so a name holding two of them yields 7. Without an id the
// UUID's first group must not pass for one, even when it is all digits as in 12345678. A leading
// zero (042) and a number too large for a process id are rejected.
TEST(StaleTemporaries, AtomicTemporaryNames) {
    const NameCase cases[] = {
        {".docgen.json.zorv-atomic-4242-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", 4242},
        {".a.zorv-atomic-b.zorv-atomic-7-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", 7},
        {".docgen.json.zorv-atomic-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", std::nullopt},
        {".docgen.json.zorv-atomic-12345678-d9cb-469f-a165-70867728950e.tmp", std::nullopt},
        {".docgen.json.zorv-atomic-042-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", std::nullopt},
        {".docgen.json.zorv-atomic-99999999999-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", std::nullopt},
        {".docgen.json.zorv-atomic-42-0F8FAD5B-D9CB-469F-A165-70867728950E.tmp", std::nullopt},
        {".docgen.json.zorv-atomic-42-0f8fad5b-d9cb-469f-a165-70867728950e.tmp.old", std::nullopt},
        {"docgen.json.zorv-atomic-42-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", std::nullopt},
        {".zorv-atomic-42-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", std::nullopt},
        {".docgen.json.zorv-atomic--0f8fad5b-d9cb-469f-a165-70867728950e.tmp", std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(atomic_temporary_process(c.name), c.pid);
    }
}

TEST(StaleTemporaries, OurProcessCountsAsRunning) {
    EXPECT_TRUE(process_is_running(::getpid()));
    // The tag is written by one function and read by another, so this round trip keeps the two in
    // step: the reader must recover our id and hand back what follows the tag unchanged.
    auto tagged = read_process_tag(process_name_tag() + "rest");
    ASSERT_TRUE(tagged.has_value());
    EXPECT_EQ(tagged->pid, ::getpid());
    EXPECT_EQ(tagged->rest, "rest");
}

}  // namespace
}  // namespace zorv
