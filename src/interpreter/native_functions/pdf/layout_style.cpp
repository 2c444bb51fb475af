// Computed styles of the renderer: tag defaults and the CSS values that
// take effect. A value that does not parse leaves the property unchanged.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "interpreter/native_functions/pdf/layout_flow.hpp"

namespace zorv {

namespace {

// CSS fixes 96 pixels to the inch and PDF uses 72 points, so one pixel is 72 / 96 = 0.75 points.
// Lengths are held in points once parsed.
constexpr double kPointsPerPx = 0.75;
// The base for rem is this constant, 12 points or 16 CSS pixels; a font size set on the root
// element does not change it.
constexpr double kRootFontSize = 12.0;

// Works byte by byte, so the result has the same length as the input and offsets found in one are
// valid in the other; strip_important relies on that. The cast to unsigned char is needed because
// std::tolower is undefined for negative char values.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Splits at white space outside parentheses, so rgb(1, 2, 3) stays whole.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Depth counts open parentheses. If one is never closed, the rest of the text, spaces
    // included, ends up in one word.
    int depth = 0;
    for (char c : text) {
        if (c == '(') depth++;
        // A stray closing parenthesis must not push the depth below zero, or later spaces would no
        // longer split.
        if (c == ')' && depth > 0) depth--;
        if (depth == 0 && std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Finds the last marker in a lowered copy and cuts the original at the same offset, so "12pt
// !IMPORTANT" becomes "12pt". Anything after the marker goes too. Without a marker the value comes
// back as it was, not trimmed. Callers are not told whether the marker was present.
std::string_view strip_important(std::string_view value) {
    std::string lowered = lower(value);
    size_t bang = lowered.rfind("!important");
    if (bang != std::string::npos) value = trim(value.substr(0, bang));
    return value;
}

// Reads a number at the start of the text and reports in `used` how many characters it took, so
// the caller can look at the unit: "1.5em" gives 1.5 with used = 3. A sign is allowed, exponents
// are not. When no digit is found, `used` is left alone, so callers set it to 0 first.
std::optional<double> parse_number(std::string_view text, size_t& used) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) i++, digits = true;
    if (i < text.size() && text[i] == '.') {
        i++;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) i++, digits = true;
    }
    // Catches an empty text, a lone sign and a lone point, which strtod would turn into 0.
    if (!digits) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise. Copying just the scanned
    // characters also keeps it from reading further than the loop did.
    std::string number(text.substr(0, i));
    used = i;
    double value = std::strtod(number.c_str(), nullptr);
    // A very long run of digits overflows to infinity, which would spoil all later layout
    // arithmetic.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A length in points, or a percentage; `em` is the font size that em and
// unitless zero refer to.
std::optional<PdfLength> parse_length(std::string_view text, double em) {
    text = trim(text);
    size_t used = 0;
    auto number = parse_number(text, used);
    if (!number) return std::nullopt;
    // The unit is everything after the number and is not trimmed, so "10 px" is rejected while
    // "10PX" is accepted.
    std::string unit = lower(text.substr(used));
    PdfLength length;
    length.set = true;
    double v = *number;
    // A percentage keeps its raw number, 50 for "50%", because the size it refers to is not known
    // here; users resolve it later.
    if (unit == "%") {
        length.percent = true;
        length.value = v;
        return length;
    }
    // Each unit is turned into points: 16px becomes 12, 1in becomes 72, and 2em at a 10 point font
    // becomes 20. A number without a unit is accepted for zero alone, so "5" fails.
    if (unit == "px") v *= kPointsPerPx;
    else if (unit == "pt") {
    } else if (unit == "mm") v *= kPointsPerMm;
    else if (unit == "cm") v *= kPointsPerMm * 10;
    else if (unit == "in") v *= 72;
    else if (unit == "pc") v *= 12;
    else if (unit == "em") v *= em;
    else if (unit == "rem") v *= kRootFontSize;
    else if (unit == "ex") v *= em / 2;
    else if (unit.empty() && v == 0) {
    } else return std::nullopt;
    length.value = v;
    return length;
}

// For places that have no base to resolve a percentage against, such as border widths; a
// percentage counts as a parse failure here.
std::optional<double> parse_points(std::string_view text, double em) {
    auto length = parse_length(text, em);
    if (!length || length->percent) return std::nullopt;
    return length->value;
}

struct NamedColor {
    const char* name;
    uint32_t rgb;
};

// Names must be in lower case, since parse_color lowers the text before it compares. The colours
// are packed as 0xRRGGBB.
constexpr NamedColor kNamedColors[] = {
    {"black", 0x000000},   {"silver", 0xc0c0c0},  {"gray", 0x808080},      {"grey", 0x808080},
    {"white", 0xffffff},   {"maroon", 0x800000},  {"red", 0xff0000},       {"purple", 0x800080},
    {"fuchsia", 0xff00ff}, {"magenta", 0xff00ff}, {"green", 0x008000},     {"lime", 0x00ff00},
    {"olive", 0x808000},   {"yellow", 0xffff00},  {"navy", 0x000080},      {"blue", 0x0000ff},
    {"teal", 0x008080},    {"aqua", 0x00ffff},    {"cyan", 0x00ffff},      {"orange", 0xffa500},
    {"brown", 0xa52a2a},   {"pink", 0xffc0cb},    {"gold", 0xffd700},      {"darkgray", 0xa9a9a9},
    {"darkgrey", 0xa9a9a9}, {"lightgray", 0xd3d3d3}, {"lightgrey", 0xd3d3d3}, {"dimgray", 0x696969},
    {"whitesmoke", 0xf5f5f5}, {"gainsboro", 0xdcdcdc}, {"darkred", 0x8b0000}, {"darkgreen", 0x006400},
    {"darkblue", 0x00008b}, {"lightblue", 0xadd8e6}, {"steelblue", 0x4682b4}, {"indigo", 0x4b0082},
    {"violet", 0xee82ee},  {"beige", 0xf5f5dc},   {"ivory", 0xfffff0},     {"salmon", 0xfa8072},
    {"tomato", 0xff6347},  {"crimson", 0xdc143c}, {"coral", 0xff7f50},     {"khaki", 0xf0e68c},
    {"lightyellow", 0xffffe0}, {"lightgreen", 0x90ee90}, {"slategray", 0x708090}, {"aliceblue", 0xf0f8ff},
};

// Returns 0 to 15, or -1 for a character that is not a hex digit, which makes parse_hex_color
// reject the whole colour.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<PdfColor> parse_hex_color(std::string_view hex) {
    std::vector<int> digits;
    for (char c : hex) {
        int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        digits.push_back(d);
    }
    PdfColor color;
    if (digits.size() == 3 || digits.size() == 4) {
        // The short form doubles each digit, and d * 16 + d is d * 17: "8" stands for 0x88 = 136
        // and "f" for 255. A fourth digit is the alpha; without it the colour is opaque.
        color = {digits[0] * 17 / 255.0, digits[1] * 17 / 255.0, digits[2] * 17 / 255.0,
                 digits.size() == 4 ? digits[3] * 17 / 255.0 : 1.0};
        return color;
    }
    if (digits.size() == 6 || digits.size() == 8) {
        // Joins the two digits starting at index i: for "336699", pair(2) is (6 * 16 + 6) / 255 =
        // 0.4.
        auto pair = [&](size_t i) { return (digits[i] * 16 + digits[i + 1]) / 255.0; };
        color = {pair(0), pair(2), pair(4), digits.size() == 8 ? pair(6) : 1.0};
        return color;
    }
    return std::nullopt;
}

// rgb(r, g, b) and rgba(r, g, b, a), numbers or percentages.
std::optional<PdfColor> parse_rgb_function(std::string_view text) {
    size_t open = text.find('(');
    if (open == std::string_view::npos || text.back() != ')') return std::nullopt;
    // Leaves out both parentheses: "rgb(1, 2, 3)" has 12 characters with the opening one at 3, so
    // 7 characters remain, "1, 2, 3".
    std::string inner(text.substr(open + 1, text.size() - open - 2));
    // With separators turned into spaces, the comma form and the form "rgb(1 2 3 / 50%)" go
    // through the same word split.
    for (char& c : inner)
        if (c == ',' || c == '/') c = ' ';
    auto parts = split_words(inner);
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    // The fourth entry is the alpha, opaque unless a fourth part overwrites it.
    double channel[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < parts.size(); i++) {
        size_t used = 0;
        auto number = parse_number(parts[i], used);
        if (!number) return std::nullopt;
        std::string_view unit = std::string_view(parts[i]).substr(used);
        // Plain colour numbers run to 255 but a plain alpha runs to 1. Percentages are divided by
        // 100 for all four, so "50%" is 0.5 in either place.
        double scale = i < 3 ? 255.0 : 1.0;
        if (unit == "%") channel[i] = *number / 100.0;
        else if (unit.empty()) channel[i] = *number / scale;
        else return std::nullopt;
        // Out-of-range values are limited rather than rejected: 300 becomes 1 and -20 becomes 0.
        channel[i] = std::clamp(channel[i], 0.0, 1.0);
    }
    return PdfColor{channel[0], channel[1], channel[2], channel[3]};
}

std::optional<PdfColor> parse_color(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    if (text[0] == '#') return parse_hex_color(text.substr(1));
    std::string name = lower(text);
    // The prefix test covers both rgb( and rgba(; the number of parts, not the name, decides
    // whether there is an alpha.
    if (name.rfind("rgb", 0) == 0) return parse_rgb_function(name);
    if (name == "transparent") return PdfColor{0, 0, 0, 0};
    for (const auto& named : kNamedColors) {
        if (name == named.name)
            return PdfColor{((named.rgb >> 16) & 0xff) / 255.0, ((named.rgb >> 8) & 0xff) / 255.0,
                            (named.rgb & 0xff) / 255.0, 1.0};
    }
    return std::nullopt;
}

// Three kinds of result: -1 means the border is not drawn, 0 to 2 is the dash code stored in
// PdfBorderSide (solid, dashed, dotted), and no value means the word is not a style at all. Styles
// such as double and groove share the solid code.
std::optional<int> parse_border_style(std::string_view word) {
    std::string name = lower(word);
    if (name == "none" || name == "hidden") return -1;
    if (name == "solid" || name == "double" || name == "groove" || name == "ridge" || name == "inset" ||
        name == "outset")
        return 0;
    if (name == "dashed") return 1;
    if (name == "dotted") return 2;
    return std::nullopt;
}

// The keywords give 0.75, 2.25 and 3.75 points. The 3 pixels of medium are also the default width
// in the border shorthand and in border-style.
std::optional<double> parse_border_width(std::string_view word, double em) {
    std::string name = lower(word);
    if (name == "thin") return 1 * kPointsPerPx;
    if (name == "medium") return 3 * kPointsPerPx;
    if (name == "thick") return 5 * kPointsPerPx;
    return parse_points(word, em);
}

// One to four values spread over top, right, bottom, left.
template <typename T, typename Parse>
bool parse_four(std::string_view value, T out[4], Parse parse) {
    auto words = split_words(value);
    if (words.empty() || words.size() > 4) return false;
    // Results are collected here first, so `out` is written only when all words parse; one bad
    // word leaves the caller's array untouched.
    T parsed[4];
    for (size_t i = 0; i < words.size(); i++) {
        auto one = parse(words[i]);
        if (!one) return false;
        parsed[i] = *one;
    }
    // The row is the word count minus one, and each entry says which word a side takes. For "1px
    // 2px 3px" the row is {0, 1, 2, 1}: top 1px, right 2px, bottom 3px, and left copies the right.
    static constexpr size_t kFrom[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    for (size_t side = 0; side < 4; side++) out[side] = parsed[kFrom[words.size() - 1][side]];
    return true;
}

// `border` and `border-top` style shorthands: width, style and colour in
// any order; what is left out takes its initial value.
bool parse_border_shorthand(std::string_view value, double em, PdfBorderSide& side, const PdfColor& current) {
    PdfBorderSide result;
    result.width = 3 * kPointsPerPx;
    result.color = current;
    bool has_style = false;
    bool visible = true;
    for (const auto& word : split_words(value)) {
        // Each word is tried as a style, then a width, then a colour. The three sets of words do
        // not overlap, which is what lets them come in any order.
        if (auto style = parse_border_style(word)) {
            has_style = true;
            visible = *style >= 0;
            // The code -1 for none and hidden is not a dash pattern, so it is raised to 0;
            // `visible` carries that information instead.
            result.dash = std::max(*style, 0);
        } else if (auto width = parse_border_width(word, em)) {
            result.width = *width;
        } else if (auto color = parse_color(word)) {
            result.color = *color;
        } else {
            return false;
        }
    }
    // The initial border style is none, so "2px red" gives no border. A width of 0 is how the
    // absence of a border is stored; decorated() looks only at the width.
    if (!has_style || !visible) result.width = 0;
    // The target is replaced only after all words were understood, so a failed shorthand keeps the
    // earlier border.
    side = result;
    return true;
}

// Keyword sizes are in points. Relative keywords, em and percentages all refer to the parent's
// size, not the element's: "larger" under a 10 point parent gives 12. Sizes of zero or below are
// rejected, and large lengths are capped at 1000 points.
std::optional<double> parse_font_size(std::string_view value, double parent) {
    static const std::pair<const char*, double> kKeywords[] = {
        {"xx-small", 7},  {"x-small", 7.5}, {"small", 10},    {"medium", 12},
        {"large", 13.5},  {"x-large", 18},  {"xx-large", 24}, {"xxx-large", 36},
    };
    std::string name = lower(value);
    for (const auto& [keyword, size] : kKeywords)
        if (name == keyword) return size;
    if (name == "smaller") return parent / 1.2;
    if (name == "larger") return parent * 1.2;
    auto length = parse_length(value, parent);
    if (!length) return std::nullopt;
    double size = length->resolve(parent);
    if (size <= 0) return std::nullopt;
    return std::min(size, 1000.0);
}

// CSS family names to fontconfig families: generic names to DejaVu, font
// asset names to the family their file declares.
std::string resolve_families(std::string_view value, const std::map<std::string, std::string>& font_families) {
    std::string out;
    size_t start = 0;
    // The test is <= because a last piece without a comma sets `comma` to the size and `start` one
    // past it, which ends the loop. An empty value runs once with an empty name and yields
    // nothing.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        std::string name(trim(value.substr(start, comma - start)));
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        std::string lowered = lower(name);
        // Font assets come first and match in exact case, so an asset may take over a generic name
        // such as "serif". The generic names are compared in lower case.
        if (auto asset = font_families.find(name); asset != font_families.end()) name = asset->second;
        else if (lowered == "serif") name = "DejaVu Serif";
        else if (lowered == "sans-serif" || lowered == "system-ui") name = "DejaVu Sans";
        else if (lowered == "monospace") name = "DejaVu Sans Mono";
        // The output is itself a comma-separated list, so a name that contains a comma would be
        // read as two families; it is left out.
        if (!name.empty() && name.find(',') == std::string::npos) {
            if (!out.empty()) out += ",";
            out += name;
        }
        start = comma + 1;
    }
    // DejaVu Sans is the last resort for the list. An empty result stays empty, which tells
    // apply_declaration to keep the inherited family.
    if (!out.empty()) out += ",DejaVu Sans";
    return out;
}

// The left, right, recto and verso values count as a plain page break, with no regard to which
// side the next page is on. Other values, such as auto, give false.
bool is_break_value(std::string_view value) {
    std::string name = lower(value);
    return name == "always" || name == "page" || name == "left" || name == "right" || name == "recto" ||
           name == "verso";
}

std::optional<PdfWhiteSpace> parse_white_space(std::string_view value) {
    std::string name = lower(value);
    if (name == "normal") return PdfWhiteSpace::normal;
    if (name == "nowrap") return PdfWhiteSpace::nowrap;
    if (name == "pre") return PdfWhiteSpace::pre;
    // The value break-spaces is treated as pre-wrap.
    if (name == "pre-wrap" || name == "break-spaces") return PdfWhiteSpace::pre_wrap;
    if (name == "pre-line") return PdfWhiteSpace::pre_line;
    return std::nullopt;
}

// One side of a margin or padding: a length, a percentage or auto.
struct BoxSide {
    // Points, or the bare percentage number when `percent` is set; 0 for auto.
    double value = 0;
    bool percent = false;
    bool automatic = false;
};

std::optional<BoxSide> parse_box_side(std::string_view text, double em, bool margin) {
    // Only margins know auto. For padding the word reaches parse_length, fails there and leaves
    // the style unchanged.
    if (margin && lower(trim(text)) == "auto") return BoxSide{0, false, true};
    auto length = parse_length(text, em);
    if (!length) return std::nullopt;
    // Padding cannot be negative.
    double value = margin ? length->value : std::max(length->value, 0.0);
    return BoxSide{value, length->percent, false};
}

// A side lives in exactly one of three forms: points, percentage or auto. The others are cleared
// each time, so "margin: 10%" followed by "margin-left: 4px" leaves 3 points and no percentage on
// the left. resolve_percentages adds the two numbers and depends on this.
void set_box_side(PdfStyle& style, bool margin, int side, const BoxSide& parsed) {
    double* points = margin ? style.margin : style.padding;
    double* percent = margin ? style.margin_percent : style.padding_percent;
    points[side] = parsed.percent || parsed.automatic ? 0 : parsed.value;
    percent[side] = parsed.percent ? parsed.value : 0;
    if (margin) style.margin_auto[side] = parsed.automatic;
}

// display: none hides, block and flex make boxes; other values leave the
// tag's own kind of box (the warnings name them).
void apply_display(PdfStyle& style, const std::string& word) {
    if (word != "none" && word != "block" && word != "flex") return;
    // All three flags are written together, so a later display value fully replaces an earlier
    // one, and block or flex makes an element visible that its tag hides by default.
    style.hidden = word == "none";
    style.block = word == "block";
    style.flex = word == "flex";
}

void apply_flex_direction(PdfStyle& style, const std::string& word) {
    if (word != "row" && word != "row-reverse" && word != "column" && word != "column-reverse") return;
    // The two flags are independent: column-reverse sets both, and a plain row clears both.
    style.flex_column = word.rfind("column", 0) == 0;
    style.flex_reverse = word.ends_with("-reverse");
}

std::optional<PdfJustify> parse_justify(const std::string& word) {
    // The value stretch is packed at the start; items do not grow along the main axis because of
    // it.
    if (word == "flex-start" || word == "start" || word == "left" || word == "normal" || word == "stretch")
        return PdfJustify::start;
    if (word == "flex-end" || word == "end" || word == "right") return PdfJustify::end;
    if (word == "center") return PdfJustify::center;
    if (word == "space-between") return PdfJustify::space_between;
    if (word == "space-around") return PdfJustify::space_around;
    if (word == "space-evenly") return PdfJustify::space_evenly;
    return std::nullopt;
}

// Baseline alignment is taken as start: items share their top edge.
std::optional<PdfAlign> parse_align(const std::string& word) {
    if (word == "stretch" || word == "normal") return PdfAlign::stretch;
    if (word == "flex-start" || word == "start" || word == "self-start" || word == "baseline") return PdfAlign::start;
    if (word == "flex-end" || word == "end" || word == "self-end") return PdfAlign::end;
    if (word == "center") return PdfAlign::center;
    return std::nullopt;
}

// gap: one length for both axes, or the row gap then the column gap.
void apply_gap(PdfStyle& style, std::string_view value, double em) {
    auto words = split_words(value);
    if (words.empty() || words.size() > 2) return;
    PdfLength gaps[2];
    for (size_t i = 0; i < words.size(); i++) {
        // The word normal keeps the default PdfLength for that axis.
        if (lower(words[i]) == "normal") continue;
        auto length = parse_length(words[i], em);
        // Returning before either gap is stored means one bad or negative length drops the whole
        // declaration.
        if (!length || length->value < 0) return;
        gaps[i] = *length;
    }
    style.row_gap = gaps[0];
    // A single length serves both axes, while "10px 20px" gives a row gap of 7.5 points and a
    // column gap of 15.
    style.column_gap = words.size() == 2 ? gaps[1] : gaps[0];
}

// Applies one declaration on top of what the style already holds, so the order of calls decides
// which value wins. Unknown properties and unusable values fall through without effect. The caller
// strips the !important marker and handles font-size beforehand.
void apply_declaration(PdfStyle& style, const std::string& property, std::string_view value,
                       const std::map<std::string, std::string>& font_families) {
    // This is the element's final font size, since compute_pdf_style settles it before the first
    // call; otherwise em lengths would use the inherited or default size.
    const double em = style.font_size;
    std::string word = lower(value);
    // The indices 0 to 3 for top, right, bottom and left are the layout of the margin, padding and
    // border arrays and of the output of parse_four. A suffix that is not a side gives -1.
    auto side_index = [](std::string_view suffix) -> int {
        if (suffix == "top") return 0;
        if (suffix == "right") return 1;
        if (suffix == "bottom") return 2;
        if (suffix == "left") return 3;
        return -1;
    };
    if (property == "color") {
        if (auto color = parse_color(value)) style.color = *color;
    } else if (property == "background-color" || property == "background") {
        // The shorthand may hold other parts such as url(...) or no-repeat; words that are not
        // colours are skipped, and if several are colours the last one counts.
        for (const auto& part : split_words(value)) {
            if (auto color = parse_color(part)) {
                // A fully transparent colour removes the background rather than storing it,
                // because decorated() takes any stored background as something to paint.
                if (color->a > 0) style.background = *color;
                else style.background.reset();
            }
        }
    } else if (property == "font-weight") {
        // The relative words bolder and lighter map to fixed weights and ignore the inherited one.
        // Numbers are accepted only as whole hundreds from 100 to 900.
        if (word == "bold" || word == "bolder") style.font_weight = 700;
        else if (word == "normal" || word == "lighter") style.font_weight = 400;
        else if (word.size() == 3 && word[1] == '0' && word[2] == '0' && word[0] >= '1' && word[0] <= '9')
            style.font_weight = (word[0] - '0') * 100;
    } else if (property == "font-style") {
        if (word == "italic" || word == "oblique") style.italic = true;
        else if (word == "normal") style.italic = false;
    } else if (property == "font-family") {
        std::string families = resolve_families(value, font_families);
        if (!families.empty()) style.font_family = families;
    } else if (property == "text-align") {
        // Codes for text_align: 0 left, 1 right, 2 centre, 3 justified.
        if (word == "left" || word == "start") style.text_align = 0;
        else if (word == "right" || word == "end") style.text_align = 1;
        else if (word == "center") style.text_align = 2;
        else if (word == "justify") style.text_align = 3;
    } else if (property == "text-decoration") {
        // These are separate tests, not a chain, so "underline line-through" sets both. A line
        // inherited from the parent stays unless the value is exactly none.
        if (word == "none") style.underline = style.line_through = false;
        if (word.find("underline") != std::string::npos) style.underline = true;
        if (word.find("line-through") != std::string::npos) style.line_through = true;
    } else if (property == "line-height") {
        size_t used = 0;
        auto number = parse_number(word, used);
        // A number that uses up the whole word is a factor, kept as such so that children multiply
        // it by their own font size. Lengths and percentages become fixed points here and are
        // inherited as points. Setting one form clears the other, because line_box() prefers the
        // fixed height.
        if (word == "normal") style.line_height = style.line_height_factor = 0;
        else if (number && used == word.size() && *number > 0) {
            style.line_height_factor = *number;
            style.line_height = 0;
        } else if (auto length = parse_length(value, em); length && length->resolve(em) > 0) {
            style.line_height = std::min(length->resolve(em), 1000.0);
            style.line_height_factor = 0;
        }
    } else if (property == "white-space") {
        if (auto mode = parse_white_space(value)) style.white_space = *mode;
    } else if (property == "border-collapse") {
        if (word == "collapse") style.border_collapse = true;
        else if (word == "separate") style.border_collapse = false;
    } else if (property == "margin" || property == "padding") {
        BoxSide sides[4];
        bool margin = property == "margin";
        // All words are parsed before any side is set, so one bad part drops the whole shorthand.
        if (parse_four(value, sides, [&](const std::string& part) { return parse_box_side(part, em, margin); }))
            for (int i = 0; i < 4; i++) set_box_side(style, margin, i, sides[i]);
    } else if (property.rfind("margin-", 0) == 0 || property.rfind("padding-", 0) == 0) {
        bool margin = property[0] == 'm';
        // Skips "margin-" with 7 characters or "padding-" with 8. Names such as margin-inline have
        // no side index and are ignored.
        int side = side_index(std::string_view(property).substr(margin ? 7 : 8));
        if (side < 0) return;
        if (auto parsed = parse_box_side(value, em, margin)) set_box_side(style, margin, side, *parsed);
    } else if (property == "border") {
        PdfBorderSide side;
        // Parsed once into a local side and then copied to all four, with the element's current
        // text colour as the default colour.
        if (parse_border_shorthand(value, em, side, style.color))
            for (auto& border : style.border) border = side;
    } else if (property.rfind("border-", 0) == 0 && side_index(std::string_view(property).substr(7)) >= 0) {
        // The condition above lets in only the four sides, so border-width, border-color and
        // border-style go on to their own branches below.
        parse_border_shorthand(value, em, style.border[side_index(std::string_view(property).substr(7))],
                               style.color);
    } else if (property == "border-width") {
        double widths[4];
        if (parse_four(value, widths, [&](const std::string& part) { return parse_border_width(part, em); }))
            for (int i = 0; i < 4; i++) style.border[i].width = widths[i];
    } else if (property == "border-color") {
        PdfColor colors[4];
        if (parse_four(value, colors, [](const std::string& part) { return parse_color(part); }))
            for (int i = 0; i < 4; i++) style.border[i].color = colors[i];
    } else if (property == "border-style") {
        int styles[4];
        if (parse_four(value, styles, [](const std::string& part) { return parse_border_style(part); })) {
            for (int i = 0; i < 4; i++) {
                // A style of none is stored as zero width, the same form the shorthand uses.
                if (styles[i] < 0) style.border[i].width = 0;
                else {
                    // With a visible style but no width yet, the side takes the medium width of
                    // 2.25 points; at zero it would not count as a border.
                    if (style.border[i].width == 0) style.border[i].width = 3 * kPointsPerPx;
                    style.border[i].dash = styles[i];
                }
            }
        }
    } else if (property == "width" || property == "height") {
        auto length = parse_length(value, em);
        PdfLength& target = property == "width" ? style.width : style.height;
        // The word auto puts back the unset length and so also cancels a width or height
        // attribute. Negative lengths are ignored.
        if (word == "auto") target = PdfLength{};
        else if (length && length->value >= 0) target = *length;
    } else if (property == "page-break-before" || property == "break-before") {
        // Assigned for any value, so a later auto, or an unknown word, turns off a break requested
        // earlier.
        style.break_before = is_break_value(value);
    } else if (property == "page-break-after" || property == "break-after") {
        style.break_after = is_break_value(value);
    } else if (property == "page-break-inside" || property == "break-inside") {
        style.avoid_break_inside = word == "avoid" || word == "avoid-page";
    } else if (property == "display") {
        apply_display(style, word);
    } else if (property == "flex-direction") {
        apply_flex_direction(style, word);
    } else if (property == "justify-content") {
        if (auto justify = parse_justify(word)) style.justify = *justify;
    } else if (property == "align-items") {
        if (auto align = parse_align(word)) style.align = *align;
    } else if (property == "vertical-align") {
        if (word == "top" || word == "baseline") style.vertical_align = PdfVerticalAlign::top;
        else if (word == "middle") style.vertical_align = PdfVerticalAlign::middle;
        else if (word == "bottom") style.vertical_align = PdfVerticalAlign::bottom;
    } else if (property == "gap") {
        apply_gap(style, value, em);
    } else if (property == "min-width" || property == "max-width" || property == "min-height") {
        PdfLength& target = property == "min-width" ? style.min_width
                            : property == "max-width" ? style.max_width
                                                      : style.min_height;
        // Both none and auto lift the limit by restoring the unset length, which clamp_width() and
        // least_height() skip.
        if (word == "none" || word == "auto") target = PdfLength{};
        else if (auto length = parse_length(value, em); length && length->value >= 0) target = *length;
    }
}

struct TagDefault {
    const char* tag;
    double size_em;     // font size relative to the parent's
    double margin_em;   // top and bottom margin
    bool bold;
};

constexpr TagDefault kHeadingDefaults[] = {
    {"h1", 2.0, 0.67, true},  {"h2", 1.5, 0.83, true}, {"h3", 1.17, 1.0, true},
    {"h4", 1.0, 1.33, true},  {"h5", 0.83, 1.67, true}, {"h6", 0.67, 2.33, true},
    {"p", 1.0, 1.0, false},
};

// Writes on top of the inherited values, before attributes and CSS, so both of those can override
// what is set here.
void apply_tag_defaults(PdfStyle& style, const PdfStyle& parent, std::string_view tag) {
    for (const auto& entry : kHeadingDefaults) {
        if (tag != entry.tag) continue;
        style.font_size = parent.font_size * entry.size_em;
        // Margins refer to the heading's own new size: an h1 under a 12 point parent is 24 points,
        // with margins of 24 * 0.67 = 16.08.
        style.margin[0] = style.margin[2] = style.font_size * entry.margin_em;
        if (entry.bold) style.font_weight = 700;
        // The tags in the table need none of the rules below.
        return;
    }
    if (tag == "strong" || tag == "b" || tag == "th") style.font_weight = 700;
    if (tag == "em" || tag == "i") style.italic = true;
    if (tag == "u") style.underline = true;
    // The same step as the "smaller" keyword: 12 points become 10.
    if (tag == "small") style.font_size = parent.font_size / 1.2;
    if (tag == "a") {
        style.color = PdfColor{0.0, 0.0, 0.933, 1.0};
        style.underline = true;
    }
    if (tag == "th") style.text_align = 2;
    if (tag == "td" || tag == "th")
        for (double& pad : style.padding) pad = 1 * kPointsPerPx;
    if (tag == "ul" || tag == "ol") {
        style.list_depth = parent.list_depth + 1;
        // Only the outermost list has vertical margins; nested lists sit tight against the items
        // around them. The depth reaches them through inherited_pdf_style.
        if (parent.list_depth == 0) style.margin[0] = style.margin[2] = style.font_size;
        style.padding[3] = 40 * kPointsPerPx;
    }
    if (tag == "hr") {
        style.margin[0] = style.margin[2] = style.font_size * 0.5;
        // The rule is nothing more than a grey top border, 0.75 points wide.
        style.border[0] = PdfBorderSide{1 * kPointsPerPx, PdfColor{0.5, 0.5, 0.5, 1}, 0};
    }
    if (tag == "head" || tag == "title") style.hidden = true;
}

// The numeric width and height attributes are CSS pixels.
void apply_size_attributes(PdfStyle& style, const PdfHtmlNode& element) {
    // Each pair carries a pointer to the style member to fill, so both attributes share one body.
    for (auto [name, target] : {std::pair{"width", &style.width}, std::pair{"height", &style.height}}) {
        const std::string* text = pdf_attribute(element, name);
        if (!text) continue;
        size_t used = 0;
        auto number = parse_number(*text, used);
        // The whole attribute must be a positive number: "200" gives 150 points, while "200px" and
        // "50%" are ignored.
        if (number && used == text->size() && *number > 0) *target = PdfLength{true, false, *number * kPointsPerPx};
    }
}

}  // namespace

