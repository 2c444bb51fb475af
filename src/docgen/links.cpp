// Doc-link validation: every inline link of every doc line, in order,
// checked under the run's budgets; local files always, their anchors and
// web links on request.
#include "docgen/links.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "builtins/numbers.hpp"
#include "docgen/link_checks.hpp"
#include "files/plain_io.hpp"
#include "support/ascii_case.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, kBrokenLinkKindCount> kLabels = {
    "local-file", "local-anchor", "external", "external-redirect-allowlist", "external-private-address",
};

constexpr std::array<std::string_view, kBrokenLinkKindCount> kCodes = {
    "DOCGEN_LINK_BROKEN_LOCAL_FILE",
    "DOCGEN_LINK_BROKEN_LOCAL_ANCHOR",
    "DOCGEN_LINK_BROKEN_EXTERNAL",
    "DOCGEN_LINK_BROKEN_EXTERNAL_REDIRECT_ALLOWLIST",
    "DOCGEN_LINK_BROKEN_EXTERNAL_PRIVATE_ADDRESS",
};

// What one call keeps between links.
struct Validation {
    Validation(std::string_view root, const LinkValidationOptions& options, uint64_t max_anchor_file_bytes)
        : root(root), options(options), max_anchor_file_bytes(max_anchor_file_bytes) {}
    std::string_view root;
    const LinkValidationOptions& options;
    uint64_t max_anchor_file_bytes;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    uint64_t checks = 0;
    uint64_t external_checks = 0;
    // Resolved path -> its anchors, or nothing when it could not be read.
    std::map<std::string, std::optional<std::set<std::string>>> anchors;
    LinkValidationReport report;
};

// The link currently being checked, for its report.
struct LinkSite {
    const std::string& symbol;
    uint64_t line;
};

void report(Validation& v, const LinkSite& site, BrokenLinkKind kind, std::string message) {
    v.report.broken_links.push_back(BrokenDocLink{site.symbol, std::move(message), site.line, kind});
}

// The time and count budgets shared by both kinds of link; true when the
// link was skipped (and counted).
bool over_shared_budgets(Validation& v) {
    if (auto limit = v.options.max_total_validation_time_ms) {
        auto spent = std::chrono::steady_clock::now() - v.started;
        if (spent >= std::chrono::milliseconds(*limit)) {
            v.report.skipped_by_total_time += 1;
            return true;
        }
    }
    if (auto limit = v.options.max_link_checks; limit && v.checks >= *limit) {
        v.report.skipped_by_max_link_checks += 1;
        return true;
    }
    return false;
}

// The anchor as links compare it: trimmed, leading "#"s gone, ASCII
// letters lower-cased.
std::string link_anchor(std::string_view fragment) {
    std::string_view anchor = trim_unicode_space(fragment);
    anchor.remove_prefix(std::min(anchor.find_first_not_of('#'), anchor.size()));
    return ascii_lower_text(trim_unicode_space(anchor));
}

// Each file is read once per call, however many links point into it.
const std::optional<std::set<std::string>>& anchors_of(Validation& v, const std::string& path) {
    auto found = v.anchors.find(path);
    if (found == v.anchors.end()) {
        found = v.anchors.emplace(path, read_file_anchors(path, v.max_anchor_file_bytes)).first;
    }
    return found->second;
}

// Local links are not confined to the root: "/x" stands for itself and
// ".." components stay.
void check_local_link(Validation& v, const LinkSite& site, std::string_view target) {
    size_t hash = target.find('#');
    std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : target.substr(hash + 1);
    std::string_view path = target.substr(0, hash);
    path = path.substr(0, path.find('?'));
    if (path.empty()) return;
    if (over_shared_budgets(v)) return;
    std::string candidate = (std::filesystem::path(std::string(v.root)) / std::string(path)).string();
    v.checks += 1;
    if (!status_of(candidate, true)) {
        report(v, site, BrokenLinkKind::LocalFile, candidate);
        return;
    }
    if (!v.options.validate_local_anchors || fragment.empty()) return;
    std::string anchor = link_anchor(fragment);
    if (anchor.empty()) return;
    const auto& anchors = anchors_of(v, candidate);
    if (!anchors || !anchors->contains(anchor)) {
        report(v, site, BrokenLinkKind::LocalAnchor, candidate + "#" + std::string(fragment));
    }
}

// Web links are looked at only for allowlisted hosts; all others are
// ignored and counted nowhere.
void check_external_link(Validation& v, const LinkSite& site, std::string_view target) {
    const auto& options = v.options;
    if (!options.validate_external_links || options.external_link_allowlist.empty()) return;
    auto url = parse_whatwg_url(target);
    if (!url || !url->host || url->host->kind == UrlHost::Kind::Empty) return;
    if (!options.external_link_allowlist.contains(ascii_lower_text(serialize_url_host(*url->host)))) return;
    if (over_shared_budgets(v)) return;
    if (auto limit = options.max_external_link_checks; limit && v.external_checks >= *limit) {
        v.report.skipped_by_max_external_link_checks += 1;
        return;
    }
    auto fault = check_web_link(target, url.value(), options);
    v.checks += 1;
    v.external_checks += 1;
    if (fault) report(v, site, fault->kind, std::move(fault->message));
}

// Only "http://" and "https://" in lower case are web links; a capitalised
// scheme is a local path.
void check_link(Validation& v, const LinkSite& site, std::string_view target) {
    if (target.starts_with("mailto:")) return;
    if (target.starts_with("http://") || target.starts_with("https://")) {
        check_external_link(v, site, target);
    } else {
        check_local_link(v, site, target);
    }
}

// Inline links only: the text between "](" and the next ")", verbatim.
void check_line(Validation& v, const LinkSite& site, std::string_view line) {
    size_t from = 0;
    for (;;) {
        size_t open = line.find("](", from);
        if (open == std::string_view::npos) return;
        size_t start = open + 2;
        size_t close = line.find(')', start);
        if (close == std::string_view::npos) return;
        check_link(v, site, line.substr(start, close - start));
        from = close + 1;
    }
}

}  // namespace

std::string_view broken_link_label(BrokenLinkKind kind) { return kLabels[static_cast<size_t>(kind)]; }
std::string_view broken_link_code(BrokenLinkKind kind) { return kCodes[static_cast<size_t>(kind)]; }

// Symbols, their doc lines and the links of a line in order, so budgets
// cut off the links met last.
LinkValidationReport validate_doc_links(std::string_view root, const std::vector<DocSymbol>& symbols,
                                        const LinkValidationOptions& options, uint64_t max_anchor_file_bytes) {
    Validation v(root, options, max_anchor_file_bytes);
    for (const auto& symbol : symbols) {
        const auto& lines = symbol.docs.lines;
        for (size_t i = 0; i < lines.size(); ++i) {
            check_line(v, LinkSite{symbol.qualified_name, i + 1}, lines[i]);
        }
    }
    return std::move(v.report);
}

}  // namespace zorv
