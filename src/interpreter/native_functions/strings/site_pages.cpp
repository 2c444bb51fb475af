/*
 * Fills a page layout by replacing {{name}} markers with text drawn from site settings, page
 * metadata and the call's own arguments. The native checks the argument count, render_layout
 * gathers the derived values into one PageFacts, builds the replacement table from it, and
 * fill_layout applies the table entry by entry. The facts are filled in dependency order, because
 * the canonical and image addresses read the root prefix and base address stored before them.
 * Facts are kept unescaped, since HTML and JSON-LD need different escaping at the point of use.
 */
#include "interpreter/native_functions/strings/site_pages.hpp"

#include <string>

#include "builtins/strings.hpp"
#include "interpreter/value_display.hpp"
#include "builtins/json_escape.hpp"

namespace zorv {

namespace {

constexpr std::string_view kDefaultAuthor = "Robin Hale";
constexpr std::string_view kDefaultKeywords = "SSG, Static Site Generator";

// A leading "//" counts as absolute because it already names a host, so such an address must not
// be put under the base URL.
bool is_absolute_url(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("//");
}

// An entry of a Dict or FixedDict settings value; anything else has none.
const Value* find_meta_entry(const Value& settings, std::string_view key) {
    if (settings.is(ValueTag::Dict)) return settings.dict().find(key);
    if (!settings.is(ValueTag::FixedDict)) return nullptr;
    const FixedDictObject& fixed = settings.payload<FixedDictObject>();
    // Keys and values run in parallel, so the index of the matching key is also the index of its
    // value.
    for (size_t i = 0; i < fixed.entry_count(); ++i) {
        if (fixed.keys->keys[i]->text == key) return &fixed.values[i];
    }
    return nullptr;
}

// Other kinds, such as arrays, give empty text and so count as blank in page_field_text. Null
// gives the text "null", which is not blank and therefore keeps the fallback from being used.
std::string meta_value_text(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Int: return std::to_string(value.as_int());
        case ValueTag::Float: return display_float(value.as_float());
        case ValueTag::Str: return value.text();
        case ValueTag::Bool: return value.as_bool() ? "true" : "false";
        case ValueTag::Null: return "null";
        default: return "";
    }
}

std::string setting_text(const Value& settings, std::string_view key) {
    const Value* value = find_meta_entry(settings, key);
    return value ? meta_value_text(*value) : std::string();
}

// A flag is on for a real Bool alone: the string "true" or the Int 1 reads as false, as does a
// missing key.
bool setting_is_true(const Value& settings, std::string_view key) {
    const Value* value = find_meta_entry(settings, key);
    return value && value->is(ValueTag::Bool) && value->as_bool();
}

// The trimmed metadata text, or the default when it is absent or blank.
std::string page_field_text(const Value& meta, std::string_view key, std::string_view fallback) {
    std::string text = setting_text(meta, key);
    std::string_view trimmed = string_trim(text);
    // The trimmed view points into the local text, so it has to be copied before returning. The
    // fallback is handed back as given, untrimmed.
    return std::string(trimmed.empty() ? fallback : trimmed);
}

// An argument of another kind becomes empty text instead of an error. The index is not checked
// here; the count check in native_render_layout covers it.
std::string text_arg(std::span<const Value> args, size_t i) {
    return args[i].is(ValueTag::Str) ? args[i].text() : std::string();
}

// Gives the directory form the other helpers expect: "/blog/post" becomes "blog/post/". A blank
// path stays empty, which stands for the site root.
std::string normalize_page_dir(std::string_view path) {
    path = string_trim(path);
    if (path.empty()) return "";
    if (path.front() == '/') path.remove_prefix(1);
    std::string dir(path);
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    return dir;
}

// Climbs one level for each nonblank piece, so "blog/post/" gives "../../" and an empty directory
// gives no prefix. Skipping blank pieces keeps the trailing slash from adding a level.
std::string root_prefix_of(std::string_view page_dir) {
    std::string prefix;
    for (std::string_view piece : string_split(page_dir, "/")) {
        if (!string_trim(piece).empty()) prefix.append("../");
    }
    return prefix;
}

// A site-relative path put under the base URL with exactly one "/".
std::string under_base(std::string_view base, std::string_view path) {
    std::string url(base);
    // The single slash relies on the base having lost its own trailing slash in derive_facts.
    if (!path.starts_with("/")) url.push_back('/');
    return url.append(path);
}

// A JSON string with "<" and "{" escaped too, so that neither a closing
// script tag nor a layout placeholder can appear inside the script element.
std::string json_ld_string(std::string_view text) {
    std::string quoted;
    append_json_string(quoted, text, JsonEscapes{NonUtf8::Keep});
    return string_replace(string_replace(quoted, "<", "\\u003c"), "{", "\\u007b");
}

// Everything a layout's placeholders are filled from.
struct PageFacts {
    std::string root_prefix, stylesheet, seo_title, seo_description, keywords, author, lang, locale;
    std::string site_url, base_url, canonical, image, page_type, published, site_title, full_title;
};

std::string canonical_url(const PageFacts& facts, const Value& meta, std::string_view page_dir) {
    std::string given = page_field_text(meta, "canonical", "");
    if (!given.empty()) {
        // Without a site URL there is no base to put a relative address under, so it is returned
        // as written.
        if (facts.site_url.empty() || is_absolute_url(given)) return given;
        return under_base(facts.base_url, given);
    }
    // An empty result makes render_layout leave out the canonical tag, while og_url and the
    // JSON-LD url become empty strings.
    if (facts.site_url.empty()) return "";
    return facts.base_url + "/" + std::string(page_dir);
}

std::string image_url(const PageFacts& facts, const Value& meta) {
    std::string image = page_field_text(meta, "featured_image", "");
    if (image.empty() || is_absolute_url(image)) return image;
    if (!facts.site_url.empty()) return under_base(facts.base_url, image);
    if (image.starts_with("/")) return image;
    // With no site URL the image is reached relative to the page: "img/a.png" on a page in
    // "blog/post/" becomes "../../img/a.png".
    return facts.root_prefix + image;
}

std::string full_page_title(std::string_view seo_title, std::string_view site_title) {
    std::string_view site = string_trim(site_title);
    std::string_view first = string_trim(seo_title);
    // Taking the site title here makes the next test find both equal, so the name is not doubled.
    // "About" on site "Notes" gives "About | Notes"; a blank page title gives "Notes".
    if (first.empty()) first = site;
    if (!site.empty() && site != first) return std::string(first) + " | " + std::string(site);
    return std::string(first);
}

PageFacts derive_facts(const Value& site, const Value& meta, std::string_view page_dir, std::string_view title,
                       std::string_view description) {
    PageFacts facts;
    facts.root_prefix = root_prefix_of(page_dir);
    facts.stylesheet = setting_is_true(site, "minify") ? "assets/css/style.min.css" : "assets/css/style.css";
    facts.seo_title = page_field_text(meta, "seo_title", title);
    facts.seo_description = page_field_text(meta, "seo_description", description);
    // The trimmed view refers to a temporary string that lives until the end of the statement,
    // long enough for the assignment to copy it.
    if (facts.seo_description.empty()) facts.seo_description = string_trim(setting_text(site, "site_tagline"));
    facts.keywords = page_field_text(meta, "seo_keywords", kDefaultKeywords);
    facts.author = page_field_text(meta, "author", kDefaultAuthor);
    facts.lang = string_lower(page_field_text(meta, "lang", "en"));
    if (facts.lang.empty()) facts.lang = "en";
    facts.site_url = string_trim(setting_text(site, "site_url"));
    facts.base_url = facts.site_url;
    if (!facts.base_url.empty() && facts.base_url.back() == '/') facts.base_url.pop_back();
    // Both calls read the partly filled facts, so root_prefix, site_url and base_url must be set
    // by now.
    facts.canonical = canonical_url(facts, meta, page_dir);
    facts.image = image_url(facts, meta);
    // Anything but "article" collapses to "website", so article_tags and json_ld can compare
    // against one exact word.
    facts.page_type = string_lower(page_field_text(meta, "og_type", "website")) == "article" ? "article" : "website";
    // A bare "en" gets a region; other languages just swap the hyphen, so "fr-ca" becomes "fr_ca".
    facts.locale = facts.lang == "en" ? "en_US" : string_replace(facts.lang, "-", "_");
    facts.published = page_field_text(meta, "published_iso", "");
    facts.site_title = setting_text(site, "site_title");
    facts.full_title = full_page_title(facts.seo_title, facts.site_title);
    return facts;
}

// Escapes the value alone. The open and close parts go in as they are, so a caller that builds
// them from data must escape that data first, as the feed link does with its prefix.
std::string tag_if(bool condition, std::string_view open, std::string_view value, std::string_view close) {
    if (!condition) return "";
    return std::string(open) + escape_html(value) + std::string(close);
}

std::string article_tags(const PageFacts& facts) {
    if (facts.page_type != "article") return "";
    return tag_if(!facts.published.empty(), "<meta property=\"article:published_time\" content=\"", facts.published,
                  "\">") +
           tag_if(!facts.author.empty(), "<meta property=\"article:author\" content=\"", facts.author, "\">");
}

std::string json_ld(const PageFacts& facts) {
    bool article = facts.page_type == "article";
    std::string out = "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":";
    out.append(article ? "\"BlogPosting\"" : "\"WebSite\"");
    out.append(",\"headline\":").append(json_ld_string(facts.seo_title));
    out.append(",\"name\":").append(json_ld_string(facts.seo_title));
    out.append(",\"description\":").append(json_ld_string(facts.seo_description));
    out.append(",\"url\":").append(json_ld_string(facts.canonical));
    // Optional members bring their own leading comma, so leaving one out keeps the JSON well
    // formed.
    if (!facts.image.empty()) out.append(",\"image\":").append(json_ld_string(facts.image));
    if (article) {
        out.append(",\"author\":{\"@type\":\"Person\",\"name\":").append(json_ld_string(facts.author)).append("}");
        if (!facts.published.empty()) out.append(",\"datePublished\":").append(json_ld_string(facts.published));
    }
    out.append(",\"publisher\":{\"@type\":\"Organization\",\"name\":").append(json_ld_string(facts.site_title));
    // The first brace closes the publisher object and the second the outer one.
    return out.append("}}</script>");
}

struct Placeholder {
    std::string_view name;
    std::string value;
};

// Each pass searches the text left by the passes before it. A navigation value containing
// {{relative_path}} is filled because that entry comes later, whereas {{site_title}} inside the
// content stays as text. The marker must match exactly, without inner spaces.
std::string fill_layout(std::string page, const Placeholder* placeholders, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        std::string marker = "{{" + std::string(placeholders[i].name) + "}}";
        if (page.find(marker) != std::string::npos) page = string_replace(page, marker, placeholders[i].value);
    }
    return page;
}