// Trimming comes first because strip_important trims only when it finds a marker.
std::string pdf_style_keyword(std::string_view value) { return lower(strip_important(trim(value))); }

bool is_pdf_zero_lengths(std::string_view value) {
    std::string text(strip_important(value));
    for (char& c : text)
        if (c == '/') c = ' ';  // border-radius: horizontal / vertical radii
    auto words = split_words(text);
    // std::all_of is true for an empty range, so an empty value has to be ruled out separately.
    return !words.empty() && std::all_of(words.begin(), words.end(), [](const std::string& word) {
        auto length = parse_length(word, 0);
        return length && length->value == 0;
    });
}

// Returns a pointer into the element, valid as long as its attributes are not changed, or nullptr
// when the attribute is absent. The name must match in exact case, and the first of several equal
// names wins.
const std::string* pdf_attribute(const PdfHtmlNode& element, std::string_view name) {
    for (const auto& [key, value] : element.attributes)
        if (key == name) return &value;
    return nullptr;
}

// The comparison is exact, so names are expected in lower case. Note that img counts as a block
// here.
bool is_pdf_block_tag(std::string_view name) {
    static constexpr std::string_view kBlocks[] = {
        "html", "head", "title", "body", "div",   "section", "header", "footer", "main", "article", "h1",
        "h2",   "h3",   "h4",    "h5",   "h6",    "p",       "ul",     "ol",     "li",   "table",   "thead",
        "tbody", "tfoot", "tr",  "th",   "td",    "hr",      "img",
    };
    return std::find(std::begin(kBlocks), std::end(kBlocks), name) != std::end(kBlocks);
}

