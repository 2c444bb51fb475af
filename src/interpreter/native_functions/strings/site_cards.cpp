// Listing cards and batches of minimal pages for static-site scripts.
#include <string>
#include <vector>

#include "builtins/strings.hpp"
#include "interpreter/native_functions/strings/site_pages.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

// Turns script values into HTML for a static site: one listing card, a batch of bare pages, or a
// list of output file names. The natives at the end check argument count and types before they
// index into the arguments, and they report a bad call as a failure outcome. A card is built in
// two stages: the arguments are first read into plain texts, then rendered, so rendering itself
// has no error path. Texts stay raw until they are written into markup, where they are escaped.
// Nothing is kept between calls.
constexpr int64_t kMaxOutputPaths = 1000000;

// A card's texts come from any value: a Str as it is, else its display.
Result<std::string, std::string> value_text(const Value& value) {
    if (value.is(ValueTag::Str)) return value.text();
    return value_to_display_string(value);
}

// "blog/post" and "/blog/post/" both link to "/blog/post/".
std::string card_link(std::string_view path) {
    path = string_trim(path);
    // A path that is empty or only white space links to the site root.
    if (path.empty()) return "/";
    if (path.front() == '/') path.remove_prefix(1);
    std::string link = "/" + std::string(path);
    if (!path.ends_with('/')) link.push_back('/');
    return link;
}

// Card images are site-absolute whatever relative form the page used.
std::string card_image(std::string_view image) {
    image = string_trim(image);
    // The empty result must stay empty rather than become "/", because the card renderer takes it
    // as the sign to draw the placeholder.
    if (image.empty()) return "";
    // Loops because prefixes can be stacked or mixed: "../.././img/a.png" loses "../", "../" and
    // "./" in turn, leaving "img/a.png", which is returned as "/img/a.png".
    while (true) {
        if (image.starts_with("../")) {
            image.remove_prefix(3);
        } else if (image.starts_with("./")) {
            image.remove_prefix(2);
        } else {
            break;
        }
    }
    if (image.starts_with("http://") || image.starts_with("https://") || image.starts_with("/")) {
        return std::string(image);
    }
    return "/" + std::string(image);
}

// Raw, unescaped texts of one card, filled by read_card. An empty image or tag list is valid and
// changes the markup that is rendered.
struct CardTexts {
    std::string path, title, excerpt, image, button;
    std::vector<std::string> tags;
};

// The link and title are escaped once up front because both are used several times; the image is
// escaped only where it is written, after the test for emptiness. The label is a view into the
// card's button text, so the card must outlive it.
std::string render_listing_card_html(const CardTexts& card) {
    std::string href = escape_html(card_link(card.path));
    std::string title = escape_html(card.title);
    std::string image = card_image(card.image);
    std::string_view label = string_trim(card.button);
    std::string html = "<li class=\"listing-card\"><a class=\"listing-card-image-link\" href=\"" + href + "\">";
    if (image.empty()) {
        html.append("<span class=\"listing-card-image-placeholder\" aria-hidden=\"true\"></span></a>");
    } else {
        html.append("<img src=\"").append(escape_html(image)).append("\" alt=\"Featured image for ").append(title);
        html.append("\" class=\"listing-card-image\" loading=\"lazy\" decoding=\"async\"></a>");
    }
    html.append("<div class=\"listing-card-body\">");
    if (!card.tags.empty()) {
        html.append("<div class=\"listing-card-tags\">");
        // At most the first three tags are shown; later ones are dropped without an error.
        for (size_t i = 0; i < card.tags.size() && i < 3; ++i) {
            html.append("<span class=\"tag listing-tag\">").append(escape_html(card.tags[i])).append("</span>");
        }
        html.append("</div>");
    }
    html.append("<h2 class=\"listing-card-title\"><a href=\"").append(href).append("\" class=\"text-links\">");
    html.append(title).append("</a></h2><p class=\"listing-card-excerpt\">").append(escape_html(card.excerpt));
    html.append("</p><a href=\"").append(href).append("\" class=\"listing-card-button\">");
    // A button text that is blank after trimming falls back to "Read More".
    html.append(escape_html(label.empty() ? std::string_view("Read More") : label)).append("</a></div></li>");
    return html;
}

