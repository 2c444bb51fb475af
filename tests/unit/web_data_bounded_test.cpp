// The bounded readers, the capped writer and the no-replace publisher, at
// the exact edges of their budgets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/native_functions/web_data/bounded.hpp"

namespace zorv {
namespace {

// Serves a string in reads of at most `step` bytes.
class StringSource final : public ByteSource {
public:
    // With the default step of 3, ten bytes arrive as 3, 3, 3 and 1 when the caller has room, so a
    // reader must refill several times to see them all.
    StringSource(std::string text, size_t step = 3) : text_(std::move(text)), step_(step) {}
    Result<size_t, std::string> read(std::span<uint8_t> into) override {
        // The smallest of the three limits wins. Since n never exceeds what is left, at_ cannot
        // pass the size and the unsigned subtraction cannot wrap. At the end n is 0, which tells
        // the reader that the input is over.
        size_t n = std::min({into.size(), step_, text_.size() - at_});
        std::copy_n(text_.data() + at_, n, into.data());
        at_ += n;
        return n;
    }

private:
    std::string text_;
    size_t step_;
    size_t at_ = 0;
};

// A fresh directory per test, removed with all its content when the object leaves scope, also
// after a failed ASSERT. Starting empty is what lets entries() reveal a leftover file.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string pattern = testing::TempDir() + "zorv-bounded-XXXXXX";
        // mkdtemp writes the final name over the X characters in place, so it needs a writable
        // buffer with its own terminating NUL.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        EXPECT_NE(::mkdtemp(buffer.data()), nullptr);
        path = buffer.data();
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string file(std::string_view name, std::string_view content) const {
        std::string at = path + "/" + std::string(name);
        // The stream is a temporary, destroyed at the end of this statement, so the content is
        // flushed and the file closed before the path is returned.
        std::ofstream(at, std::ios::binary) << content;
        return at;
    }
    size_t entries() const {
        // The empty braces are a default iterator, which marks the end of a directory walk.
        // Subdirectories count as one entry and are not entered.
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path), {}));
    }
};

// A file that cannot be opened also gives an empty string, so compare the result with text that is
// not empty.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything the reader serves, or the error text.
std::string drain(ByteLimitedReader& reader) {
    std::string out;
    while (true) {
        auto got = reader.fill();
        // The bytes gathered so far are dropped, so a case that fails compares against the error
        // text alone.
        if (!got) return "error: " + got.error();
        if (got->empty()) return out;
        out.append(reinterpret_cast<const char*>(got->data()), got->size());
        // The view is copied into out before consume gives its bytes back to the reader, and the
        // whole of it is consumed so that the next fill moves on.
        reader.consume(got->size());
    }
}

TEST(WebDataBounded, BudgetServesExactlyItsBytesAndFailsOnOneMore) {
    // A budget of 10 with ten bytes must end cleanly, which means the reader may not complain
    // merely because the budget is used up. The eleventh byte is what turns the result into an
    // error.
    struct Case {
        std::string input;
        uint64_t budget;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"0123456789", 10, "0123456789"},
             {"0123456789A", 10, "error: expanded XML exceeded byte limit"},
             {"", 1, ""},
         }) {
        StringSource source(c.input);
        ByteLimitedReader reader(source, c.budget, 4);
        EXPECT_EQ(drain(reader), c.expected) << c.input;
    }
}

TEST(WebDataBounded, RecordsAreCappedLineFeedIncluded) {
    // With a cap of 4, three letters and a line feed fit, four letters and a line feed make 5 and
    // fail, and four letters at the end of the input fit again. Empty lines come back as records
    // holding just their line feed.
    struct Case {
        std::string input;
        std::vector<std::string> expected;  // the last may be an error
    };
    for (const Case& c : std::vector<Case>{
             {"abc\n", {"abc\n"}},
             {"abcd\n", {"error: JSONL record exceeds byte limit"}},
             {"abcd", {"abcd"}},
             {"\n\nab", {"\n", "\n", "ab"}},
             {"ab\xff\n", {"error: stream did not contain valid UTF-8"}},
         }) {
        StringSource source(c.input);
        // No total budget is set, so a size error here can come only from the cap on a single
        // record.
        ByteLimitedReader reader(source, std::nullopt);
        std::vector<std::string> got;
        while (true) {
            auto record = read_record_capped(reader, 4);
            if (!record) {
                got.push_back("error: " + record.error());
                break;
            }
            // Two levels are tested: the Result above is false on an error, while the optional
            // inside it is empty at the end of the input.
            if (!*record) break;
            got.push_back(**record);
        }
        EXPECT_EQ(got, c.expected) << c.input;
    }
}

