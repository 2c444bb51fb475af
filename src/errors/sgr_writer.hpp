#pragma once
// Coloured pieces of terminal output: SGR codes around a text when colouring
// is on (CLICOLOR_FORCE, NO_COLOR, CLICOLOR, else whether standard output
// is a terminal), the text alone when it is off.
#include <string>
#include <string_view>

namespace zorv::sgr {

// Codes, style first where a piece has two.
inline constexpr std::string_view bold = "1";
inline constexpr std::string_view red = "31";
inline constexpr std::string_view green = "32";
inline constexpr std::string_view yellow = "33";
inline constexpr std::string_view blue = "34";
inline constexpr std::string_view cyan = "36";
inline constexpr std::string_view bright_red = "91";
inline constexpr std::string_view bright_green = "92";
inline constexpr std::string_view bright_yellow = "93";
inline constexpr std::string_view bright_blue = "94";
inline constexpr std::string_view bright_magenta = "95";
inline constexpr std::string_view bright_cyan = "96";
inline constexpr std::string_view bright_white = "97";
inline constexpr std::string_view bold_red = "1;31";
inline constexpr std::string_view bold_green = "1;32";
inline constexpr std::string_view bold_yellow = "1;33";
inline constexpr std::string_view bold_cyan = "1;36";
inline constexpr std::string_view bold_bright_red = "1;91";
inline constexpr std::string_view bold_bright_cyan = "1;96";
inline constexpr std::string_view bold_bright_white = "1;97";
inline constexpr std::string_view dimmed = "2";

inline constexpr std::string_view reset = "\x1b[0m";

bool colour_on();

// The text wrapped in the codes, or the text alone.
std::string paint(std::string_view codes, std::string_view text);
// Appends paint(codes, text) to out.
void append_painted(std::string& out, std::string_view codes, std::string_view text);
// The same with the colour decision given, for output whose rule differs
// (a report that only NO_COLOR turns plain).
void append_painted_if(std::string& out, bool colour, std::string_view codes, std::string_view text);

// Whether NO_COLOR is set, to any value: the banner and the help then take
// their plain forms whatever the colour rule says.
bool no_color_set();

}  // namespace zorv::sgr
