// What a script cannot reach: the temporary file of an open spool, and
// what finish does when someone changes it behind the spool's back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <regex>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/mod.hpp"

namespace zorv {
namespace {

namespace fs = std::filesystem;

// Gives each test its own new directory, so counting temporary files there sees only that test's
// spools. Values declared after the fixture are destroyed before it, which releases open spools
// before the directory is removed.
struct SpoolDir {
    fs::path dir;
    CapabilityFlags capabilities = CapabilityFlags::all_granted();
    CapturedOutputHandle output = std::make_shared<CapturedOutput>();

    SpoolDir() {
        // mkdtemp replaces the trailing X characters in place, so it needs a writable buffer and
        // not a literal.
        std::string pattern = (fs::temp_directory_path() / "zorv-spool-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    ~SpoolDir() { fs::remove_all(dir); }

    Value call(std::string_view name, std::vector<Value> args) {
        NativeContext context{capabilities, output};
        return call_native(context, name, std::move(args));
    }
    // The mode is passed as a plain integer; callers write it in octal, such as 0640.
    Value open(const char* name, int64_t mode) {
        return call("io_private_spool_open",
                    {value_string_from_owned((dir / name).string()), Value::from_int(100), Value::from_int(mode)});
    }
    // Only names with the spool prefix count, so files a test adds under other names are ignored.
    // Directory order is unspecified, so callers must not link a position to a spool.
    std::vector<fs::path> temporaries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().starts_with(".zorv-private-spool-")) found.push_back(entry.path());
        }
        return found;
    }
};

std::string error_text(const Value& v) { return v.is(ValueTag::Error) ? v.text() : "(not an error)"; }

TEST(PrivateSpool, TemporaryFileIsRandomPrivateAndRemovedWithTheLastCopy) {
    SpoolDir d;
    Value first = d.open("a.txt", 0640);
    Value second = d.open("b.txt", 0600);
    ASSERT_TRUE(first.is(ValueTag::PrivateSpool)) << error_text(first);
    auto temps = d.temporaries();
    ASSERT_EQ(temps.size(), 2u);
    EXPECT_NE(temps[0], temps[1]);
    // The random part has the form of a version 4 UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    const std::regex name(R"(\.zorv-private-spool-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.tmp)");
    std::vector<unsigned> modes;
    for (const auto& temp : temps) {
        EXPECT_TRUE(std::regex_match(temp.filename().string(), name)) << temp;
        struct stat status;
        // lstat does not follow symbolic links, so the mode read belongs to the entry itself.
        ASSERT_EQ(::lstat(temp.c_str(), &status), 0);
        modes.push_back(status.st_mode & 0777);
    }
    // The files were listed in no fixed order, so the modes are sorted before comparing.
    std::sort(modes.begin(), modes.end());
    EXPECT_EQ(modes, (std::vector<unsigned>{0600, 0640}));
    // Both values share one spool. Dropping the first must leave its file in place, and only
    // dropping the copy removes it.
    Value copy = first;
    first = Value::null();
    EXPECT_EQ(d.temporaries().size(), 2u);
    copy = Value::null();
    second = Value::null();
    EXPECT_TRUE(d.temporaries().empty());
    // A spool released without finish never creates its destination.
    EXPECT_FALSE(fs::exists(d.dir / "a.txt"));
}

TEST(PrivateSpool, FinishRefusesATemporaryFileChangedFromOutside) {
    struct Case {
        const char* label;
        std::function<void(const fs::path& temp)> tamper;
        const char* reason;
    };
    const Case cases[] = {
        {"replaced",
         [](const fs::path& temp) {
             // The substitute holds the same three bytes as the spool, so its size gives nothing
             // away; it is a different file under the expected path.
             fs::path other = temp.parent_path() / "other";
             std::ofstream(other) << "abc";
             fs::rename(other, temp);
         },
         "private spool temporary path no longer identifies the retained file"},
        {"second link", [](const fs::path& temp) { fs::create_hard_link(temp, temp.parent_path() / "extra"); },
         "private spool temporary path no longer identifies the retained file"},
        {"moved away", [](const fs::path& temp) { fs::rename(temp, temp.parent_path() / "moved"); },
         "No such file or directory (os error 2)"},
        {"grown", [](const fs::path& temp) { std::ofstream(temp, std::ios::app) << "more"; },
         "private spool size changed outside its handle"},
        {"mode changed", [](const fs::path& temp) { ::chmod(temp.c_str(), 0644); },
         "private spool mode verification failed: requested 600, actual 644"},
    };
    for (const auto& c : cases) {
        SpoolDir d;
        Value spool = d.open("out.txt", 0600);
        ASSERT_TRUE(spool.is(ValueTag::PrivateSpool)) << error_text(spool);
        // Exactly three bytes are written before tampering, so in the "grown" case the appended
        // text makes the file longer than what went through the handle.
        d.call("io_private_spool_write", {spool, value_string_from_owned("abc")});
        auto temps = d.temporaries();
        ASSERT_EQ(temps.size(), 1u);
        c.tamper(temps[0]);
        std::string destination = (d.dir / "out.txt").string();
        EXPECT_EQ(error_text(d.call("io_private_spool_finish", {spool})),
                  "Cannot publish private spool '" + destination + "': " + c.reason)
            << c.label;
        // A refused finish publishes nothing and leaves no file under the temporary name, not even
        // the substitute from the "replaced" case.
        EXPECT_FALSE(fs::exists(d.dir / "out.txt")) << c.label;
        EXPECT_TRUE(d.temporaries().empty()) << c.label;
        // The failed attempt also closes the spool, so finish cannot be tried again: the second
        // call reports a closed spool instead of the first reason.
        EXPECT_EQ(error_text(d.call("io_private_spool_finish", {spool})), "io_private_spool_finish spool is closed");
    }
}

}  // namespace
}  // namespace zorv
