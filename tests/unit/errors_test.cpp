// Diagnostics: hint table, text forms, JSON forms and the message helpers.
#include <gtest/gtest.h>

#include <sstream>

#include "errors/errors.hpp"
#include "type_checker/static_type.hpp"

namespace zorv {
namespace {

// The expected texts are written out here instead of being read from the library, so a change of
// wording there fails the tests. This one is needed twice, by the hint table and by the full
// report layout.
const char* undefined_help =
    "Define this name before using it, check the spelling, or import the module that provides it.";
const char* call_help = "Call only functions, closures, methods, or imported callable values.";

// The rows show how the rules match. "Undefined variable: " counts only at the start and with its
// colon, so "Undefined variable x" and "x Undefined variable: y" get no help, while "is not
// defined" is found in the middle of a message. Rewording a runtime message can therefore silently
// cost it its hint.
TEST(DiagnosticHints, RulesInOrder) {
    struct Case {
        const char* message;
        const char* help;  // nullptr: no rule matches
    };
    const Case cases[] = {
        {"Undefined variable: x", undefined_help},
        {"Undefined variable x", nullptr},
        {"name x is not defined here", undefined_help},
        {"Module not found: util",
         "Check that the module exists as <module>.zorv or as a dotted src/... path under the package root."},
        {"Cannot call non-function value", call_help},
        {"value 3 is not callable", call_help},
        {"Capability denied: filesystem-read required for read_file; rerun with --allow-read",
         "Rerun with the required --allow-* flag, or remove the host-effect operation."},
        {"Invalid binary operation: Int + Str",
         "Use operands whose types support this operator, or convert values before applying it."},
        {"Invalid unary operation: -Str",
         "Use a value type supported by this unary operator, or convert the value first."},
        {"Invalid Operation", nullptr},
        {"x Undefined variable: y", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        ErrorReport report = add_diagnostic_hints(c.message, {});
        // Kind and code do not depend on whether a rule matched.
        EXPECT_EQ(report.kind, ErrorKind::RuntimeError) << c.message;
        EXPECT_EQ(report.code, "ZORVRUN001");
        if (c.help) {
            // Comparing whole optionals turns a missing help into an ordinary mismatch;
            // dereferencing an empty one would be undefined.
            EXPECT_EQ(report.help, std::optional<std::string>(c.help)) << c.message;
        } else {
            EXPECT_FALSE(report.help.has_value()) << c.message;
        }
    }
}

TEST(ErrorReportText, MinimalReportIsTwoLines) {
    // An empty location prints as 0:0 with no file part, and without a source line the snippet is
    // left out whole.
    ErrorReport report = ErrorReport::make(ErrorKind::DivisionByZero, "Division by zero", {});
    EXPECT_EQ(runtime_error_text(report, false),
              "[ZORVRUN001] [runtime] Division By Zero: Division by zero\n"
              "  --> 0:0\n");
    // A message of this form earns a hint through add_diagnostic_hints, but the boxed helper
    // attaches none, so no help line is expected.
    auto boxed = runtime_error_boxed("Module not found: x");
    EXPECT_EQ(runtime_error_text(*boxed, false),
              "[ZORVRUN001] [runtime] Runtime Error: Module not found: x\n"
              "  --> 0:0\n");
}

TEST(ErrorReportText, SnippetNotesAndCallStack) {
    // The help text comes from the hint rules; the other optional parts are set by hand below, so
    // that one report shows the order in which all of them are printed.
    ErrorReport report = add_diagnostic_hints("Undefined variable: lenght", {"app.zorv", 12, 7});
    report.source_line = "print(lenght)";
    report.suggestion = "length";
    report.note = "names are case-sensitive";
    // The stack is handed over outermost call first and printed the other way round, so "inner"
    // becomes entry 0.
    report = std::move(report).with_call_stack({"main", "outer", "inner"});
    // Column 7 is the "l" of "lenght", because "print(" takes six characters; the caret therefore
    // follows the bar after one separating space and six more. Line number 12 is padded to three
    // places.
    EXPECT_EQ(runtime_error_text(report, false),
              std::string("[ZORVRUN001] [runtime] Runtime Error: Undefined variable: lenght\n"
                          "  --> app.zorv:12:7\n"
                          "    |\n"
                          " 12 | print(lenght)\n"
                          "    |       ^\n"
                          "    |\n"
                          "   = help: ") +
                  undefined_help +
                  "\n"
              "   = Did you mean 'length'?\n"
              "   = note: names are case-sensitive\n"
              "\n"
              "Call stack:\n"
              "  0 at inner\n"
              "  1 at outer\n"
              "  2 at main\n");
}

// Five digits widen the gutter, and the bars of the blank and caret rows must move with it to stay
// aligned. Column 1 puts the caret directly under the first character, with only the separating
// space before it.
TEST(ErrorReportText, WideLineNumberAndColumnOne) {
    ErrorReport report = ErrorReport::make(ErrorKind::TypeError, "bad", {std::nullopt, 12345, 1});
    report.source_line = "x";
    EXPECT_EQ(runtime_error_text(report, false),
              "[ZORVRUN001] [runtime] Type Error: bad\n"
              "  --> 12345:1\n"
              "      |\n"
              "12345 | x\n"
              "      | ^\n"
              "      |\n");
}

// Line and column are given but no source line, so a location appears without a snippet. Every
// coloured span is closed by a reset before the newline, which keeps colour from running into the
// next line.
TEST(ErrorReportText, ColouredElements) {
    ErrorReport report = ErrorReport::make(ErrorKind::RuntimeError, "boom", {"a.zorv", 1, 2});
    report.help = "fix it";
    std::string text = runtime_error_text(report, true);
    EXPECT_EQ(text,
              "\x1b[1;95m[ZORVRUN001]\x1b[0m \x1b[96m[runtime]\x1b[0m \x1b[1;31mRuntime Error\x1b[0m: "
              "\x1b[1mboom\x1b[0m\n"
              "\x1b[94m  --> a.zorv:1:2\x1b[0m\n"
              "   \x1b[93m=\x1b[0m \x1b[93mhelp: fix it\x1b[0m\n");
}

TEST(ErrorReportText, ControlCharactersAreEscaped) {
    ErrorReport report = ErrorReport::make(ErrorKind::RuntimeError, "bad \x1b[31m\r\x7f\xc2\x9b", {});
    // Colour is off so that the report adds no escape sequences of its own; an ESC byte found
    // below could only come from the message.
    std::string text = runtime_error_text(report, false);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("bad \\u{1b}[31m\\u{d}\\u{7f}\\u{9b}"), std::string::npos);
}

TEST(ErrorReportText, FailingSinkIsReported) {
    std::ostringstream good;
    ErrorReport report = ErrorReport::make(ErrorKind::RuntimeError, "boom", {});
    EXPECT_TRUE(format_runtime_error(report, good).ok());
    // The formatter decides on colour by itself, so the expected text asks colour_enabled() too;
    // the test then holds both on a terminal and in a pipe.
    EXPECT_EQ(good.str(), runtime_error_text(report, colour_enabled()));

    std::ostringstream broken;
    // With badbit set beforehand every write to the stream fails, and the failure must come back
    // in the result.
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(format_runtime_error(report, broken).ok());
}

// The settings are consulted from left to right: force, then no_color, then clicolor, and the
// terminal only when none of them decides. A null pointer stands for a variable that is not set.
TEST(Colour, Decision) {
    struct Case {
        const char* force;
        const char* no_color;
        const char* clicolor;
        bool terminal;
        bool expected;
    };
    const Case cases[] = {
        {"1", "1", "0", false, true},         // force wins over everything
        {"0", nullptr, nullptr, true, true},  // force "0" falls through
        {"0", nullptr, nullptr, false, false},
        {nullptr, "", nullptr, true, false},  // NO_COLOR set to anything
        {nullptr, nullptr, "0", true, false},
        {nullptr, nullptr, "1", true, true},
        {nullptr, nullptr, nullptr, false, false},
    };
    for (const auto& c : cases) {
        // Streaming a null char pointer is not allowed, so unset values are shown as "-".
        EXPECT_EQ(decide_colour(c.force, c.no_color, c.clicolor, c.terminal), c.expected)
            << (c.force ? c.force : "-") << " " << (c.no_color ? "set" : "-") << " "
            << (c.clicolor ? c.clicolor : "-") << " " << c.terminal;
    }
}

TEST(DiagnosticText, LocationAndHelpLines) {
    Diagnostic d{"ZORVLEX002", "Null byte is not allowed in source",
                 "Fix the lexical error in source and run again.", "main.zorv", 3, 7,
                 DiagnosticSeverity::Error, DiagnosticSubsystem::Lexer};
    // Unlike the runtime report, this text ends without a newline and indents the help line by two
    // spaces, not three.
    EXPECT_EQ(diagnostic_text(d),
              "[ZORVLEX002] [lexer] error: Null byte is not allowed in source\n"
              "  --> main.zorv:3:7\n"
              "  = help: Fix the lexical error in source and run again.");

    Diagnostic no_line{"ZORVCLI001", "oops", std::nullopt, "main.zorv", 0, 4,
                       DiagnosticSeverity::Warning, DiagnosticSubsystem::Cli};
    EXPECT_EQ(diagnostic_text(no_line), "[ZORVCLI001] [cli] warning: oops");

    Diagnostic no_file{"ZORVPARSE001", "x", "", std::nullopt, 5, 2, DiagnosticSeverity::Error,
                       DiagnosticSubsystem::Parser};
    EXPECT_EQ(diagnostic_text(no_file), "[ZORVPARSE001] [parser] error: x\n  --> 5:2\n  = help: ");
}

TEST(DiagnosticJson, KeysSortedAndNulls) {
    // Absent optionals are written as null and their keys stay in place, while line and column
    // remain the number 0, so a reader of the JSON finds the same eight keys here with or without
    // a location.
    Diagnostic d{"ZORVRUN001", "Division by zero", std::nullopt, std::nullopt, 0, 0,
                 DiagnosticSeverity::Error, DiagnosticSubsystem::Runtime};
    EXPECT_EQ(json_pretty(diagnostic_to_json(d)),
              "{\n"
              "  \"code\": \"ZORVRUN001\",\n"
              "  \"column\": 0,\n"
              "  \"file\": null,\n"
              "  \"help\": null,\n"
              "  \"line\": 0,\n"
              "  \"message\": \"Division by zero\",\n"
              "  \"severity\": \"error\",\n"
              "  \"subsystem\": \"runtime\"\n"
              "}");

    // The second argument comes back as exit_code, as checked below.
    JsonValue envelope = runtime_error_envelope(d, 4);
    // These two members are added after the envelope is built, yet are expected at their
    // alphabetical places, so the order must come from the object and not from the order of
    // insertion.
    envelope.set("runtime_kind", error_kind_name(ErrorKind::DivisionByZero));
    envelope.set("call_stack", JsonValue::array());
    std::vector<std::string> keys;
    for (const auto& member : envelope.members()) keys.push_back(member.first);
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(keys, (std::vector<std::string>{"call_stack", "command", "contract_version", "diagnostic",
                                              "exit_code", "kind", "runtime_kind", "status"}));
    EXPECT_EQ(json_compact(*envelope.find("exit_code")), "4");
    EXPECT_EQ(json_compact(*envelope.find("call_stack")), "[]");
}

TEST(SuggestSimilarName, ClosestFirstWithinThree) {
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        std::optional<std::string> expected;
    };
    // Letter case counts as an ordinary edit: "ABC" is three substitutions away from "abc" and
    // passes, "ABCD" is four away from "abcd" and fails. A candidate equal to the name has
    // distance 0 and beats an earlier, more distant one.
    const Case cases[] = {
        {"lenght", {"length", "len"}, "length"},
        {"abcdef", {"uvwxyz"}, std::nullopt},
        {"pint", {"print", "pins"}, "print"},  // tie at 1: first wins
        {"x", {}, std::nullopt},
        {"same", {"other", "same"}, "same"},
        {"", {"abc", "abcd"}, "abc"},
        {"héllo", {"hello"}, "hello"},  // one code point, not two bytes
        {"abc", {"ABC"}, "ABC"},       // distance 3 still qualifies
        {"abcd", {"ABCD"}, std::nullopt},
        {"abc", {"abcdefg", "abcdef"}, "abcdef"},  // a length gap of 4 never qualifies
    };
    for (const auto& c : cases) {
        EXPECT_EQ(suggest_similar_name(c.name, c.candidates), c.expected) << c.name;
    }
}

// A 1 MiB name against short names and against long near-copies of itself:
// only distances below 4 count, so neither may cost length times length.
TEST(SuggestSimilarName, HugeNamesStayCheap) {
    // At 1,048,576 characters a full distance table would need about 1.1 trillion cells. No time
    // is asserted, so a quadratic search would show itself as a test that hardly ends.
    std::string huge(1 << 20, 'a');
    std::string near = huge;
    // One substitution here and two appended characters below give distance 3, just inside the
    // limit.
    near[near.size() / 2] = 'b';
    near += "cd";
    std::string far = huge;
    // Four substitutions at equal length give distance 4, just outside it. Since the lengths
    // match, a check of the length gap alone cannot reject this candidate.
    for (size_t i = 0; i < 4; ++i) far[i * 1000] = 'z';
    EXPECT_EQ(suggest_similar_name(huge, {"len", "print", far, near}), near);
    EXPECT_EQ(suggest_similar_name(huge, {"len", far}), std::nullopt);
}

// The limit counts characters while the suffix counts bytes of the whole input. Each "é" takes two
// bytes, so 128 of them are 256 bytes and still pass unchanged; one more makes 129 characters and
// 258 bytes.
TEST(TruncateChars, CutsAfter128Characters) {
    std::string e128;
    for (int i = 0; i < 128; ++i) e128 += "é";
    EXPECT_EQ(truncate_chars(e128), e128);
    EXPECT_EQ(truncate_chars(e128 + "é"), e128 + "\u2026 [258 bytes total]");
    EXPECT_EQ(truncate_chars(""), "");
    std::string ascii(300, 'a');
    EXPECT_EQ(truncate_chars(ascii), std::string(128, 'a') + "\u2026 [300 bytes total]");
}

// Type names are taken from type_display, so this pins only the layout around them: the
// separators, the empty parameter list and the arrow.
TEST(FunctionSignature, DisplayForms) {
    Type int_type = Type::simple(Type::Kind::Int);
    Type str_type = Type::simple(Type::Kind::String);
    EXPECT_EQ(format_function_signature("len", {str_type}, int_type),
              "func len(" + type_display(str_type) + ") -> " + type_display(int_type));
    EXPECT_EQ(format_function_signature("now", {}, int_type), "func now() -> " + type_display(int_type));
    EXPECT_EQ(format_function_signature("f", {int_type, str_type}, int_type),
              "func f(" + type_display(int_type) + ", " + type_display(str_type) + ") -> " +
                  type_display(int_type));
}

TEST(DiagnosticLocation, WithAndWithoutFile) {
    EXPECT_EQ(format_diagnostic_location({"src/app.zorv", 3, 14}), "src/app.zorv:3:14");
    EXPECT_EQ(format_diagnostic_location({std::nullopt, 3, 14}), "3:14");
}

}  // namespace
}  // namespace zorv
