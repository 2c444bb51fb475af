// The options dictionary of the PDF natives, read into PdfRenderOptions.
#include <array>
#include <cmath>

#include "interpreter/native_functions/pdf/records.hpp"

namespace zorv {
namespace {

using OptionEntries = std::vector<std::pair<std::string, Value>>;

// Must list each name the readers below look up. check_known_keys runs first, so an option that is
// read but not listed here would be refused as unknown.
constexpr std::array<std::string_view, 13> kOptionKeys{
    "page_size",       "orientation",   "margin_mm",         "margin_top_mm",    "margin_right_mm",
    "margin_bottom_mm", "margin_left_mm", "show_page_numbers", "max_output_bytes", "timeout_ms",
    "header_text",     "footer_text",   "title",
};

// Counted in bytes, so text outside ASCII reaches it with fewer characters. The error message
// spells out 256 by itself, and that for the margins spells out 50, so limit and message have to
// be changed together.
constexpr size_t kMaxOptionTextBytes = 256;
constexpr int64_t kMaxOutputBytesLimit = 33554432;
constexpr int64_t kMinTimeoutMs = 100;
constexpr int64_t kMaxTimeoutMs = 30000;
constexpr float kMaxMarginMm = 50.0f;

// Gives the first match as a pointer into `options`, valid as long as that list is unchanged, or
// null when the option is absent.
const Value* find_option(const OptionEntries& options, std::string_view name) {
    for (const auto& [key, value] : options) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::string option_message(std::string_view name, std::string_view rest) {
    return "pdf option '" + std::string(name) + "' " + std::string(rest);
}

// Turns a misspelt name into an error. Without this step "margin-mm" would be ignored and the
// default used with no notice.
Status<std::string> check_known_keys(const OptionEntries& options) {
    for (const auto& entry : options) {
        bool known = false;
        for (std::string_view key : kOptionKeys) known = known || key == entry.first;
        if (!known) return fail("unknown pdf option '" + entry.first + "'");
    }
    return Unit{};
}

// A Str option that must be one of two exact texts; absent gives the first.
Result<bool, std::string> read_choice(const OptionEntries& options, std::string_view name, std::string_view first,
                                      std::string_view second) {
    // The result tells whether the second text was chosen, which is why read_page names its
    // results after the second choice. The match is exact, so "letter" is refused where "Letter"
    // is meant, and so is a Null.
    const Value* value = find_option(options, name);
    if (value == nullptr) return false;
    if (value->is(ValueTag::Str) && value->text() == first) return false;
    if (value->is(ValueTag::Str) && value->text() == second) return true;
    return fail(option_message(name, "must be '" + std::string(first) + "' or '" + std::string(second) + "'"));
}

// An Int option within [minimum, maximum]; a Float never counts.
Result<int64_t, std::string> read_int_option(const OptionEntries& options, std::string_view name, int64_t fallback,
                                             int64_t minimum, int64_t maximum) {
    const Value* value = find_option(options, name);
    if (value == nullptr) return fallback;
    // Both ends are included. A Float such as 5000.0 fails even though its value is whole, and a
    // Null does not stand for an absent option.
    if (value->is(ValueTag::Int) && value->as_int() >= minimum && value->as_int() <= maximum) return value->as_int();
    return fail(option_message(name, "must be between " + std::to_string(minimum) + " and " + std::to_string(maximum)));
}

// A number narrowed to the renderer's 32-bit floats; a value that only a
// 64-bit float can hold counts as infinite.
Result<float, std::string> read_number_option(const OptionEntries& options, std::string_view name, float fallback) {
    const Value* value = find_option(options, name);
    if (value == nullptr) return fallback;
    float number = 0;
    if (value->is(ValueTag::Int)) {
        number = static_cast<float>(value->as_int());
    } else if (value->is(ValueTag::Float)) {
        number = static_cast<float>(value->as_float());
    } else {
        return fail(option_message(name, "must be a number"));
    }
    // Stops infinities and NaN, so later range checks see finite numbers. An Int passes always,
    // since the 64-bit range lies well within a 32-bit float's, though large ones lose precision.
    if (!std::isfinite(number)) return fail(option_message(name, "must be finite"));
    return number;
}

Result<std::optional<std::string>, std::string> read_bounded_text_option(const OptionEntries& options,
                                                                         std::string_view name) {
    const Value* value = find_option(options, name);
    // Null counts as absent here, unlike in the number and choice readers. An empty string is a
    // present value and is kept.
    if (value == nullptr || value->is(ValueTag::Null)) return std::optional<std::string>{};
    if (!value->is(ValueTag::Str)) return fail(option_message(name, "must be a string"));
    if (value->text().size() > kMaxOptionTextBytes) return fail(option_message(name, "exceeds 256 bytes"));
    return std::optional<std::string>(value->text());
}

// The four sides are all read before any is range-checked.
Status<std::string> read_margins(const OptionEntries& options, PdfRenderOptions& out) {
    // Serves just as the fallback for the sides: margin_mm 20 with margin_left_mm 5 gives 20, 20,
    // 20 and 5. It has no range check of its own, so a margin_mm of 60 alone is reported under
    // margin_top_mm, the first side checked.
    auto margin = read_number_option(options, "margin_mm", 12.0f);
    if (!margin) return fail(std::move(margin).error());
    // Ties an option name to the field it fills in `out`. The order of the table decides which
    // side is reported when several are wrong.
    struct Side {
        std::string_view name;
        float* field;
    };
    const std::array<Side, 4> sides{{{"margin_top_mm", &out.margin_top_mm},
                                     {"margin_right_mm", &out.margin_right_mm},
                                     {"margin_bottom_mm", &out.margin_bottom_mm},
                                     {"margin_left_mm", &out.margin_left_mm}}};
    for (const Side& side : sides) {
        auto value = read_number_option(options, side.name, *margin);
        if (!value) return fail(std::move(value).error());
        *side.field = *value;
    }
    for (const Side& side : sides) {
        if (!(*side.field >= 0.0f && *side.field <= kMaxMarginMm)) {
            return fail(option_message(side.name, "must be between 0 and 50"));
        }
    }
    return Unit{};
}

Status<std::string> read_page(const OptionEntries& options, PdfRenderOptions& out) {
    auto letter = read_choice(options, "page_size", "A4", "Letter");
    if (!letter) return fail(std::move(letter).error());
    auto landscape = read_choice(options, "orientation", "portrait", "landscape");
    if (!landscape) return fail(std::move(landscape).error());
    float width = *letter ? 215.9f : 210.0f;
    float height = *letter ? 279.4f : 297.0f;
    // Sizes are kept as portrait and swapped on demand, so landscape A4 is 297 wide and 210 high.
    if (*landscape) std::swap(width, height);
    out.page_width_mm = width;
    out.page_height_mm = height;
    return Unit{};
}

Status<std::string> read_limits(const OptionEntries& options, PdfRenderOptions& out) {
    // When absent, the field keeps the value PdfRenderOptions starts with.
    if (const Value* numbers = find_option(options, "show_page_numbers")) {
        if (!numbers->is(ValueTag::Bool)) return fail(option_message("show_page_numbers", "must be a boolean"));
        out.show_page_numbers = numbers->as_bool();
    }
    // The default is also the upper limit, so a caller can lower it but not raise it. The lower
    // bound of 1 keeps the cast to unsigned below from meeting a negative number.
    auto max_bytes = read_int_option(options, "max_output_bytes", kMaxOutputBytesLimit, 1, kMaxOutputBytesLimit);
    if (!max_bytes) return fail(std::move(max_bytes).error());
    out.max_output_bytes = static_cast<uint64_t>(*max_bytes);
    // Waits 10 seconds when the option is absent. A caller may choose from 100 ms to 30 seconds.
    auto timeout = read_int_option(options, "timeout_ms", 10000, kMinTimeoutMs, kMaxTimeoutMs);
    if (!timeout) return fail(std::move(timeout).error());
    out.timeout = std::chrono::milliseconds(*timeout);
    return Unit{};
}

Status<std::string> read_texts(const OptionEntries& options, PdfRenderOptions& out) {
    auto header = read_bounded_text_option(options, "header_text");
    if (!header) return fail(std::move(header).error());
    auto footer = read_bounded_text_option(options, "footer_text");
    if (!footer) return fail(std::move(footer).error());
    auto title = read_bounded_text_option(options, "title");
    if (!title) return fail(std::move(title).error());
    out.header_text = std::move(*header);
    out.footer_text = std::move(*footer);
    // Header and footer may stay unset, but the title always has a value: absent or Null gives the
    // default, while an empty string stays empty.
    out.title = title->value_or(std::string(kPdfDefaultTitle));
    return Unit{};
}

}  // namespace

Result<PdfRenderOptions, std::string> read_pdf_render_options(const OptionEntries& options) {
    PdfRenderOptions out;
    if (auto known = check_known_keys(options); !known) return fail(std::move(known).error());
    // The readers share one signature, so they can be run from a list. Its order decides which
    // error a caller sees when several options are wrong, and `out` is returned just when all four
    // have passed.
    for (auto step : {read_page, read_margins, read_limits, read_texts}) {
        if (auto read = step(options, out); !read) return fail(std::move(read).error());
    }
    return out;
}

}  // namespace zorv
