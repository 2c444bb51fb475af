// The WHATWG basic URL parser over code points, one state per case of the
// loop, as the Standard lays it out: with or without a base URL, and with
// the path start state as the one state override (the pathname setter).
#include "net/whatwg_url.hpp"
#include "net/whatwg_url_parts.hpp"


#include <algorithm>

#include "lazy_libraries/unicode_library.hpp"
#include "support/ascii_case.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

using Fail = Failure<std::string>;
// Lies above U+10FFFF, so no decoded code point can equal it, and the states can treat the end of
// the input as one more value to test.
constexpr char32_t kEof = 0xFFFFFFFF;

Fail url_error(const char* text) { return Fail{std::string(text)}; }

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
// The caller must have checked is_ascii_hex first, as there is no error result. 'F' is lowered to
// 'f' and gives 5 + 10 = 15.
int hex_value(char32_t c) {
    if (is_ascii_digit(c)) return static_cast<int>(c - '0');
    return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

// Invalid UTF-8 becomes U+FFFD, as the Standard's decoder does.
std::u32string decode_code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++i;
            continue;
        }
        size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            out.push_back(0xFFFD);
            // Only one byte is skipped, so a valid character right after a broken one is still
            // read as itself.
            ++i;
            continue;
        }
        out.push_back(utf8_decode(text, i, length));
        i += length;
    }
    return out;
}

std::string encode_utf8(std::u32string_view points) {
    std::string out;
    for (char32_t c : points) utf8_append(out, c);
    return out;
}

enum class EncodeSet : uint8_t { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// The tests run in a fixed order and each early return ends one set, so moving a line changes
// several sets: '`' is encoded in Fragment, Path and Userinfo but not in Query, and the single
// quote in SpecialQuery alone. '%' is in no set, which keeps escapes already in the input from
// being encoded twice.
bool in_encode_set(uint8_t b, EncodeSet set) {
    if (b < 0x20 || b > 0x7E) return true;
    if (set == EncodeSet::C0Control) return false;
    if (b == ' ' || b == '"' || b == '<' || b == '>') return true;
    if (set == EncodeSet::Fragment) return b == '`';
    if (b == '#') return true;
    if (set == EncodeSet::Query) return false;
    if (set == EncodeSet::SpecialQuery) return b == '\'';
    if (b == '?' || b == '^' || b == '`' || b == '{' || b == '}') return true;
    if (set == EncodeSet::Path) return false;
    return b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= ']') || b == '|';
}

// Works on the UTF-8 bytes and not on the code point: U+00E9 is C3 A9, both above 0x7E and so
// encoded in every set, giving %C3%A9. It appends to out, so a state can build a component one
// point at a time.
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    std::string bytes;
    utf8_append(bytes, c);
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        if (in_encode_set(b, set)) {
            out.push_back('%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0xF]);
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
}

}  // namespace

// A '%' without two hex digits after it stays as it is, so this cannot fail: "%41" becomes "A",
// while "%4" and "%zz" come back unchanged. The result is raw bytes and may not be valid UTF-8,
// which is why parse_host decodes it again.
std::string url_percent_decode(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        bool escape = bytes[i] == '%' && i + 2 < bytes.size() &&
                      is_ascii_hex(static_cast<unsigned char>(bytes[i + 1])) &&
                      is_ascii_hex(static_cast<unsigned char>(bytes[i + 2]));
        if (!escape) {
            out.push_back(bytes[i]);
            continue;
        }
        out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                        hex_value(static_cast<unsigned char>(bytes[i + 2]))));
        // Together with the loop's increment this passes both digits, so a decoded '%' is not read
        // a second time: "%2541" gives "%41", not "A".
        i += 2;
    }
    return out;
}