std::string render_layout(std::span<const Value> args) {
    const Value& site = args[1];
    const Value& meta = args[7];
    std::string page_dir = normalize_page_dir(text_arg(args, 2));
    // The temporary strings behind these views last until derive_facts returns, and the facts own
    // their copies.
    PageFacts f = derive_facts(site, meta, page_dir, text_arg(args, 3), text_arg(args, 4));
    // The feed link needs a site URL and a site that has not set no_aux to true.
    bool rss = !f.site_url.empty() && !setting_is_true(site, "no_aux");
    std::string site_title = escape_html(f.site_title);
    // In substitution order: later ones also fill placeholders that earlier
    // values brought in, which is why the content comes last.
    const Placeholder placeholders[] = {
        {"site_name", site_title},
        {"site_title", site_title},
        {"site_tagline", escape_html(setting_text(site, "site_tagline"))},
        {"navigation", text_arg(args, 5)},
        {"relative_path", f.root_prefix},
        {"home_path", f.root_prefix + "index.html"},
        {"page_title", escape_html(f.full_title)},
        {"meta_description", escape_html(f.seo_description)},
        {"seo_title", escape_html(f.seo_title)},
        {"seo_description", escape_html(f.seo_description)},
        {"seo_keywords", escape_html(f.keywords)},
        {"author_meta", escape_html(f.author)},
        {"canonical_tag", tag_if(!f.canonical.empty(), "<link rel=\"canonical\" href=\"", f.canonical, "\">")},
        {"og_url", escape_html(f.canonical)},
        {"og_type", f.page_type},
        {"og_locale", escape_html(f.locale)},
        {"og_image_tag", tag_if(!f.image.empty(), "<meta property=\"og:image\" content=\"", f.image, "\">")},
        {"og_article_tags", article_tags(f)},
        {"twitter_image_tag", tag_if(!f.image.empty(), "<meta name=\"twitter:image\" content=\"", f.image, "\">")},
        {"rss_link_tag", tag_if(rss, "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"", f.site_title,
                                "\" href=\"" + escape_html(f.root_prefix) + "feed/index.xml\">")},
        {"favicon_tag", "<link rel=\"icon\" type=\"image/svg+xml\" href=\"" + escape_html(f.root_prefix) +
                            "favicon.svg\">"},
        {"json_ld", json_ld(f)},
        {"lang", f.lang},
        {"stylesheet_path", f.root_prefix + f.stylesheet},
        {"content", text_arg(args, 6)},
    };
    return fill_layout(text_arg(args, 0), placeholders, std::size(placeholders));
}

}  // namespace

NativeOutcome native_render_layout(std::string_view, std::span<const Value> args) {
    // render_layout indexes arguments 0 to 7 directly, so the count has to be settled before it is
    // called.
    if (args.size() != 8) {
        return native_failure("render_layout_native() expects 8 arguments, got " + std::to_string(args.size()));
    }
    return value_string_from_owned(render_layout(args));
}

}  // namespace zorv
