// What scripts cannot reach yet: the dictionary kinds other than Dict,
// secrets, texts that are not UTF-8, and inputs too large to write inline.
#include <gtest/gtest.h>

#include <string>

#include "builtins/csv_uri.hpp"
#include "builtins/json.hpp"
#include "builtins/toml_yaml.hpp"

namespace zorv {
namespace {

// Folds success and failure into one string, so both can be compared the same way; the ERR prefix
// keeps an error message from passing for output.
std::string ok_text(const Result<std::string, std::string>& result) { return result ? result.value() : "ERR " + result.error(); }

std::string json_of(const Value& value) { return ok_text(value_to_json_string(value)); }

Value keyed(std::initializer_list<std::pair<const char*, Value>> entries) {
    DictMap map;
    for (const auto& [key, value] : entries) dict_insert(map, key, value);
    return Value::new_dict(std::move(map));
}

// The lengths are not compared here, which lets a test build a dict with more names than values.
Value fixed(std::vector<const char*> names, std::vector<Value> values) {
    std::vector<StrRef> keys;
    for (const char* name : names) keys.push_back(make_text(name));
    return value_fixed_dict(std::move(values), Ref<KeyListObject>::make(std::move(keys)));
}

// Each value equals its own index, so in a dense dict every key stands next to the same number.
std::vector<Value> ints(int count) {
    std::vector<Value> out;
    for (int i = 0; i < count; ++i) out.push_back(Value::from_int(i));
    return out;
}

TEST(BuiltinsEncoding, DictionaryKindsWriteSortedNames) {
    // JSON names are sorted as text: "10" comes before "2" because '1' sorts before '2'. Numeric
    // order would give -3, 2, 10.
    IntDictMap map;
    map.insert_or_assign(2, Value::from_int(20));
    map.insert_or_assign(10, Value::from_int(100));
    map.insert_or_assign(-3, Value::null());
    EXPECT_EQ(json_of(value_int_dict(map)), R"({"-3":null,"10":100,"2":20})");
    EXPECT_EQ(json_of(value_dense_int_dict(ints(3))), R"({"0":0,"1":1,"2":2})");
    EXPECT_EQ(json_of(value_dense_int_dict_int({5, std::nullopt})), R"({"0":5,"1":null})");
    EXPECT_EQ(json_of(value_dense_int_dict_int_full({7, 8})), R"({"0":7,"1":8})");
    EXPECT_EQ(json_of(fixed({"b", "a"}, {Value::from_int(1), Value::from_int(2)})), R"({"a":2,"b":1})");
    // A FixedDict pairs names and values up to the shorter list.
    EXPECT_EQ(json_of(fixed({"b", "a", "c"}, {Value::from_int(1), Value::from_int(2)})), R"({"a":2,"b":1})");
}

TEST(BuiltinsEncoding, DenseDictionaryAsTomlSortsKeysAsText) {
    // Eleven entries are the fewest that produce a two-digit key, and 10 then has to land between
    // 1 and 2. The dict sits under d, so it is written as a table with its own header.
    Value dense = keyed({{"d", value_dense_int_dict(ints(11))}});
    EXPECT_EQ(ok_text(to_toml_text(dense)),
              "[d]\n0 = 0\n1 = 1\n10 = 10\n2 = 2\n3 = 3\n4 = 4\n5 = 5\n6 = 6\n7 = 7\n8 = 8\n9 = 9\n");
    IntDictMap map;
    // The YAML key is expected in quotes, since a bare -3 would read back as a number and not as
    // text.
    map.insert_or_assign(-3, Value::from_int(1));
    EXPECT_EQ(ok_text(to_yaml_text(value_int_dict(map))), "\"-3\": 1\n");
}

TEST(BuiltinsEncoding, SecretsAreNeverWritten) {
    // One row goes through every writer, and each must put three stars in place of the text. YAML
    // needs quotes around them, because a bare star starts an alias there; CSV writes them bare.
    Value row = keyed({{"k", value_secret("hunter2")}});
    EXPECT_EQ(json_of(row), R"({"k":"***"})");
    EXPECT_EQ(ok_text(value_to_json_pretty_string(row)), "{\n  \"k\": \"***\"\n}");
    EXPECT_EQ(ok_text(to_toml_text(row)), "k = \"***\"\n");
    EXPECT_EQ(ok_text(to_yaml_text(row)), "k: \"***\"\n");
    EXPECT_EQ(ok_text(write_csv_rows(value_array({row}))), "k\n***\n");
}

TEST(BuiltinsEncoding, TextThatIsNotUtf8IsRefused) {
    // The index counts bytes from zero: "ok" takes 0 and 1, so the bad byte is at 2.
    EXPECT_EQ(json_of(value_string_from_str("ok\xFF")),
              "ERR JSON serialization error: invalid UTF-8 byte at index 2: 0xFF");
    // 0xC3 opens a two-byte sequence that never finishes, so a cut-off character is refused just
    // like a byte that no UTF-8 text can hold.
    EXPECT_EQ(ok_text(to_yaml_text(value_string_from_str("\xC3"))), "ERR YAML serialization error: output is not valid UTF-8");
    EXPECT_EQ(ok_text(to_toml_text(keyed({{"a", value_string_from_str("x\xFFy")}}))),
              "ERR TOML serialization error: text is not valid UTF-8");
    // Names are checked as well as values: here the value is null and only the key is bad.
    EXPECT_EQ(ok_text(to_toml_text(keyed({{"k\xFE", Value::null()}}))), "ERR TOML serialization error: text is not valid UTF-8");
    EXPECT_EQ(ok_text(write_csv_rows(value_array({keyed({{"a", value_string_from_str("\xFF")}})}))),
              "ERR CSV encoding error: a name or cell is not valid UTF-8");
    auto yaml = parse_yaml_text("a: \xFF\n");
    ASSERT_FALSE(yaml.ok());
    EXPECT_EQ(yaml.error(), "YAML parse error: input is not valid UTF-8");
    auto csv = parse_csv_text("a\n\xFF\n");
    ASSERT_FALSE(csv.ok());
    EXPECT_EQ(csv.error(), "CSV parse error: record 1 (line: 2, byte: 2): invalid UTF-8 in field 0");
}

TEST(BuiltinsEncoding, TrickyTextsReadBackAsWritten) {
    // Each text as both key and value, through each writer and its reader.
    const char* texts[] = {"123", "true", "null", "~", "", " a", "a ", "- x", "? x", "#c", "a: b", "*x", "&x", "!x",
                           "|", ">", "'", "\"", "[", "{", "0x1F", "1e3", ".inf", "--- x", "...", "yes", "a'b",
                           "multi\nline", "tab\there", "x\r\ny", "\x01", "\x7f", "back\\slash", "é ü", "\xe2\x80\xa8"};
    // The list mixes texts that would read as a number, boolean or null if left bare, texts that
    // begin with a mark of the format, and control characters or line breaks that need an escape.
    for (const char* text : texts) {
        Value doc = keyed({{text, value_string_from_str(text)}});
        auto yaml = to_yaml_text(doc);
        auto toml = to_toml_text(doc);
        auto json = value_to_json_string(doc);
        // All three writers must succeed before their output is taken below; the text is printed
        // to tell which entry failed.
        ASSERT_TRUE(yaml.ok() && toml.ok() && json.ok()) << text;
        auto from_yaml = parse_yaml_text(yaml.value());
        auto from_toml = parse_toml_text(toml.value());
        auto from_json = parse_json_text(json.value());
        ASSERT_TRUE(from_yaml.ok()) << text << ": " << from_yaml.error();
        ASSERT_TRUE(from_toml.ok()) << text << ": " << from_toml.error();
        ASSERT_TRUE(from_json.ok()) << text << ": " << from_json.error();
        // Values are compared and not output text, so a writer may change its quoting freely as
        // long as its reader returns the same key and value.
        EXPECT_EQ(from_yaml.value().equals(doc), Equality::Equal) << text << "\n" << yaml.value();
        EXPECT_EQ(from_toml.value().equals(doc), Equality::Equal) << text << "\n" << toml.value();
        EXPECT_EQ(from_json.value().equals(doc), Equality::Equal) << text << "\n" << json.value();
    }
}

TEST(BuiltinsEncoding, JsonInputSizeLimit) {
    // A string literal filling the limit exactly, then one byte more.
    std::string text = "\"" + std::string(kJsonMaxInputBytes - 2, 'x') + "\"";
    auto parsed = parse_json_text(text);
    ASSERT_TRUE(parsed.ok());
    // The two quotes count towards the input limit, so the longest string that fits is two bytes
    // shorter than the limit.
    EXPECT_EQ(parsed.value().text().size(), kJsonMaxInputBytes - 2);
    // A trailing space is harmless to JSON, so the refusal can only come from the size.
    text.push_back(' ');
    auto refused = parse_json_text(text);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "JSON input exceeds maximum input size of 8388608 bytes");
}

TEST(BuiltinsEncoding, LongTomlInputsGetTheShortMessage) {
    // The same fault in a 512-byte and a 513-byte document.
    auto document = [](size_t size) {
        // The first line holds the fault, and the rest is a comment that only pads the document.
        std::string text = "a = =\n# ";
        // The opening takes 8 bytes and the last newline 1, so a size of 512 gets 503 filler
        // letters. A size below 9 would wrap the unsigned subtraction.
        text += std::string(size - text.size() - 1, 'c');
        text += "\n";
        return text;
    };
    auto short_fault = parse_toml_text(document(512));
    ASSERT_FALSE(short_fault.ok());
    // Searching backwards from position 0 matches only at the start, so this pins the beginning of
    // the message and leaves the rest open.
    EXPECT_EQ(short_fault.error().rfind("TOML parse error: TOML parse error at line 1, column 5\n", 0), 0u);
    auto long_fault = parse_toml_text(document(513));
    ASSERT_FALSE(long_fault.ok());
    // Column 5 above and bytes 4..5 here are the same second equals sign, counted from one and
    // from zero.
    EXPECT_EQ(long_fault.error(), "TOML parse error at bytes 4..5: Error while parsing value: could not determine value type");
}

TEST(BuiltinsEncoding, TomlNestingIsBoundedBeforeParsing) {
    // Dotted keys and headers have no limit of the parser's own.
    auto dotted = [](size_t segments) {
        // Builds a path with the given number of names, so dotted(3) is a.a.a.
        std::string path = "a";
        for (size_t i = 1; i < segments; ++i) path += ".a";
        return path;
    };
    const std::string refused = "TOML parse error: document nests deeper than 128 levels";
    // A header, a dotted key and plain arrays each go past the limit alone. In the last text each
    // path has only 100 names, so its refusal shows that levels add up across inline tables.
    for (const std::string& text : {"[" + dotted(100000) + "]\nx = 1\n", dotted(100000) + " = 1\n",
                                    "x = " + std::string(200, '[') + std::string(200, ']') + "\n",
                                    "x = {" + dotted(100) + " = {" + dotted(100) + " = 1}}\n"}) {
        auto parsed = parse_toml_text(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), refused);
    }
    // Dots inside strings and numbers do not count as nesting.
    EXPECT_TRUE(parse_toml_text("[" + dotted(100) + "]\nv = \"" + std::string(500, '.') + "\"\nf = 1.5\n").ok());
    // Only the dot between t and 'q.r' separates names; the others belong to floats, a quoted name
    // or a literal string.
    EXPECT_TRUE(parse_toml_text("x = [\n  1.5,\n  2.5,\n]\n[t.'q.r']\ns = '''a.b.c'''\n").ok());
}