namespace {

bool is_forbidden_host_point(char32_t c) {
    switch (c) {
        case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_point(char32_t c) {
    // The test runs after percent-decoding, so a '%' still present here, as from "%2541", is
    // refused and not decoded again.
    return is_forbidden_host_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 -------------------------------------------------------------------

std::vector<std::u32string_view> split_dots(std::u32string_view input) {
    std::vector<std::u32string_view> parts;
    size_t start = 0;
    // The bound takes in the end position so that the last part is pushed too. The result
    // therefore has at least one part, and callers may use back() unchecked; "1.2." gives "1", "2"
    // and an empty part.
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '.') {
            parts.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Decimal, 0x hex or leading-zero octal; saturates far above 2^32 so that
// an overlong number still fails the range checks.
std::optional<uint64_t> parse_ipv4_number(std::u32string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        // Digits need not follow the prefix: for "0x" the loop runs zero times and the value is 0.
        // A lone "0" is too short for either prefix and is read as decimal.
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char32_t c : part) {
        bool digit_ok = radix == 16 ? is_ascii_hex(c) : (is_ascii_digit(c) && hex_value(c) < radix);
        if (!digit_ok) return std::nullopt;
        // The cap is applied at each step, so the largest intermediate is 2^40 * 16 + 15, well
        // inside 64 bits, and a long number cannot wrap round to a small one.
        value = std::min<uint64_t>(value * radix + hex_value(c), uint64_t{1} << 40);
    }
    return value;
}

// Decides from the last part alone, ignoring one trailing dot, whether the host has to be an IPv4
// address. "a.b.5" returns true and parse_ipv4 then refuses it, so such a host is an error and
// does not become a domain.
bool ends_in_a_number(std::u32string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::u32string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

Result<uint32_t, std::string> parse_ipv4(std::u32string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return url_error("invalid IPv4 address");
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return url_error("invalid IPv4 address");
        numbers.push_back(*n);
    }
    // Every number but the last stands for exactly one byte.
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return url_error("invalid IPv4 address");
    }
    uint64_t last = numbers.back();
    // The last number fills all the bytes the others leave. With two numbers the limit is 2^24, so
    // "127.1" gives 1 + (127 << 24), which is 127.0.0.1. With one number it is 2^32, which is why
    // the shift is done in 64 bits.
    if (last >= (uint64_t{1} << (8 * (5 - numbers.size())))) return url_error("invalid IPv4 address");
    uint64_t address = last;
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(address);
}

// ---- IPv6 -------------------------------------------------------------------

Result<std::array<uint16_t, 8>, std::string> parse_ipv6(std::u32string_view input) {
    // Pieces are written from the left, and compress keeps the index just after "::". At the end,
    // the pieces written from there on are moved to the right, and those never written stay 0 from
    // this initialisation.
    std::array<uint16_t, 8> address{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    auto at = [&](size_t i) { return i < input.size() ? input[i] : kEof; };
    auto bad = [] { return url_error("invalid IPv6 address"); };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return bad();
        p += 2;
        // "::" takes up a piece of its own, so it stands for at least one zero piece and at most
        // seven others can be written beside it.
        compress = ++piece;
    }
    while (at(p) != kEof) {
        if (piece == 8) return bad();
        if (at(p) == ':') {
            // A second "::" would leave it open how many zeros each stands for.
            if (compress) return bad();
            ++p;
            compress = ++piece;
            continue;
        }
        uint32_t value = 0;
        size_t length = 0;
        while (length < 4 && is_ascii_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return bad();
            // The hex loop has already run over the first decimal number, so go back to its start
            // and read it again in base 10.
            p -= length;
            // The dotted form fills two pieces, so it can start at index 6 at the latest.
            if (piece > 6) return bad();
            int numbers_seen = 0;
            while (at(p) != kEof) {
                std::optional<uint32_t> v4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return bad();
                }
                if (!is_ascii_digit(at(p))) return bad();
                while (is_ascii_digit(at(p))) {
                    uint32_t number = at(p) - '0';
                    // Empty until a digit is seen, which tells a number 0 from no number at all. A
                    // further digit after a 0 is refused, so "01" is an error and is not taken as
                    // octal or as 1.
                    if (!v4_piece) v4_piece = number;
                    else if (*v4_piece == 0) return bad();
                    else v4_piece = *v4_piece * 10 + number;
                    if (*v4_piece > 255) return bad();
                    ++p;
                }
                // Two numbers share one piece: 192 and then 168 give 192 * 256 + 168 = 0xC0A8. The
                // index moves on only after the second and the fourth number.
                address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *v4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return bad();
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single ':' must have something after it, so "1:" fails; in "1::" the second ':' is
            // left for the next pass, which sets compress.
            if (at(p) == kEof) return bad();
        } else if (at(p) != kEof) {
            return bad();
        }
        address[piece++] = static_cast<uint16_t>(value);
    }
    if (compress) {
        // For "1::2:3" the 2 and 3 sit at indexes 2 and 3, with compress 2 and piece 4, so swaps
        // is 2: index 3 is exchanged with 7, then 2 with 6, giving 1,0,0,0,0,0,2,3. Working from
        // the right leaves the pieces still to be moved undisturbed.
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return bad();
    }
    return address;
}

// ---- domains ----------------------------------------------------------------

bool is_ascii_text(std::string_view domain) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    return std::none_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Domain to ASCII when not strict. An ASCII domain is only lowercased, even
// with an xn-- label that UTS #46 would refuse: browsers have always let
// such hosts through. Anything else goes through UTS #46 ToASCII in ICU, in
// the unicode library.
Result<std::string, std::string> domain_to_ascii(std::string_view domain) {
    std::string out;
    if (is_ascii_text(domain)) {
        out = ascii_lower_text(domain);
    } else {
        // Asked for only on this branch, so an ASCII host does not depend on the library being
        // available; its error becomes the parse error.
        auto library = unicode_library();
        if (!library) return Fail{std::move(library).error()};
        auto mapped = (*library)->url_domain_to_ascii(domain);
        if (!mapped) return Fail{std::move(mapped).error()};
        out = std::move(*mapped);
    }
    // These checks look at the mapped text and not at the input, since mapping can turn other
    // characters into ASCII ones or leave nothing at all.
    if (out.empty()) return url_error("empty host");
    for (unsigned char c : out) {
        if (is_forbidden_domain_point(c)) return url_error("invalid domain character");
    }
    return out;
}

// Brackets mean IPv6 for every scheme. Otherwise a host of a non-special scheme is kept as written
// apart from encoding, while a special one is percent-decoded, mapped to ASCII and then tried as
// IPv4. The kind of the result tells which of ipv4, ipv6 and name holds the value.
Result<UrlHost, std::string> parse_host(std::u32string_view input, bool special) {
    UrlHost host;
    if (!input.empty() && input[0] == '[') {
        if (input.back() != ']' || input.size() < 2) return url_error("invalid IPv6 address");
        auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
        if (!pieces) return Fail{std::move(pieces.error())};
        host.kind = UrlHost::Kind::Ipv6;
        host.ipv6 = *pieces;
        return host;
    }
    if (!special) {
        for (char32_t c : input) {
            if (is_forbidden_host_point(c)) return url_error("invalid host character");
        }
        host.kind = input.empty() ? UrlHost::Kind::Empty : UrlHost::Kind::Opaque;
        for (char32_t c : input) percent_encode(host.name, c, EncodeSet::C0Control);
        return host;
    }
    if (input.empty()) return url_error("empty host");
    // Percent-decoding works on bytes, hence the way through UTF-8 and back. The outer decode and
    // encode put U+FFFD in place of decoded bytes that are not UTF-8, so that domain_to_ascii
    // receives valid text.
    std::string domain = encode_utf8(decode_code_points(url_percent_decode(encode_utf8(input))));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return Fail{std::move(ascii.error())};
    std::u32string points = decode_code_points(*ascii);
    if (ends_in_a_number(points)) {
        auto v4 = parse_ipv4(points);
        if (!v4) return Fail{std::move(v4.error())};
        host.kind = UrlHost::Kind::Ipv4;
        host.ipv4 = *v4;
        return host;
    }
    host.kind = UrlHost::Kind::Domain;
    host.name = std::move(*ascii);
    return host;
}

// ---- the parser -------------------------------------------------------------

bool is_special(std::string_view scheme) {
    // "file" is tested by name because it is special but has no default port.
    return scheme == "file" || default_port_for_scheme(scheme).has_value();
}

// With normalized set only the form "C:" counts; without it "C|" does too, which path() rewrites
// to "C:".
bool is_windows_drive_letter(std::u32string_view s, bool normalized) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// path() passes segments already percent-encoded, but '%' itself is left alone, so an escaped dot
// from the input arrives as "%2e" and has to count as a dot.
bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
    std::string lower(s);
    for (char& c : lower) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

enum class State : uint8_t {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
    PathStart, Path, OpaquePath, Query, Fragment,
};

// One object serves one parse. run() hands dispatch() one code point at a time, the end of the
// input included; the state methods gather text in buffer_ and fill url_. A state that wants the
// next one to see the same point sets state_ and calls back(). base_ is not owned and must stay
// alive until run() returns.
class Parser {
public:
    Parser(std::u32string input, const WhatwgUrl* base) : input_(std::move(input)), base_(base) {}
    // Re-parses the path of `url` alone, as the pathname setter does.
    Parser(std::u32string input, WhatwgUrl url)
        : input_(std::move(input)), state_(State::PathStart), url_(std::move(url)), path_override_(true) {}

    // Moves url_ out at the end, so it can be called only once on an object.
    Result<WhatwgUrl, std::string> run() {
        for (;; ++p_) {
            char32_t c = at(p_);
            auto step = dispatch(c);
            if (!step) return Fail{std::move(step.error())};
            if (p_ >= static_cast<int64_t>(input_.size())) break;
        }
        return std::move(url_);
    }

private:
    std::u32string input_;
    const WhatwgUrl* base_ = nullptr;
    // Signed: a state may step back before the code point it was given.
    int64_t p_ = 0;
    State state_ = State::SchemeStart;
    WhatwgUrl url_;
    bool path_override_ = false;
    std::u32string buffer_;
    // port_seen_ tells "h:", which has no port, from "h:0", which port_value_ alone could not.
    // password_token_seen_ stays set across a further '@', so later text goes on with the
    // password.
    bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false, port_seen_ = false;
    uint32_t port_value_ = 0;

    char32_t at(int64_t i) const {
        return i >= 0 && static_cast<size_t>(i) < input_.size() ? input_[static_cast<size_t>(i)] : kEof;
    }
    bool remaining_starts_with(char32_t c) const { return at(p_ + 1) == c; }
    bool special() const { return is_special(url_.scheme); }
    bool slash_like(char32_t c) const { return c == '/' || (special() && c == '\\'); }
    // Steps back one code point; the loop's increment brings it back.
    void back(size_t n = 1) { p_ -= static_cast<int64_t>(n); }

    // Whether the input from the current code point on begins with a
    // drive letter that is a whole segment.
    bool starts_with_windows_drive_letter() const {
        // Past the end at() gives kEof, so short input needs no check of its own. "C:" and "C|/x"
        // match, "C:x" does not.
        char32_t first = at(p_), second = at(p_ + 1), third = at(p_ + 2);
        if (!is_ascii_alpha(first) || (second != ':' && second != '|')) return false;
        return third == kEof || third == '/' || third == '\\' || third == '?' || third == '#';
    }

    // Needs a base: the states that call this are entered only after base_ was found to be set.
    void copy_base_authority() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    Status<std::string> dispatch(char32_t c) {
        switch (state_) {
            case State::SchemeStart: return scheme_start(c);
            case State::Scheme: return scheme(c);
            case State::NoScheme: return no_scheme(c);
            case State::SpecialRelativeOrAuthority:
                if (c == '/' && remaining_starts_with('/')) {
                    state_ = State::SpecialAuthorityIgnoreSlashes;
                    ++p_;
                } else {
                    state_ = State::Relative;
                    back();
                }
                return Unit{};
            case State::Relative: return relative(c);
            case State::RelativeSlash: return relative_slash(c);
            case State::SpecialAuthoritySlashes:
                state_ = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining_starts_with('/')) ++p_;
                else back();
                return Unit{};
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state_ = State::Authority;
                    back();
                }
                return Unit{};
            case State::PathOrAuthority:
                if (c == '/') {
                    state_ = State::Authority;
                } else {
                    state_ = State::Path;
                    back();
                }
                return Unit{};
            case State::Authority: return authority(c);
            case State::Host: return host(c);
            case State::Port: return port(c);
            case State::File: return file(c);
            case State::FileSlash: return file_slash(c);
            case State::FileHost: return file_host(c);
            case State::PathStart: return path_start(c);
            case State::Path: return path(c);
            case State::OpaquePath: return opaque_path(c);
            case State::Query: return query(c);
            case State::Fragment:
                if (c != kEof) percent_encode(*url_.fragment, c, EncodeSet::Fragment);
                return Unit{};
        }
        return Unit{};
    }

    Status<std::string> scheme_start(char32_t c) {
        if (is_ascii_alpha(c)) {
            buffer_.push_back(ascii_lower(c));
            state_ = State::Scheme;
            return Unit{};
        }
        // Input that does not start with a letter, the empty one included, can only be relative
        // and so needs a base.
        if (base_ == nullptr) return url_error("relative URL without a base");
        state_ = State::NoScheme;
        back();
        return Unit{};
    }

    Status<std::string> scheme(char32_t c) {
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer_.push_back(ascii_lower(c));
            return Unit{};
        }
        if (c != ':') {
            if (base_ == nullptr) return url_error("relative URL without a base");
            // Not a scheme after all: start over as a relative reference.
            buffer_.clear();
            state_ = State::NoScheme;
            // The increment in run() turns this into 0, so the whole input is read again from its
            // first code point.
            p_ = -1;
            return Unit{};
        }
        url_.scheme = encode_utf8(buffer_);
        buffer_.clear();
        // "file" is special too, so it has to be picked out before the general special cases,
        // which would skip its own rules for hosts and drive letters.
        if (url_.scheme == "file") {
            state_ = State::File;
        } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++p_;
        } else {
            url_.opaque_path = true;
            // An opaque path is one string kept in path[0]; it must exist before opaque_path()
            // appends to it.
            url_.path.emplace_back();
            state_ = State::OpaquePath;
        }
        return Unit{};
    }

    Status<std::string> no_scheme(char32_t c) {
        // Against a base with an opaque path, such as "mailto:x", only a fragment can be resolved;
        // the scheme, path and query then come from the base.
        if (base_ == nullptr || (base_->opaque_path && c != '#')) return url_error("relative URL without a base");
        if (base_->opaque_path) {
            url_.scheme = base_->scheme;
            url_.path = base_->path;
            url_.opaque_path = true;
            url_.query = base_->query;
            url_.fragment.emplace();
            state_ = State::Fragment;
            return Unit{};
        }
        state_ = base_->scheme == "file" ? State::File : State::Relative;
        back();
        return Unit{};
    }

    Status<std::string> relative(char32_t c) {
        url_.scheme = base_->scheme;
        if (c == '/' || (special() && c == '\\')) {
            state_ = State::RelativeSlash;
            return Unit{};
        }
        // The base supplies everything but the fragment, and the branches below replace what the
        // reference gives: an empty reference keeps path and query, "?q" replaces the query alone.
        copy_base_authority();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
            url_.query.emplace();
            state_ = State::Query;
        } else if (c == '#') {
            url_.fragment.emplace();
            state_ = State::Fragment;
        } else if (c != kEof) {
            url_.query.reset();
            // The last segment of the base gives way to the new one: "c" against /a/b gives /a/c.
            // Against /a/b/ the last segment is the empty one, so the result is /a/b/c.
            shorten_path();
            state_ = State::Path;
            back();
        }
        return Unit{};
    }

    Status<std::string> relative_slash(char32_t c) {
        if (special() && (c == '/' || c == '\\')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            state_ = State::Authority;
        } else {
            // The base path is not copied here, so "/x" starts again from the root but keeps the
            // user, host and port of the base.
            copy_base_authority();
            state_ = State::Path;
            back();
        }
        return Unit{};
    }

    Status<std::string> authority(char32_t c) {
        if (c == '@') {
            // An '@' before this one turned out to be part of the user info, so it is put back in
            // escaped form: for "a@b@h" the username is "a" after the first '@' and "a%40b" after
            // the second.
            if (at_sign_seen_) buffer_.insert(0, U"%40");
            at_sign_seen_ = true;
            for (char32_t point : buffer_) {
                // Only the first ':' separates and is dropped. In "u:p:q@h" the second belongs to
                // the password, which becomes "p%3Aq".
                if (point == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                percent_encode(password_token_seen_ ? url_.password : url_.username, point, EncodeSet::Userinfo);
            }
            buffer_.clear();
            return Unit{};
        }
        if (c == kEof || slash_like(c) || c == '?' || c == '#') {
            if (at_sign_seen_ && buffer_.empty()) return url_error("empty host");
            // Goes back over the buffered text and the current point, so that host() rereads it
            // from the start. With 4 points buffered p_ falls by 5, and the loop's increment lands
            // on the first of them.
            back(buffer_.size() + 1);
            buffer_.clear();
            state_ = State::Host;
            return Unit{};
        }
        buffer_.push_back(c);
        return Unit{};
    }

    Status<std::string> set_host() {
        // special() reads url_.scheme, so the scheme has to be stored before a host is parsed.
        auto parsed = parse_host(buffer_, special());
        if (!parsed) return Fail{std::move(parsed.error())};
        url_.host = std::move(*parsed);
        buffer_.clear();
        return Unit{};
    }

    Status<std::string> host(char32_t c) {
        // Inside brackets a ':' belongs to the IPv6 address and does not start the port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) return url_error("empty host");
            state_ = State::Port;
            return set_host();
        }
        if (c == kEof || slash_like(c) || c == '?' || c == '#') {
            back();
            if (special() && buffer_.empty()) return url_error("empty host");
            state_ = State::PathStart;
            return set_host();
        }
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_.push_back(c);
        return Unit{};
    }

    Status<std::string> port(char32_t c) {
        if (is_ascii_digit(c)) {
            port_seen_ = true;
            // Stops at 65536, one above the largest port, so a long run of digits cannot overflow
            // and still fails the range check below.
            port_value_ = std::min<uint32_t>(port_value_ * 10 + (c - '0'), 65536);
            return Unit{};
        }
        if (c == kEof || slash_like(c) || c == '?' || c == '#') {
            if (port_seen_) {
                if (port_value_ > 65535) return url_error("port number out of range");
                auto default_port = default_port_for_scheme(url_.scheme);
                if (default_port && *default_port == port_value_) url_.port.reset();
                else url_.port = static_cast<uint16_t>(port_value_);
            }
            state_ = State::PathStart;
            back();
            return Unit{};
        }
        return url_error("invalid port number");
    }

    Status<std::string> file(char32_t c) {
        url_.scheme = "file";
        // A host is set even when the input names none, so href() writes "//" for "file:/x" too.
        url_.host = UrlHost{};
        if (c == '/' || c == '\\') {
            state_ = State::FileSlash;
            return Unit{};
        }
        if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '?') {
                url_.query.emplace();
                state_ = State::Query;
                return Unit{};
            }
            if (c == '#') {
                url_.fragment.emplace();
                state_ = State::Fragment;
                return Unit{};
            }
            if (c != kEof) {
                url_.query.reset();
                if (!starts_with_windows_drive_letter()) shorten_path();
                else url_.path.clear();
            }
        }
        state_ = State::Path;
        back();
        return Unit{};
    }

    Status<std::string> file_slash(char32_t c) {
        if (c == '/' || c == '\\') {
            state_ = State::FileHost;
            return Unit{};
        }
        if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter() && !base_->path.empty() &&
                is_windows_drive_letter(decode_code_points(base_->path[0]), true)) {
                url_.path.push_back(base_->path[0]);
            }
        }
        state_ = State::Path;
        back();
        return Unit{};
    }

    Status<std::string> file_host(char32_t c) {
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            back();
            if (is_windows_drive_letter(buffer_, false)) {
                state_ = State::Path;
            } else if (buffer_.empty()) {
                url_.host = UrlHost{};
                state_ = State::PathStart;
            } else {
                auto status = set_host();
                if (!status) return status;
                // "localhost" is stored just like a missing host, so both spellings of a local
                // file give the same URL.
                if (url_.host->kind == UrlHost::Kind::Domain && url_.host->name == "localhost") url_.host = UrlHost{};
                state_ = State::PathStart;
            }
            return Unit{};
        }
        buffer_.push_back(c);
        return Unit{};
    }

    Status<std::string> path_start(char32_t c) {
        if (special()) {
            state_ = State::Path;
            if (c != '/' && c != '\\') back();
        } else if (c == '?') {
            url_.query.emplace();
            state_ = State::Query;
        } else if (c == '#') {
            url_.fragment.emplace();
            state_ = State::Fragment;
        } else if (c != kEof) {
            state_ = State::Path;
            if (c != '/') back();
        }
        return Unit{};
    }

    void shorten_path() {
        if (url_.scheme == "file" && url_.path.size() == 1 &&
            is_windows_drive_letter(decode_code_points(url_.path[0]), true)) {
            return;
        }
        if (!url_.path.empty()) url_.path.pop_back();
    }

    Status<std::string> path(char32_t c) {
        // Under the override '?' and '#' do not end the path here; they are buffered and
        // percent-encoded with the segment.
        bool ends_path = !path_override_ && (c == '?' || c == '#');
        if (c == kEof || slash_like(c) || ends_path) {
            std::string segment;
            for (char32_t point : buffer_) percent_encode(segment, point, EncodeSet::Path);
            bool ends_segment_with_slash = slash_like(c);
            if (is_double_dot(segment)) {
                shorten_path();
                // Without a slash after it the dot segment was the last one, and the empty segment
                // keeps the final '/': "/a/b/.." gives "/a/". If a slash follows, the next segment
                // supplies it.
                if (!ends_segment_with_slash) url_.path.emplace_back();
            } else if (is_single_dot(segment)) {
                if (!ends_segment_with_slash) url_.path.emplace_back();
            } else {
                if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_, false)) {
                    // '|' is not in the Path set, so the segment is still two bytes long and index
                    // 1 is the separator.
                    segment[1] = ':';
                }
                url_.path.push_back(std::move(segment));
            }
            buffer_.clear();
            if (c == '?') {
                url_.query.emplace();
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment.emplace();
                state_ = State::Fragment;
            }
            return Unit{};
        }
        buffer_.push_back(c);
        return Unit{};
    }

    Status<std::string> opaque_path(char32_t c) {
        if (c == '?') {
            url_.query.emplace();
            state_ = State::Query;
        } else if (c == '#') {
            url_.fragment.emplace();
            state_ = State::Fragment;
        } else if (c == ' ' && (remaining_starts_with('?') || remaining_starts_with('#'))) {
            // Encoded so that the path cannot end in a space once the query
            // or fragment is gone, which would change the URL when reparsed.
            url_.path[0] += "%20";
        } else if (c != kEof) {
            // Goes straight into the single string with no splitting, so slashes and dot segments
            // stay as they were written.
            percent_encode(url_.path[0], c, EncodeSet::C0Control);
        }
        return Unit{};
    }

    Status<std::string> query(char32_t c) {
        if (c == '#' || c == kEof) {
            // The set depends on the scheme: the single quote is encoded for special schemes and
            // left alone for others.
            EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
            for (char32_t point : buffer_) percent_encode(*url_.query, point, set);
            buffer_.clear();
            if (c == '#') {
                url_.fragment.emplace();
                state_ = State::Fragment;
            }
            return Unit{};
        }
        buffer_.push_back(c);
        return Unit{};
    }
};

