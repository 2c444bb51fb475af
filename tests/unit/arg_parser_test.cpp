/*
 * Tests the script argument parser and its help text. spec() builds a declaration, and
 * parse_text() runs the parser and writes the resulting entries, or the error, as one line. Since
 * that line keeps insertion order, the expected strings also pin where entries stand: options
 * given come first, in the order they were used, then those left out, in declared order.
 */
#include "interpreter/arg_parser.hpp"

#include <gtest/gtest.h>

#include "interpreter/value_display.hpp"

namespace zorv {
namespace {

ArgumentSpec spec(std::string long_name, std::string type = "string") {
    ArgumentSpec s;
    s.long_name = std::move(long_name);
    s.type = std::move(type);
    return s;
}

// "key=debug form" per entry in insertion order, or "error: message".
std::string parse_text(const std::vector<ArgumentSpec>& specs, const std::vector<std::string>& args) {
    auto parsed = argparser_parse(specs, args);
    if (!parsed) return "error: " + parsed.error();
    std::string out;
    for (const auto& entry : *parsed) {
        if (!out.empty()) out += ' ';
        const Value& v = entry.value;
        // The tag is needed because a float can display like an int: 25.0 prints as "25". Null,
        // bool and list values get no tag.
        std::string kind = v.is(ValueTag::Int) ? "int " : v.is(ValueTag::Float) ? "float " : v.is(ValueTag::Str) ? "str " : "";
        out += entry.key->text + "=" + kind + value_to_display_string(v).value();
    }
    return out;
}

// With nothing declared, any text starting with "-" is an unknown option, even "-" and "-5". Other
// texts, the empty one included, are collected as positionals.
TEST(ArgParserParse, WithoutSpecs) {
    EXPECT_EQ(parse_text({}, {}), "");
    EXPECT_EQ(parse_text({}, {"x", ""}), "_positional=[x, ]");
    for (const char* option : {"-v", "--", "-", "--count=3", "-abc", "--help", "-5"}) {
        EXPECT_EQ(parse_text({}, {option}), std::string("error: Unknown argument: ") + option);
    }
}

// An option that takes a value accepts the next text even if it starts with a dash, as in "--count
// -5". A bool takes none, so "--bad" after "--on" is read as an option. A repeated option keeps
// its last value.
TEST(ArgParserParse, TypedValuesAndTheirFailures) {
    std::vector<ArgumentSpec> specs{spec("--count", "int"), spec("--ratio", "float"), spec("--on", "bool")};
    struct Row {
        std::vector<std::string> args;
        std::string expected;
    };
    // Options left out become null, or false for a bool. 9223372036854775808 is one more than a
    // signed 64-bit integer can hold.
    std::vector<Row> rows{
        {{"--count", "-5"}, "count=int -5 ratio=null on=false"},
        {{"--count", "+7", "--count", "8"}, "count=int 8 ratio=null on=false"},
        {{"--count"}, "error: Argument --count requires a value"},
        {{"--count", "abc"}, "error: Argument --count requires an integer value, got: abc"},
        {{"--count", "9223372036854775808"},
         "error: Argument --count requires an integer value, got: 9223372036854775808"},
        {{"--count", "+-1"}, "error: Argument --count requires an integer value, got: +-1"},
        {{"--count", " 1"}, "error: Argument --count requires an integer value, got:  1"},
        {{"--ratio", "2.5e1", "--on"}, "ratio=float 25 on=true count=null"},
        {{"--ratio", "-INF"}, "ratio=float -inf count=null on=false"},
        {{"--ratio", "x1"}, "error: Argument --ratio requires a float value, got: x1"},
        {{"--on", "--bad"}, "error: Unknown argument: --bad"},
    };
    // front() requires every row to have at least one argument.
    for (const Row& row : rows) EXPECT_EQ(parse_text(specs, row.args), row.expected) << row.args.front();
}

// Errors name the long form even when the short one was typed.
TEST(ArgParserParse, ShortFormsKeysAndRequired) {
    ArgumentSpec name = spec("--name");
    name.short_name = "-n";
    name.required = true;
    EXPECT_EQ(parse_text({name}, {"-n", "Bob"}), "name=str Bob");
    EXPECT_EQ(parse_text({name}, {"-n"}), "error: Argument --name requires a value");
    EXPECT_EQ(parse_text({name}, {}), "error: Required argument --name is missing");
    // A default does not satisfy `required`.
    name.default_text = "Ann";
    EXPECT_EQ(parse_text({name}, {}), "error: Required argument --name is missing");
    // Leading dashes are removed from the key in pairs: "----x" gives "x", "---y" keeps one dash
    // and "-c" is unchanged.
    EXPECT_EQ(parse_text({spec("----x"), spec("---y"), spec("-c")}, {}), "x=null -y=null -c=null");
    // A declared name without dashes is not matched by the same text on the command line, so the
    // required argument stays missing.
    ArgumentSpec bare = spec("name");
    bare.required = true;
    EXPECT_EQ(parse_text({bare}, {"name"}), "error: Required argument name is missing");
    // The first declared spec that accepts a text wins.
    ArgumentSpec other = spec("--other");
    other.short_name = "--first";
    EXPECT_EQ(parse_text({spec("--first", "bool"), other}, {"--first"}), "first=true other=null");
}

// A bool default is true for exactly "true". Number defaults that do not parse become 0 instead of
// failing, and the unknown type "number" keeps its default as a string.
TEST(ArgParserParse, DefaultsWhenNotGiven) {
    auto with_default = [](std::string type, std::string text) {
        ArgumentSpec s = spec("--v", std::move(type));
        s.default_text = std::move(text);
        return parse_text({s}, {});
    };
    EXPECT_EQ(with_default("bool", "true"), "v=true");
    EXPECT_EQ(with_default("bool", "True"), "v=false");
    EXPECT_EQ(with_default("bool", "1"), "v=false");
    EXPECT_EQ(with_default("int", "12"), "v=int 12");
    EXPECT_EQ(with_default("int", "x"), "v=int 0");
    EXPECT_EQ(with_default("float", "x"), "v=float 0");
    EXPECT_EQ(with_default("string", "hi"), "v=str hi");
    EXPECT_EQ(with_default("number", "7"), "v=str 7");
    EXPECT_EQ(parse_text({spec("--v", "Int")}, {}), "v=null");
    // Type names are case-sensitive, and an unknown one is an error once the option is used; left
    // out, it gave null above.
    EXPECT_EQ(parse_text({spec("--v", "Int")}, {"--v", "1"}), "error: Unknown argument type: Int");
}

// The spec's key equals the one for positionals, so the list replaces the null and a single entry
// remains.
TEST(ArgParserParse, PositionalEntryComesLastAndWins) {
    EXPECT_EQ(parse_text({spec("--_positional")}, {"a"}), "_positional=[a]");
}

// Program name and description are each followed by a blank line even when empty, hence the four
// newlines.
TEST(ArgParserHelp, Layout) {
    EXPECT_EQ(argparser_help_text({}, "", ""), "\n\n\n\nOptions:\n");
    ArgumentSpec count = spec("--count", "int");
    count.short_name = "-c";
    count.help = "How many";
    count.required = true;
    count.default_text = "3";
    // Without a short form, six spaces keep the long names aligned. The type is hidden for exactly
    // "bool", so "Bool" is shown.
    ArgumentSpec flag = spec("--verbose", "bool");
    ArgumentSpec odd = spec("--odd", "Bool");
    EXPECT_EQ(argparser_help_text(std::vector{count, flag, odd}, "tool", "Does things"),
              "tool\n\nDoes things\n\nOptions:\n"
              "  -c, --count <int> (required) [default: 3]\n"
              "        How many\n"
              "      --verbose\n"
              "      --odd <Bool>\n");
}

}  // namespace
}  // namespace zorv
