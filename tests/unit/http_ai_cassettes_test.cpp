/*
 * Covers AI replies kept as JSON cassette files, from the text format up to the choice of mode. A
 * request is normalized and hashed, the hash names the file, and recording writes the reply there
 * with secrets masked; replay finds the file by the same hash and checks its version and stored
 * hash. The reader and writer are tested on plain strings, the store in a temporary directory, and
 * the settings through options and process-wide environment variables.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "interpreter/native_functions/http/ai/ai.hpp"
#include "interpreter/native_functions/http/ai/cassette_file.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

namespace fs = std::filesystem;

// kMeta is built from this string, so it must be defined first: globals in one source file are
// initialized in order. The store test also uses it as a file name, which makes name and stored
// hash agree.
const std::string kHash(64, 'a');

// The parts are pasted in as raw JSON, so a case can supply a value of the wrong type, such as a
// quoted version.
std::string cassette_text(const std::string& version, const std::string& meta, const std::string& response) {
    return R"({"_cassette_version":)" + version + R"(,"request_meta":)" + meta + R"(,"response":)" + response + "}";
}
const std::string kMeta =
    R"({"hash":")" + kHash + R"(","surface":"ai_chat","endpoint":"e","model":"m","normalized":{}})";
const std::string kResponse = R"({"status":200,"headers":{"content-type":"application/json"},"body":"{}"})";

TEST(AiCassetteReader, AcceptsEitherShapeAndRefusesBrokenOnes) {
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    // A cassette may be an object or an array with fixed positions. For objects, member order and
    // unknown members do not matter, but a repeated member is refused. The status
    // 9223372036854775808 is one above the largest signed 64-bit value, and 1.0 does not count as
    // an integer.
    const Case cases[] = {
        {cassette_text("1", kMeta, kResponse), ""},
        {R"([1,[")" + kHash + R"(","ai_chat","e","m",null],[429,{},"x"]])", ""},
        {R"({"extra":[1],"response":)" + kResponse + R"(,"request_meta":)" + kMeta + R"(,"_cassette_version":2})", ""},
        {cassette_text("1", kMeta, kResponse) + " \n", ""},
        {cassette_text("1", kMeta, kResponse) + "x", "parse error at line 1"},
        {cassette_text("1", kMeta, R"({"status":200,"status":201,"headers":{},"body":""})"),
         "member 'status' is given twice"},
        {cassette_text("1", kMeta, R"({"status":200,"body":""})"), "response is missing member 'headers'"},
        {cassette_text("\"1\"", kMeta, kResponse), "member '_cassette_version' must be a signed 64-bit integer"},
        {cassette_text("1.0", kMeta, kResponse), "member '_cassette_version' must be a signed 64-bit integer"},
        {cassette_text("1", kMeta, R"({"status":9223372036854775808,"headers":{},"body":""})"),
         "member 'status' must be"},
        {cassette_text("1", kMeta, R"({"status":200,"headers":{"a":1},"body":""})"), "member 'headers' must be"},
        {cassette_text("1", R"({"hash":1})", kResponse), "member 'hash' must be a string"},
        {cassette_text("1", "\"meta\"", kResponse), "request_meta must be an object or an array"},
        {"[1]", "the cassette is missing member 'request_meta'"},
        {"7", "the cassette must be an object or an array"},
    };
    for (const Case& c : cases) {
        auto read = read_stored_ai_cassette(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read.ok()) << c.text << " -> " << (read.ok() ? "" : read.error());
        } else {
            ASSERT_FALSE(read.ok()) << c.text;
            // Only a part of the message is compared, so the reader may add detail around it.
            EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
        }
    }
    // The indexes below refer to the array-shaped row and the version 2 row, so rows inserted
    // above them would change what is checked. The reader accepts version 2; refusing it is left
    // to replay.
    auto positional = read_stored_ai_cassette(cases[1].text);
    EXPECT_EQ(positional->status, 429);
    EXPECT_EQ(positional->body, "x");
    EXPECT_EQ(read_stored_ai_cassette(cases[2].text)->version, 2);
}

TEST(AiCassetteWriter, PrettyMembersInOrder) {
    StoredAiCassette cassette;
    cassette.hash = "h";
    cassette.surface = "ai_chat";
    cassette.endpoint = "e";
    cassette.model = "m";
    // An ordered document keeps members as they were parsed, which lets the output be compared as
    // one exact string.
    cassette.normalized = nlohmann::ordered_json::parse(R"({"a":[],"b":{}})");
    cassette.status = 200;
    cassette.headers = {{"x", "y"}};
    cassette.body = "é";
    // The test never sets a version, yet 1 is expected. Empty containers stay on one line, and
    // non-ASCII text is written as it is, not as an escape.
    const std::string expected = "{\n  \"_cassette_version\": 1,\n  \"request_meta\": {\n    \"hash\": \"h\",\n"
                                 "    \"surface\": \"ai_chat\",\n    \"endpoint\": \"e\",\n    \"model\": \"m\",\n"
                                 "    \"normalized\": {\n      \"a\": [],\n      \"b\": {}\n    }\n  },\n"
                                 "  \"response\": {\n    \"status\": 200,\n    \"headers\": {\n      \"x\": \"y\"\n"
                                 "    },\n    \"body\": \"é\"\n  }\n}";
    EXPECT_EQ(write_stored_ai_cassette(cassette).value(), expected);
    EXPECT_EQ(read_stored_ai_cassette(expected)->body, "é");
}

// Gives each test its own directory and options with secrets planted in the endpoint, the key and
// a header, so that a value missed by masking shows up in the recorded file.
class AiCassetteStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable array and not a
        // string literal.
        char pattern[] = "/tmp/zorv-ai-cassettes-XXXXXX";
        root_ = mkdtemp(pattern);
        options_.endpoint = " http://127.0.0.1:1/v1?key=sk-test-0123456789 ";
        options_.model = "m";
        options_.api_key = "sk-test-0123456789";
        options_.headers = {{"X-Trace", "t"}, {"X-Api-Key", "hk-1-0123456789"}};
    }
    void TearDown() override { fs::remove_all(root_); }

    Value normalized() const {
        DictMap body;
        dict_insert(body, "model", value_string_from_str("m"));
        // Puts the key in the request body too, since the normalized request is stored in the
        // cassette.
        dict_insert(body, "note", value_string_from_str("uses sk-test-0123456789"));
        return normalize_ai_request(options_, Value::new_dict(std::move(body)));
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
    AiOptions options_;
};

TEST_F(AiCassetteStore, RecordsRedactedAndReplays) {
    Value request = normalized();
    std::string hash = hash_normalized_ai_request(request).value();
    // Neither level exists yet, so recording has to create both.
    fs::path dir = root_ / "nested" / "cas";
    DictMap headers;
    dict_insert(headers, "content-type", value_string_from_str("application/json"));
    dict_insert(headers, "date", value_string_from_str("Tue, 15 Nov 1994 08:12:31 GMT"));
    dict_insert(headers, "x-echo", value_string_from_str("key hk-1-0123456789"));
    // The status is 401: a failed reply is recorded and replayed like a successful one.
    ASSERT_TRUE(record_ai_cassette("ai_chat", dir.string(), hash, request, options_, 401,
                                   Value::new_dict(std::move(headers)), "auth=Bearer sk-test-0123456789")
                    .ok());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename());
    // Exactly one entry also shows that no staging file stayed beside the cassette.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], hash + ".json");
    struct stat info{};
    ASSERT_EQ(::stat((dir / files[0]).c_str(), &info), 0);
    // The mask selects the group and other bits: mode 0600 gives 0, while 0644 would give 0044 and
    // fail.
    EXPECT_EQ(info.st_mode & 0077, 0u);
    std::string text = read(dir / files[0]);
    EXPECT_EQ(text.find("sk-test-0123456789"), std::string::npos);
    EXPECT_EQ(text.find("hk-1-0123456789"), std::string::npos);
    // The date is masked whole because of its header name, whereas the note loses only the key
    // inside it.
    EXPECT_NE(text.find("\"date\": \"[redacted]\""), std::string::npos);
    EXPECT_NE(text.find("uses [redacted]"), std::string::npos);

    auto replayed = replay_ai_cassette("ai_chat", dir.string(), hash);
    ASSERT_TRUE(replayed.ok()) << replayed.error();
    ASSERT_TRUE(replayed->hit.has_value());
    EXPECT_EQ(replayed->hit->status, 401);
    // Replay returns the stored text, so the caller sees the mask and not the original reply.
    EXPECT_EQ(replayed->hit->body_text, "auth=Bearer [redacted]");
    EXPECT_EQ(dict_get(replayed->hit->headers, "date")->text(), "[redacted]");
    // An unknown hash or an absent directory is a successful result with no hit, which lets
    // callers tell a miss from a broken cassette.
    EXPECT_FALSE(replay_ai_cassette("ai_chat", dir.string(), std::string(64, 'b'))->hit.has_value());
    EXPECT_FALSE(replay_ai_cassette("ai_chat", (root_ / "absent").string(), hash)->hit.has_value());
}

TEST_F(AiCassetteStore, BrokenCassettesAreErrorsNotMisses) {
    std::string path = (root_ / (kHash + ".json")).string();
    // Each call overwrites the file. The stream is a temporary, so it is flushed and closed before
    // replay reads the path.
    auto failure = [&](const std::string& text) {
        std::ofstream(path) << text;
        auto replayed = replay_ai_cassette("ai_chat", root_.string(), kHash);
        return replayed.ok() ? std::string("ok") : replayed.error();
    };
    const std::string quoted = "ai_chat failed: cassette '" + path + "'";
    EXPECT_EQ(failure(cassette_text("2", kMeta, kResponse)), quoted + " has unsupported version 2");
    std::string other(64, 'c');
    std::string meta = kMeta;
    // Changes the hash inside the file only; the file name still carries the requested one, which
    // produces the mismatch.
    meta.replace(meta.find(kHash), kHash.size(), other);
    EXPECT_EQ(failure(cassette_text("1", meta, kResponse)),
              quoted + " hash mismatch (expected " + kHash + ", found " + other + ")");
    // Finding the text at position 0 is a prefix check, so the parser's own wording stays open.
    EXPECT_EQ(failure("{").rfind(quoted + " was not valid JSON (", 0), 0u);
    fs::remove(path);
    // A directory in the file's place makes the read fail for a reason other than absence. The
    // message is tagged replay_miss, yet the result is an error and not an empty hit.
    fs::create_directory(path);
    auto replayed = replay_ai_cassette("ai_chat", root_.string(), kHash);
    ASSERT_FALSE(replayed.ok());
    EXPECT_EQ(replayed.error(),
              "ai_chat failed: kind:\"replay_miss\" cassette '" + path + "' could not be read: Is a directory");

    // A recording that cannot be published leaves no staging file behind.
    auto recorded = record_ai_cassette("ai_chat", root_.string(), kHash, normalized(), options_, 200,
                                       Value::new_dict(DictMap{}), "x");
    ASSERT_FALSE(recorded.ok());
    EXPECT_EQ(recorded.error().rfind("ai_chat failed: could not finalize AI cassette '" + path + "': ", 0), 0u);
    size_t entries = 0;
    // The comparison adds 0 or 1, counting everything except the directory that blocks the path.
    for (const auto& entry : fs::directory_iterator(root_)) entries += entry.path() != path;
    EXPECT_EQ(entries, 0u);
}

// The cassette option first, the environment when it is absent.
TEST(AiCassetteSettings, OptionThenEnvironment) {
    using Kind = CassetteMode::Kind;
    auto dict = [](std::initializer_list<std::pair<const char*, Value>> entries) {
        DictMap map;
        for (const auto& [key, value] : entries) dict_insert(map, key, value);
        return Value::new_dict(std::move(map));
    };
    auto text = [](const char* t) { return value_string_from_str(t); };
    // Renders the outcome as the mode, the replay directory, a bar and the record directory, or
    // returns the error text.
    auto mode_of = [](const Value& cassette) -> std::string {
        std::vector<std::pair<std::string, Value>> options{{"cassette", cassette}};
        auto mode = parse_cassette_options(options, "ai_chat");
        if (!mode) return mode.error();
        // Indexed by the numeric value of the kind, so the names must follow the order of the
        // enum.
        const char* names[] = {"off", "record", "replay", "fallthrough"};
        return std::string(names[static_cast<int>(mode->kind)]) + " " + mode->replay_dir + "|" + mode->record_dir;
    };
    ::unsetenv("ZORV_AI_RECORD");
    ::unsetenv("ZORV_AI_REPLAY");
    ::unsetenv("ZORV_AI_REPLAY_MODE");
    // The mode is trimmed, ignores case and takes strict as replay, but the directory keeps its
    // blanks. An empty dictionary, checked next, also means replay and fails just for want of a
    // directory.
    EXPECT_EQ(mode_of(dict({{"mode", text(" Strict ")}, {"dir", text(" d ")}})), "replay  d |");
    EXPECT_EQ(mode_of(dict({})), "ai_chat() requires options.cassette.dir or ZORV_AI_REPLAY for replay mode");
    EXPECT_EQ(mode_of(dict({{"mode", text("none")}})), "off |");
    // Both entries are wrong and the directory is reported, so it is checked before the mode. The
    // next case shows that a blank directory is refused even when the mode is off.
    EXPECT_EQ(mode_of(dict({{"mode", text("bogus")}, {"dir", Value::from_int(1)}})),
              "ai_chat() requires options.cassette.dir to be a string");
    EXPECT_EQ(mode_of(dict({{"mode", text("off")}, {"dir", text("  ")}})),
              "ai_chat() requires options.cassette.dir to be a non-empty string");
    EXPECT_EQ(mode_of(dict({{"mode", text("bogus")}})),
              "ai_chat() requires options.cassette.mode to be one of off, record, replay, strict, or fallthrough");
    EXPECT_EQ(mode_of(dict({{"mode", Value::from_int(1)}})), "ai_chat() requires options.cassette.mode to be a string");
    EXPECT_EQ(mode_of(text("x")), "ai_chat() requires options.cassette to be a dictionary when provided");
    EXPECT_EQ(mode_of(dict({{"mode", text("record")}})),
              "ai_chat() requires options.cassette.dir or ZORV_AI_RECORD for record mode");
    EXPECT_EQ(mode_of(dict({{"mode", text("fallthrough")}})),
              "ai_chat() requires options.cassette.dir, ZORV_AI_REPLAY, or ZORV_AI_RECORD for fallthrough mode");
    // A single directory serves both purposes: replay looks there first and recording writes
    // there.
    EXPECT_EQ(mode_of(dict({{"mode", text("fallthrough")}, {"dir", text("p")}})), "fallthrough p|p");

    // With no cassette option the environment decides. The steps below build on each other's
    // variables, so their order matters, and the variables are cleared at the end because they
    // would outlast the test.
    std::vector<std::pair<std::string, Value>> none;
    auto env_mode = [&]() { return parse_cassette_options(none, "ai_chat").value(); };
    EXPECT_EQ(env_mode().kind, Kind::Off);
    ::setenv("ZORV_AI_RECORD", " rec ", 1);
    EXPECT_EQ(env_mode().kind, Kind::Record);
    // Unlike the option, a directory from the environment is trimmed.
    EXPECT_EQ(env_mode().record_dir, "rec");
    EXPECT_EQ(mode_of(dict({{"mode", text("fallthrough")}})), "fallthrough rec|rec");
    ::setenv("ZORV_AI_REPLAY", "   ", 1);
    // A replay variable of blanks counts as unset, so record still applies.
    EXPECT_EQ(env_mode().kind, Kind::Record);
    ::setenv("ZORV_AI_REPLAY", "rep", 1);
    // With both variables set and no mode given, replay wins over record.
    EXPECT_EQ(env_mode().kind, Kind::Replay);
    ::setenv("ZORV_AI_REPLAY_MODE", "FallThrough ", 1);
    EXPECT_EQ(env_mode().kind, Kind::Fallthrough);
    EXPECT_EQ(env_mode().replay_dir + "|" + env_mode().record_dir, "rep|rec");
    ::unsetenv("ZORV_AI_RECORD");
    // Without a record directory, fallthrough records into the replay directory.
    EXPECT_EQ(env_mode().record_dir, "rep");
    ::unsetenv("ZORV_AI_REPLAY");
    ::unsetenv("ZORV_AI_REPLAY_MODE");
}

}  // namespace
}  // namespace zorv