// Every tab and newline goes; a whole URL (not a setter's part) also loses
// its leading and trailing C0 controls and spaces.
std::u32string preprocess(std::string_view input, bool trim) {
    std::u32string points = decode_code_points(input);
    size_t start = 0, end = points.size();
    while (trim && start < end && points[start] <= 0x20) ++start;
    while (trim && end > start && points[end - 1] <= 0x20) --end;
    std::u32string out;
    for (size_t i = start; i < end; ++i) {
        // Done before any state runs, so a newline in the middle of "http" still leaves a valid
        // scheme.
        if (points[i] != '\t' && points[i] != '\n' && points[i] != '\r') out.push_back(points[i]);
    }
    return out;
}

}  // namespace

// The answer also makes a scheme special and gives it an origin, through is_special() and
// serialize_url_origin(), so a scheme added here is parsed differently throughout, not just given
// a port.
std::optional<uint16_t> default_port_for_scheme(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// port is unset both when none was given and when the scheme's default was, so callers that
// connect need this value. It is empty for a scheme with no default and no port given.
std::optional<uint16_t> WhatwgUrl::effective_port() const {
    if (port) return port;
    return default_port_for_scheme(scheme);
}

Result<WhatwgUrl, std::string> parse_whatwg_url(std::string_view input) {
    return Parser(preprocess(input, true), nullptr).run();
}

Result<WhatwgUrl, std::string> parse_whatwg_url(std::string_view input, const WhatwgUrl& base) {
    return Parser(preprocess(input, true), &base).run();
}

// A URL with an opaque path is left as it is. Otherwise the old segments are cleared first, since
// path() only adds to what is there. The text is not trimmed, so a space at either end is kept and
// encoded.
void set_url_pathname(WhatwgUrl& url, std::string_view path) {
    if (url.opaque_path) return;
    url.path.clear();
    auto parsed = Parser(preprocess(path, false), std::move(url)).run();
    // The path states never fail; the URL comes back with its new path.
    url = std::move(parsed).value();
}

// Each segment brings its own '/', so no segments give "" and one empty segment gives "/".
std::string serialize_url_path(const WhatwgUrl& url) {
    if (url.opaque_path) return url.path.empty() ? "" : url.path[0];
    std::string out;
    for (const auto& segment : url.path) out += "/" + segment;
    return out;
}

std::string serialize_url_origin(const WhatwgUrl& url) {
    if (url.scheme == "blob") {
        auto inner = parse_whatwg_url(serialize_url_path(url));
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return serialize_url_origin(*inner);
        return "null";
    }
    if (!default_port_for_scheme(url.scheme) || !url.host) return "null";
    std::string out = url.scheme + "://" + serialize_url_host(*url.host);
    if (url.port) out += ":" + std::to_string(*url.port);
    return out;
}

// Nothing is stripped beforehand, so a tab or newline, which parse_whatwg_url would drop, is an
// error here.
Result<UrlHost, std::string> parse_url_host(std::string_view input, bool special) {
    return parse_host(decode_code_points(input), special);
}

std::string format_ipv6_pieces(const std::array<uint16_t, 8>& pieces) {
    // A length of 1 to beat means that a single zero piece is not shortened to "::".
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        // The strict comparison keeps the first of equally long runs: 2001:db8:0:0:1:0:0:1 is
        // written 2001:db8::1:0:0:1.
        if (j - i > best_len) best = i, best_len = j - i;
        i = j;
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += "::";
            i += best_len - 1;
            continue;
        }
        // After "::" the separator is already there; a further ':' would make the text invalid.
        if (!out.empty() && out.back() != ':') out.push_back(':');
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int digit = (pieces[i] >> shift) & 0xF;
            // Drops leading zeros but always writes the last digit: 0x0db8 gives "db8" and 0 gives
            // "0".
            if (digit != 0 || started || shift == 0) {
                out.push_back(hex[digit]);
                started = true;
            }
        }
    }
    return out;
}