TEST(WebDataBounded, CappedWriterAcceptsAllOrNothing) {
    ScratchDir dir;
    std::string path = dir.path + "/out";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    {
        CappedWriter writer(fd, 9);
        auto refused = write_capped(writer, "0123456789");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "output byte limit exceeded");
        // The ten bytes were one too many for 9, and the refusal used up nothing: no part of the
        // token was taken.
        EXPECT_EQ(writer.remaining(), 9u);
        // Token by token: a brace, a key, a colon fit; the value does not.
        for (std::string_view token : {"{", "\"ab\"", ":"}) EXPECT_TRUE(write_capped(writer, token));
        // The three tokens took 1 + 4 + 1 = 6 bytes, leaving 3. The quoted value needs 5 and is
        // refused, yet the digits 123 still fit exactly, so a refusal does not close the writer.
        EXPECT_FALSE(write_capped(writer, "\"xyz\""));
        EXPECT_TRUE(write_capped(writer, "123"));
        EXPECT_EQ(writer.remaining(), 0u);
    }  // released: the buffer reaches the file
    ::close(fd);
    EXPECT_EQ(slurp(path), "{\"ab\":123");
}

TEST(WebDataBounded, PublishingNeverReplacesAndLeavesNoTemporary) {
    ScratchDir dir;
    std::string existing = dir.file("taken", "old");
    auto write_new = [](CappedWriter& writer) { return write_capped(writer, "new"); };
    // The limit of 100 is far above the three bytes written, so the name being taken is the sole
    // reason to refuse.
    auto refused = publish_temp_file_noreplace(existing, write_new, 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "failed to persist temporary file: File exists (os error 17)");
    EXPECT_EQ(slurp(existing), "old");

    // Three bytes against a limit of 2 make the callback fail. The count below then covers the
    // temporary file as well as the target: just the file named taken may remain.
    auto too_big = publish_temp_file_noreplace(dir.path + "/big", write_new, 2);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "output byte limit exceeded");
    EXPECT_EQ(dir.entries(), 1u);

    // With a umask of 0 the mode seen below is the one the publisher asked for; a strict umask
    // could hide a wider one. The umask belongs to the whole process, so it is put back before an
    // ASSERT can leave the test.
    mode_t saved = ::umask(0);
    auto published = publish_temp_file_noreplace(dir.path + "/fresh", write_new, 3);
    ::umask(saved);
    ASSERT_TRUE(published);
    EXPECT_EQ(slurp(dir.path + "/fresh"), "new");
    struct stat info {};
    ASSERT_EQ(::stat((dir.path + "/fresh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The two entries are taken and fresh, so success leaves no temporary name behind either.
    EXPECT_EQ(dir.entries(), 2u);
}

TEST(WebDataBounded, BoundedOpenRefusesLinksDirectoriesAndOversize) {
    ScratchDir dir;
    std::string ten = dir.file("ten", "0123456789");
    std::string link = dir.path + "/link";
    ASSERT_EQ(::symlink(ten.c_str(), link.c_str()), 0);
    // A size equal to the maximum is accepted; the first case below lowers the maximum to 9 and
    // must fail for the same file.
    EXPECT_TRUE(open_bounded_regular_file(ten, 10));
    // The link points to a file that would pass, and its maximum of 100 is generous, so the
    // refusal is due to the link itself. The name with a NUL inside is built with an explicit
    // length of 3, as the literal would otherwise end after its first letter.
    struct Case {
        std::string path;
        uint64_t maximum;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {ten, 9, "expected bounded regular non-symlink file"},
             {link, 100, "expected bounded regular non-symlink file"},
             {dir.path, 100, "expected bounded regular non-symlink file"},
             {dir.path + "/missing", 100, "No such file or directory (os error 2)"},
             {std::string("a\0b", 3), 100, "file name contained an unexpected NUL byte"},
         }) {
        auto opened = open_bounded_regular_file(c.path, c.maximum);
        ASSERT_FALSE(opened) << c.path;
        EXPECT_EQ(opened.error(), c.expected);
    }
}

TEST(WebDataBounded, LimitArgumentIsAnIntInRange) {
    EXPECT_EQ(*read_limit_argument(Value::from_int(1), 5), 1);
    EXPECT_EQ(*read_limit_argument(Value::from_int(5), 5), 5);
    // Zero and 6 sit just outside the range. The float 1.0 is refused for its type, although its
    // value would fit.
    for (Value bad : {Value::from_int(0), Value::from_int(-1), Value::from_int(6), Value::from_float(1.0)}) {
        auto got = read_limit_argument(bad, 5);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "limit must be 1..5");
    }
}

}  // namespace
}  // namespace zorv