// A fixed height wins, then the factor times the element's own font size (1.5 at 12 points gives
// 18), then the height the caller passes for the font.
double PdfStyle::line_box(double font_height) const {
    if (line_height > 0) return line_height;
    if (line_height_factor > 0) return line_height_factor * font_size;
    return font_height;
}

bool PdfStyle::decorated() const {
    if (background) return true;
    for (const auto& side : border)
        if (side.width > 0) return true;
    return false;
}

// Turns percentages into points once the containing width is known. Vertical sides refer to the
// width too, as CSS requires: 10% of 400 points gives 40 on any side. Adding is correct because
// set_box_side keeps the points at 0 for a percentage side.
void PdfStyle::resolve_percentages(double containing_width) {
    for (int i = 0; i < 4; i++) {
        margin[i] += containing_width * margin_percent[i] / 100.0;
        padding[i] += std::max(containing_width * padding_percent[i] / 100.0, 0.0);
        // Cleared so that a second call adds nothing.
        margin_percent[i] = padding_percent[i] = 0;
    }
}

// Index 3 is the left side and 1 the right.
double PdfStyle::horizontal_edges() const { return border[3].width + border[1].width + padding[3] + padding[1]; }

// Takes a content width and returns the outer width with borders and padding. The minimum is
// applied after the maximum and so wins a conflict: with max 400 and min 450, a content width of
// 500 becomes 450.
double PdfStyle::clamp_width(double content, double containing_width) const {
    if (max_width.set) content = std::min(content, max_width.resolve(containing_width));
    if (min_width.set) content = std::max(content, min_width.resolve(containing_width));
    return std::max(content, 0.0) + horizontal_edges();
}