// Reads the six card arguments as texts; fails only on a display error.
Result<CardTexts, std::string> read_card(std::span<const Value> args) {
    // Indexes up to args[5] without a check, so the caller must have made sure there are six
    // arguments.
    CardTexts card;
    // The order here must match argument positions 0 to 3; position 4 holds the tags and position
    // 5 the button.
    std::string* fields[] = {&card.path, &card.title, &card.excerpt, &card.image};
    for (size_t i = 0; i < 4; ++i) {
        auto text = value_text(args[i]);
        if (!text) return fail(std::move(text).error());
        *fields[i] = std::move(text).value();
    }
    auto button = value_text(args[5]);
    if (!button) return fail(std::move(button).error());
    card.button = std::move(button).value();
    // Tags that are not an array count as no tags, not as an error.
    if (args[4].is(ValueTag::Array)) {
        for (const Value& tag : args[4].items()) {
            auto text = value_text(tag);
            if (!text) return fail(std::move(text).error());
            card.tags.push_back(std::move(text).value());
        }
    }
    return card;
}

// The index is printed as given, so the first page of a batch is headed "Post 0".
std::string batch_page(size_t index, std::string_view text) {
    return "<html><body><h1>Post " + std::to_string(index) + "</h1><article>" + escape_html(text) +
           "</article></body></html>";
}

}  // namespace

NativeOutcome native_render_listing_card(std::string_view, std::span<const Value> args) {
    if (args.size() != 6) return native_failure("render_listing_card() expects 6 arguments");
    auto card = read_card(args);
    if (!card) return native_failure(std::move(card).error());
    return value_string_from_owned(render_listing_card_html(card.value()));
}

NativeOutcome native_ssg_render_pages(std::string_view, std::span<const Value> args) {
    if (args.size() != 1) {
        return native_failure("ssg_render_pages() expects 1 argument (array of source pages), got " +
                              std::to_string(args.size()));
    }
    if (!args[0].is(ValueTag::Array)) return native_failure("ssg_render_pages() requires an array of source page strings");
    const std::vector<Value>& sources = args[0].items();
    std::vector<Value> pages;
    pages.reserve(sources.size());
    int64_t checksum = 0;
    // The first item that is not a string fails the whole call, and pages already built are
    // discarded.
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!sources[i].is(ValueTag::Str)) {
            return native_failure("ssg_render_pages() source page at index " + std::to_string(i) + " must be a string");
        }
        std::string page = batch_page(i, sources[i].text());
        // Sums page sizes in bytes, markup included: the single source "hi" gives 21 + 1 + 14 + 2
        // + 24 = 62. The size must be read before the page is moved away below.
        checksum += static_cast<int64_t>(page.size());
        pages.push_back(value_string_from_owned(std::move(page)));
    }
    DictMap result;
    dict_insert(result, "pages", value_array(std::move(pages)));
    dict_insert(result, "checksum", Value::from_int(checksum));
    return Value::new_dict(std::move(result));
}

NativeOutcome native_ssg_build_output_paths(std::string_view, std::span<const Value> args) {
    if (args.size() != 2 && args.size() != 3) {
        return native_failure(
            "ssg_build_output_paths() expects 2 or 3 arguments (output_dir, file_count, optional extension), got " +
            std::to_string(args.size()));
    }
    if (!args[0].is(ValueTag::Str)) return native_failure("ssg_build_output_paths() output_dir must be a string");
    if (!args[1].is(ValueTag::Int)) return native_failure("ssg_build_output_paths() file_count must be an integer");
    int64_t count = args[1].as_int();
    if (count < 0) {
        return native_failure("ssg_build_output_paths() file_count must be >= 0, got " + std::to_string(count));
    }
    // Both bounds are checked before the count is cast and used to reserve memory. Exactly the
    // maximum is still accepted, and zero gives an empty array.
    if (count > kMaxOutputPaths) {
        return native_failure("ssg_build_output_paths() would generate " + std::to_string(count) +
                              " items, exceeding maximum generated sequence length " + std::to_string(kMaxOutputPaths));
    }
    if (args.size() == 3 && !args[2].is(ValueTag::Str)) {
        return native_failure("ssg_build_output_paths() optional extension must be a string");
    }
    // The extension is appended as given, so it must bring its own dot.
    std::string_view extension = args.size() == 3 ? std::string_view(args[2].text()) : std::string_view(".html");
    // With "out", a count of 2 and no extension, the paths are "out/post_0.html" and
    // "out/post_1.html".
    std::string prefix = args[0].text() + "/post_";
    std::vector<Value> paths;
    paths.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        paths.push_back(value_string_from_owned(prefix + std::to_string(i) + std::string(extension)));
    }
    return value_array(std::move(paths));
}

}  // namespace zorv