std::string serialize_url_host(const UrlHost& host) {
    switch (host.kind) {
        case UrlHost::Kind::Ipv4: {
            uint32_t a = host.ipv4;
            return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
                   std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
        }
        case UrlHost::Kind::Ipv6: return "[" + format_ipv6_pieces(host.ipv6) + "]";
        case UrlHost::Kind::Domain:
        case UrlHost::Kind::Opaque: return host.name;
        case UrlHost::Kind::Empty: return "";
    }
    return "";
}

std::string WhatwgUrl::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a username still needs the "@" and is written ":p@"; a username alone
        // gets no ':'.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += serialize_url_host(*host);
        if (port) out += ":" + std::to_string(*port);
    }
    if (opaque_path) {
        out += path.empty() ? "" : path[0];
    } else {
        // Without a host, a path that begins with an empty segment would be written "//x", and x
        // would be read back as the host. The "/." in front is removed again as a dot segment on
        // parsing.
        if (!host && path.size() > 1 && path[0].empty()) out += "/.";
        for (const auto& segment : path) out += "/" + segment;
    }
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}


std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop; empty input makes one pass and
    // yields no pair.
    while (start <= input.size()) {
        size_t end = input.find('&', start);
        if (end == std::string_view::npos) end = input.size();
        std::string piece(input.substr(start, end - start));
        start = end + 1;
        // Empty pieces are skipped, so "a=1&&b=2" gives two pairs.
        if (piece.empty()) continue;
        // Has to come before percent-decoding, or a plus sign sent as %2B would turn into a space:
        // "a+b=1%2B1" gives "a b" and "1+1".
        for (char& c : piece) {
            if (c == '+') c = ' ';
        }
        // Only the first '=' separates, so "a=b=c" gives "a" and "b=c"; without one the value is
        // empty. Splitting before decoding keeps a %3D inside the name.
        size_t equals = piece.find('=');
        std::string name = equals == std::string::npos ? piece : piece.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
        pairs.emplace_back(lossy_utf8_text(url_percent_decode(name)), lossy_utf8_text(url_percent_decode(value)));
    }
    return pairs;
}

}  // namespace zorv