TEST(BuiltinsEncoding, YamlAliasesCannotExpandWithoutBound) {
    // The first line holds 10 items, and each line from b to i lists the one before it ten times.
    // Fully expanded, i would stand for 10^9 items from less than a kilobyte of text.
    std::string text = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    std::string previous = "a";
    for (char name = 'b'; name <= 'i'; ++name) {
        text += std::string(1, name) + ": &" + name + " [";
        for (int i = 0; i < 10; ++i) text += (i ? ", *" : "*") + previous;
        text += "]\n";
        // Moves on only once the line is complete, so that each line refers to an anchor already
        // defined above it.
        previous = std::string(1, name);
    }
    auto parsed = parse_yaml_text(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "YAML parse error: repetition limit exceeded");
    // A modest reuse of an anchor is fine.
    EXPECT_TRUE(parse_yaml_text("a: &a [1, 2]\nb: [*a, *a, *a]\n").ok());
}

TEST(BuiltinsEncoding, YamlNestingLimit) {
    // Gives nothing but brackets, so nested(2) is [[]] and the depth equals the number of opening
    // brackets.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_yaml_text(nested(127)).ok());
    auto refused = parse_yaml_text(nested(128));
    ASSERT_FALSE(refused.ok());
    // Column 128 is the 128th opening bracket, the first one past the deepest nesting that is
    // accepted.
    EXPECT_EQ(refused.error(), "YAML parse error: recursion limit exceeded at line 1 column 128");
    // Aliases count with the nesting they land in.
    std::string text = "a: &a " + nested(100) + "\nb: " + std::string(40, '[') + "*a" + std::string(40, ']') + "\n";
    // The 100 levels under the anchor and the 40 around the alias would each pass alone, but
    // together they reach 140.
    auto aliased = parse_yaml_text(text);
    ASSERT_FALSE(aliased.ok());
    EXPECT_EQ(aliased.error().rfind("YAML parse error: recursion limit exceeded", 0), 0u);
}

TEST(BuiltinsEncoding, CsvRowColumnsSortByBytes) {
    // Upper-case B is byte 0x42 and comes before a at 0x61; an order that ignored case would put a
    // first.
    Value row = keyed({{"b", Value::from_int(1)}, {"a", Value::from_int(2)}, {"B", Value::from_int(3)}});
    auto columns = csv_row_columns(row);
    ASSERT_TRUE(columns.ok());
    ASSERT_EQ(columns.value().size(), 3u);
    EXPECT_EQ(columns.value()[0].name, "B");
    EXPECT_EQ(columns.value()[1].name, "a");
    EXPECT_EQ(columns.value()[2].name, "b");
    // A row that is not a dictionary gives an error and not an empty column list.
    auto refused = csv_row_columns(Value::from_int(1));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "CSV requires array of dictionaries");
}

}  // namespace
}  // namespace zorv