double PdfStyle::least_height() const {
    // There is no containing height to refer to, so percentage heights are resolved against 0 and
    // ask for no space.
    double least = height.set ? height.resolve(0) : 0;
    if (min_height.set) least = std::max(least, min_height.resolve(0));
    return least;
}

// Starts from a default style and copies only what children take over; margins, padding, borders,
// background, sizes and flex settings begin afresh for each element. A new inherited property has
// to be added here.
PdfStyle inherited_pdf_style(const PdfStyle& parent) {
    PdfStyle style;
    style.font_family = parent.font_family;
    style.font_size = parent.font_size;
    style.font_weight = parent.font_weight;
    style.italic = parent.italic;
    style.underline = parent.underline;
    style.line_through = parent.line_through;
    style.color = parent.color;
    style.text_align = parent.text_align;
    style.line_height = parent.line_height;
    style.line_height_factor = parent.line_height_factor;
    style.white_space = parent.white_space;
    style.border_collapse = parent.border_collapse;
    style.list_depth = parent.list_depth;
    return style;
}

// Layers the sources from weakest to strongest: inherited values, tag defaults, size attributes,
// then the style attribute. Each step overwrites the one before, so their order is the precedence.
PdfStyle compute_pdf_style(const PdfStyle& parent, const PdfHtmlNode& element,
                           const std::map<std::string, std::string>& font_families) {
    PdfStyle style = inherited_pdf_style(parent);
    apply_tag_defaults(style, parent, element.name);
    apply_size_attributes(style, element);
    const std::string* text = pdf_attribute(element, "style");
    if (!text) return style;
    auto declarations = parse_pdf_style(*text);
    // The font size first: em lengths of the other properties refer to it.
    const double default_size = style.font_size;
    for (const auto& declaration : declarations) {
        if (declaration.property != "font-size") continue;
        // Always relative to the parent's size, so several font-size declarations do not build on
        // each other; the last valid one counts.
        if (auto size = parse_font_size(strip_important(declaration.value), parent.font_size)) style.font_size = *size;
    }
    // The default margins are in em of the element's own size.
    if (style.font_size != default_size && default_size > 0) {
        // An h1 with 24 points and margins of 16.08 that is set to 12pt gets margins of 8.04. This
        // must come before the loop below, or margins given in the style attribute would be scaled
        // as well.
        style.margin[0] *= style.font_size / default_size;
        style.margin[2] *= style.font_size / default_size;
    }
    // Declarations run in their written order, so a later one overrides an earlier one, including
    // a single side after its shorthand.
    for (const auto& declaration : declarations) {
        if (declaration.property == "font-size") continue;
        apply_declaration(style, declaration.property, strip_important(declaration.value), font_families);
    }
    return style;
}

}  // namespace zorv
