#pragma once
// What a docgen run is configured with: the command's arguments, the link
// settings, the output format, the resolved limits and the generator's
// fixed names.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

enum class DocgenFormat : uint8_t { Html, Markdown, Json, All };

// No text: Html; otherwise the ASCII-lower-cased text, untrimmed.
Result<DocgenFormat, std::string> parse_docgen_format(const std::optional<std::string>& text);

struct LinkValidationOptions {
    bool validate_local_anchors = false;
    bool validate_external_links = false;
    uint64_t external_link_timeout_ms = 1500;
    std::set<std::string> external_link_allowlist;
    bool allow_private_network_links = false;
    std::optional<uint64_t> max_link_checks;
    std::optional<uint64_t> max_external_link_checks;
    std::optional<uint64_t> max_total_validation_time_ms;
};

struct DocgenArgs {
    std::string path;
    std::string out_dir = "docs/generated";
    bool out_dir_named = false;  // given with --out-dir, not the default
    DocgenFormat format = DocgenFormat::Html;
    std::optional<std::string> language;
    std::optional<std::string> languages;
    bool no_builtins = false;
    bool emit_ai_tasks = false;
    bool search_index = false;
    bool source_links = false;
    std::optional<std::string> source_link_template;
    bool public_only = false;
    bool include_private = false;
    bool fail_on_undocumented = false;
    bool fail_on_broken_links = false;
    bool fail_on_warnings = false;
    std::optional<uint64_t> max_discovery_file_size_bytes;
    std::optional<uint64_t> max_discovery_files;
    std::optional<uint64_t> max_discovery_depth;
    std::optional<std::string> cache_dir;
    bool zorv_parser_assisted = false;
    bool json = false;
};

inline constexpr std::string_view kDocgenAdapterVersionDate = "2026-05-19";
inline constexpr std::string_view kParserAssistedMode = "zorv-parser-assisted";
inline constexpr std::string_view kRegexOnlyMode = "regex-only";
inline constexpr std::string_view kDocgenCacheSchema = "docgen-cache/v1";
inline constexpr std::string_view kDocgenSummarySchema = "docgen-summary/v1";
inline constexpr std::string_view kDefaultDocgenOutDir = "docs/generated";

inline constexpr std::string_view kIndexHtmlFile = "index.html";
inline constexpr std::string_view kDocgenMarkdownFile = "docgen.md";
inline constexpr std::string_view kDocgenJsonFile = "docgen.json";
inline constexpr std::string_view kBuiltinsHtmlFile = "builtins.html";
inline constexpr std::string_view kGapsJsonFile = "docgen-gaps.json";
inline constexpr std::string_view kAiTasksFile = "docgen-ai-tasks.md";
inline constexpr std::string_view kCapabilitiesFile = "docgen-capabilities.json";
inline constexpr std::string_view kSearchIndexFile = "search-index.json";
inline constexpr std::string_view kSymbolIndexFile = "symbol-index.json";

// A discovery limit from its option, else its environment variable, else
// the default; zero and unparsable values are refused.
Result<uint64_t, std::string> resolve_count_limit(std::optional<uint64_t> option, const char* env_name,
                                                  uint64_t fallback, std::string_view label);

// The requested adapter names, lower-cased, or none without a filter.
Result<std::optional<std::vector<std::string>>, std::string> parse_language_filter(
    const std::optional<std::string>& language, const std::optional<std::string>& languages);

// The --external-link-allowlist hosts: trimmed, lower-cased, deduplicated.
std::set<std::string> parse_external_link_allowlist(const std::optional<std::string>& text);

}  // namespace zorv
