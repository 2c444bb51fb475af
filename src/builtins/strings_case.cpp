// Text builtin bodies that change letter case or rebuild words: the case
// conversions, capitalisation, slugs and the identifier styles.
#include "builtins/strings.hpp"
#include "support/text_chars.hpp"
#include "builtins/unicode_props.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// The uppercase mapping of the first character followed by the lowercase
// mapping of the rest; a word, for camel case and capitalisation.
void append_capitalized(std::string& out, std::string_view word) {
    // next_char moves first past the leading character, so it ends as that character's byte length
    // and the cut never falls inside a multi-byte character. Both callers pass a word that is not
    // empty.
    size_t first = 0;
    next_char(word, first);
    append_full_uppercase(out, word.substr(0, first));
    append_full_lowercase(out, word.substr(first));
}

// Empty output answers false, so string_to_snake_case may push a leading '_' after characters it
// dropped; strip_char removes it at the end.
bool ends_with_char(const std::string& out, char c) { return !out.empty() && out.back() == c; }

// Removes every `c` at both ends.
std::string strip_char(std::string text, char c) {
    size_t end = text.find_last_not_of(c);
    // Text made up only of c has no last other character and gives an empty result. Past this
    // check the forward search must succeed.
    if (end == std::string::npos) return {};
    size_t start = text.find_first_not_of(c);
    return text.substr(start, end - start + 1);
}

}  // namespace

std::string string_upper(std::string_view text) {
    std::string out;
    append_full_uppercase(out, text);
    return out;
}

std::string string_lower(std::string_view text) {
    std::string out;
    append_full_lowercase(out, text);
    return out;
}

std::string string_capitalize(std::string_view text) {
    std::string out;
    if (text.empty()) return out;
    out.reserve(text.size());
    append_capitalized(out, text);
    return out;
}

std::string string_reverse(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Walks from the end, moving start back over one character at a time and copying its bytes in
    // their own order: "aé" gives "éa" with é's two bytes intact. A combining mark counts as its
    // own character, so it ends up before its base.
    for (size_t end = text.size(); end > 0;) {
        size_t start = end;
        previous_char(text, start);
        out.append(text.substr(start, end - start));
        end = start;
    }
    return out;
}

std::string string_slugify(std::string_view text) {
    std::string lowered = string_lower(text);
    std::string mapped;
    mapped.reserve(lowered.size());
    std::string_view view(lowered);
    // Runs on the lowered text, and characters outside both branches add nothing: "A, b" loses its
    // comma, turns the space into '-' and gives "a-b".
    for (size_t i = 0; i < view.size();) {
        size_t start = i;
        uint32_t cp = next_char(view, i);
        if (is_unicode_alphanumeric(cp)) {
            mapped.append(view.substr(start, i - start));
        } else if (cp == '_' || is_unicode_white_space(cp)) {
            mapped.push_back('-');
        }
    }
    // One left-to-right pass: "--" becomes "-", so "---" gives "--".
    std::string slug;
    slug.reserve(mapped.size());
    for (size_t i = 0; i < mapped.size(); ++i) {
        slug.push_back(mapped[i]);
        if (mapped[i] == '-' && i + 1 < mapped.size() && mapped[i + 1] == '-') ++i;
    }
    return strip_char(std::move(slug), '-');
}

std::string string_to_camel_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool first_word = true;
    size_t word_start = std::string_view::npos;
    // Closes the word running from word_start to end. Setting word_start back to npos marks the
    // scan as outside a word, and clearing first_word makes later words capitalised: "user_name
    // id" gives "userNameId".
    auto finish_word = [&](size_t end) {
        std::string_view word = text.substr(word_start, end - word_start);
        if (first_word) {
            append_full_lowercase(out, word);
        } else {
            append_capitalized(out, word);
        }
        first_word = false;
        word_start = std::string_view::npos;
    };
    for (size_t i = 0; i < text.size();) {
        size_t at = i;
        bool word_char = is_unicode_alphanumeric(next_char(text, i));
        if (word_char && word_start == std::string_view::npos) word_start = at;
        if (!word_char && word_start != std::string_view::npos) finish_word(at);
    }
    // A word that reaches the end of the text has no separator after it to close it.
    if (word_start != std::string_view::npos) finish_word(text.size());
    return out;
}

std::string string_to_snake_case(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    bool previous_upper = false;
    for (size_t i = 0, index = 0; i < text.size(); ++index) {
        size_t start = i;
        uint32_t cp = next_char(text, i);
        if (is_unicode_uppercase(cp)) {
            // A capital opens a new word unless it follows another capital or a '_' is already
            // there: "parseHTTPResponse" gives "parse_httpresponse", and "my Name" gives
            // "my_name", not a doubled '_'.
            if (index > 0 && !previous_upper && !ends_with_char(out, '_')) out.push_back('_');
            utf8_append(out, simple_lowercase(cp));
            previous_upper = true;
            continue;
        }
        previous_upper = false;
        if (is_unicode_alphanumeric(cp)) {
            out.append(text.substr(start, i - start));
        } else if (cp == '-' || cp == '_' || is_unicode_white_space(cp)) {
            if (index > 0 && !ends_with_char(out, '_')) out.push_back('_');
        }
    }
    return strip_char(std::move(out), '_');
}

std::string string_to_kebab_case(std::string_view text) {
    // Word splitting is left to the snake form. The byte-wise swap is sound because '_' is ASCII
    // and never occurs inside a multi-byte character.
    std::string out = string_to_snake_case(text);
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

}  // namespace zorv
