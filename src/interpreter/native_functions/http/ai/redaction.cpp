// A request's secrets (its API key and the values of its credential-like
// headers) replaced by "[redacted]" in every text that leaves the natives
// as a failure or a cassette. Where a secret stands by name (a header
// value) it is masked by that name; in free text a secret too short to be
// told apart from ordinary words is masked only as a whole token.
#include <algorithm>
#include <array>
#include <queue>

#include "http_client/sensitive_headers.hpp"
#include "interpreter/native_functions/http/ai/ai.hpp"
#include "support/secret_tokens.hpp"

namespace zorv {
namespace {

constexpr std::string_view kMarker = "[redacted]";
constexpr size_t kExcerptChars = 240;

// The secrets that occur in the text, sorted and unique (their rank).
std::vector<std::string> secrets_in(std::string_view text, const AiOptions& options) {
    std::vector<std::string> secrets;
    if (options.api_key) secrets.push_back(*options.api_key);
    for (const auto& [name, value] : options.headers) {
        if (is_redacted_header(name)) secrets.push_back(value);
    }
    std::sort(secrets.begin(), secrets.end());
    secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
    std::erase_if(secrets, [&](const std::string& s) {
        return s.empty() || text.find(s) == std::string_view::npos;
    });
    return secrets;
}

// A prefix-table scan over the text that keeps its state between matches,
// so overlapping occurrences of one secret are all found.
class SecretScanner {
public:
    explicit SecretScanner(std::string_view secret) : secret_(secret), table_(secret.size(), 0) {
        for (size_t i = 1, k = 0; i < secret.size(); ++i) {
            while (k > 0 && secret[i] != secret[k]) k = table_[k - 1];
            if (secret[i] == secret[k]) ++k;
            table_[i] = k;
        }
    }
    // The start of the next occurrence at or after the scan position that
    // is masked there.
    std::optional<size_t> next_secret_match(std::string_view text) {
        while (pos_ < text.size()) {
            char c = text[pos_++];
            while (matched_ > 0 && c != secret_[matched_]) matched_ = table_[matched_ - 1];
            if (c == secret_[matched_]) ++matched_;
            if (matched_ == secret_.size()) {
                matched_ = table_[matched_ - 1];
                size_t start = pos_ - secret_.size();
                if (masks_secret_at(text, start, secret_.size())) return start;
            }
        }
        return std::nullopt;
    }
    size_t length() const { return secret_.size(); }

private:
    std::string_view secret_;
    std::vector<size_t> table_;
    size_t pos_ = 0;
    size_t matched_ = 0;
};

// Output that, with a limit, stops after that many characters with "...".
class LimitedOutput {
public:
    explicit LimitedOutput(std::optional<size_t> limit) : limit_(limit) {}
    void append_limited(std::string_view text) {
        for (size_t i = 0; i < text.size() && !full_; ++i) {
            bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
            if (starts_char && limit_ && chars_ == *limit_) {
                out_ += "...";
                full_ = true;
                return;
            }
            if (starts_char) ++chars_;
            out_.push_back(text[i]);
        }
    }
    std::string take() { return std::move(out_); }

private:
    std::optional<size_t> limit_;
    size_t chars_ = 0;
    bool full_ = false;
    std::string out_;
};

struct Pending {
    size_t start;
    size_t rank;
    bool operator>(const Pending& other) const {
        return start != other.start ? start > other.start : rank > other.rank;
    }
};

}  // namespace

bool is_redacted_header(std::string_view name) { return is_sensitive_http_header(name); }

std::string redact_ai_secrets(std::string_view text, const AiOptions& options, bool excerpt) {
    LimitedOutput out(excerpt ? std::optional<size_t>(kExcerptChars) : std::nullopt);
    std::vector<std::string> secrets = secrets_in(text, options);
    std::vector<SecretScanner> scanners;
    scanners.reserve(secrets.size());
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    for (size_t rank = 0; rank < secrets.size(); ++rank) {
        scanners.emplace_back(secrets[rank]);
        if (auto start = scanners[rank].next_secret_match(text)) pending.push(Pending{*start, rank});
    }
    size_t consumed = 0;
    while (!pending.empty()) {
        Pending next = pending.top();
        pending.pop();
        size_t end = next.start + scanners[next.rank].length();
        if (next.start >= consumed) {
            out.append_limited(text.substr(consumed, next.start - consumed));
            out.append_limited(kMarker);
            consumed = end;
        } else {
            consumed = std::max(consumed, end);
        }
        if (auto start = scanners[next.rank].next_secret_match(text)) pending.push(Pending{*start, next.rank});
    }
    out.append_limited(text.substr(consumed));
    return out.take();
}

}  // namespace zorv
