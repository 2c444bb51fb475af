// The input policy: style declarations, asset collection, raw HTML limits.
#include <array>
#include <string>
#include <unordered_set>

#include "support/ascii_case.hpp"
#include "builtins/numbers.hpp"
#include "interpreter/native_functions/pdf/records.hpp"

namespace zorv {

namespace {

// Limits on text and assets count bytes, not characters. The raw HTML limit is written out again
// in the message of check_pdf_raw_html, so both have to change together.
constexpr size_t kStyleTextLimit = 4096;
constexpr size_t kStyleValueLimit = 512;
constexpr size_t kAssetNameLimit = 64;
constexpr size_t kAssetCountLimit = 24;
constexpr size_t kAssetByteLimit = 16777216;
constexpr size_t kRawHtmlLimit = 1048576;

// Entries must be lower case, because they are searched for in a lowered copy of the style. They
// match anywhere in the text, in a property as well as in a value.
constexpr std::array<std::string_view, 7> kDeniedStyleText = {
    "url(", "@import", "expression(", "javascript:", "file:", "data:", "behavior:"};

// The properties the layout honours or ignores harmlessly; anything else
// could reach engine features nobody has vetted.
const std::unordered_set<std::string_view>& allowed_style_properties() {
    // Built once, on the first call. Names must be lower case here too, since the lookup lowers
    // the property first.
    static const std::unordered_set<std::string_view> names = {
        "display", "flex-direction", "justify-content", "align-items", "gap",
        "width", "height", "min-width", "max-width", "min-height", "max-height",
        "padding", "padding-top", "padding-right", "padding-bottom", "padding-left",
        "margin", "margin-top", "margin-right", "margin-bottom", "margin-left",
        "border", "border-width", "border-style", "border-color", "border-top", "border-right",
        "border-bottom", "border-left", "border-collapse", "border-radius",
        "background", "background-color", "color",
        "font-family", "font-size", "font-style", "font-weight", "line-height", "text-align",
        "text-decoration", "vertical-align", "white-space",
        "table-layout", "page-break-before", "page-break-after", "page-break-inside", "break-before",
        "break-after", "break-inside",
    };
    return names;
}

// Calls visit(property, value) for each non-empty declaration of a style
// text; stops with false when a declaration has no colon.
template <typename Visit>
bool for_each_style_piece(std::string_view style, Visit&& visit) {
    size_t start = 0;
    // The equal case allows a last round at the very end of the text, as after "color:red;". That
    // piece is empty and is skipped.
    while (start <= style.size()) {
        size_t end = style.find(';', start);
        if (end == std::string_view::npos) end = style.size();
        std::string_view piece = trim_unicode_space(style.substr(start, end - start));
        if (!piece.empty()) {
            // Splits at the first colon, so a value may contain further ones. The value is passed
            // on untrimmed and the visitors trim it themselves.
            size_t colon = piece.find(':');
            if (colon == std::string_view::npos) return false;
            if (!visit(trim_unicode_space(piece.substr(0, colon)), piece.substr(colon + 1))) return false;
        }
        start = end + 1;
    }
    return true;
}

bool is_asset_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

bool is_valid_asset_name(std::string_view name) {
    if (name.empty() || name.size() > kAssetNameLimit) return false;
    // Two dots in a row are refused anywhere in a name, so "a..b" fails while "logo.png" passes.
    if (name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        if (!is_asset_name_char(c)) return false;
    }
    return true;
}

// One group of the assets argument into its map, adding to the totals.
Status<std::string> collect_asset_group(const Value& group_value, std::string_view group, PdfAssetMap& into,
                                        size_t& count, size_t& bytes) {
    auto entries = read_dictionary_argument(group_value, "pdf asset group '" + std::string(group) + "'");
    if (!entries) return fail(std::move(entries).error());
    // Adds to totals that run across both groups. The limits are applied later, in
    // collect_pdf_assets, so an invalid asset is reported ahead of an exceeded limit.
    count += entries->size();
    for (auto& [name, value] : *entries) {
        if (!is_valid_asset_name(name)) return fail(std::string("pdf asset names must be bounded alphanumeric identifiers"));
        if (!value.is(ValueTag::Bytes)) return fail("pdf asset '" + name + "' must contain bytes");
        const std::vector<uint8_t>& data = value.payload<BytesObject>().bytes;
        auto checked = group == "images" ? check_pdf_image_asset(data) : check_pdf_font_asset(data);
        if (!checked) return fail(std::move(checked).error());
        // Must come before the move below: `data` refers to the same vector, which no longer holds
        // the bytes once they are in the map.
        bytes += data.size();
        // The entry is already a private copy; its bytes move into the map.
        into[name] = std::move(value.mut_payload<BytesObject>().bytes);
    }
    return Unit{};
}

}  // namespace

// The size is checked first, so an overlong style is turned down before it is copied and searched.
// A style without declarations passes.
bool is_allowed_pdf_style(std::string_view style) {
    if (style.size() > kStyleTextLimit) return false;
    std::string lower = ascii_lower_text(style);
    for (std::string_view denied : kDeniedStyleText) {
        if (lower.find(denied) != std::string::npos) return false;
    }
    return for_each_style_piece(style, [](std::string_view property, std::string_view value) {
        if (!allowed_style_properties().contains(ascii_lower_text(property))) return false;
        // The length is taken before trimming, so surrounding spaces count towards the 512 bytes.
        // A declaration with nothing after the colon, such as "color: ", is refused.
        return value.size() <= kStyleValueLimit && !trim_unicode_space(value).empty();
    });
}

// Uses the same splitter as is_allowed_pdf_style, so both see the same declarations, but it
// applies no policy itself. At a piece without a colon it stops and returns what it has:
// "color:red;bad;width:5px" gives just the color. Repeated properties are kept in their order.
std::vector<PdfStyleDeclaration> parse_pdf_style(std::string_view style) {
    std::vector<PdfStyleDeclaration> declarations;
    for_each_style_piece(style, [&](std::string_view property, std::string_view value) {
        declarations.push_back({ascii_lower_text(property), std::string(trim_unicode_space(value))});
        return true;
    });
    return declarations;
}

Result<PdfAssets, std::string> collect_pdf_assets(const Value& assets) {
    auto groups = read_dictionary_argument(assets, "pdf assets");
    if (!groups) return fail(std::move(groups).error());
    // Both point into `groups`, which lives to the end of the function. Finding the groups first
    // means an unknown one is refused before any asset is checked. A missing group is allowed and
    // leaves its map empty.
    const Value* images = nullptr;
    const Value* fonts = nullptr;
    for (const auto& [key, value] : *groups) {
        if (key == "images") {
            images = &value;
        } else if (key == "fonts") {
            fonts = &value;
        } else {
            return fail("unknown pdf asset group '" + key + "'");
        }
    }
    PdfAssets collected;
    size_t count = 0;
    size_t bytes = 0;
    if (images) {
        auto done = collect_asset_group(*images, "images", collected.images, count, bytes);
        if (!done) return fail(std::move(done).error());
    }
    if (fonts) {
        auto done = collect_asset_group(*fonts, "fonts", collected.fonts, count, bytes);
        if (!done) return fail(std::move(done).error());
    }
    // The two groups share these limits: 20 images and 5 fonts make 25 and fail, though either
    // group alone would fit. Exactly 24 assets still pass.
    if (count > kAssetCountLimit || bytes > kAssetByteLimit) {
        return fail(std::string("pdf asset count or total byte limit exceeded"));
    }
    return collected;
}

Status<std::string> check_pdf_raw_html(std::string_view html) {
    if (html.empty() || html.size() > kRawHtmlLimit) return fail(std::string("pdf HTML must be 1..1048576 bytes"));
    // The view carries its own length, so the search also finds a null in the middle of the text,
    // where code working on C strings would stop reading.
    if (html.find('\0') != std::string_view::npos) return fail(std::string("pdf HTML contains a null character"));
    return Unit{};
}

}  // namespace zorv
