#pragma once
// Pieces the line-by-line language adapters share: the checked fixed
// pattern, group reading, the symbol record, the per-line scan, the comment
// run and block readers, the look-ahead for the line a comment documents and
// the adapter made of those scans.
#include <re2/re2.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/numbers.hpp"
#include "docgen/adapter.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/records.hpp"
#include "support/source_lines.hpp"

namespace zorv {

// A fixed pattern that does not compile is a build fault, not input: the
// process stops with `label`.
void require_pattern(const re2::RE2& pattern, const char* label);

// A fixed Unicode pattern checked as it is compiled, so a pattern table is
// only its members.
class LinePattern : public re2::RE2 {
public:
    LinePattern(std::string_view pattern, const char* label);
};

// Whether a capture group took part in the match.
inline bool took_part(const re2::StringPiece& group) { return group.data() != nullptr; }

inline std::string group_text(const re2::StringPiece& group) { return std::string(group.data(), group.size()); }

// The access word before a member ("public", "protected", "private"); none
// means public.
DocVisibility access_word_visibility(const re2::StringPiece& group);

// A symbol of `language` with its id built from the path, line, id name and
// kind; docs, examples and gaps stay empty.
DocSymbol make_line_symbol(std::string_view language, std::string_view path, uint64_t line, DocSymbolKind kind,
                           std::string name, std::string qualified_name, std::string signature,
                           DocVisibility visibility, std::optional<std::string> parent);

// 1-based number of the first line at 0-based index `k` or later whose
// trimmed text is not empty.
std::optional<uint64_t> next_nonblank_line(const std::vector<SourceLine>& lines, size_t k);

// Every symbol `symbol_of(raw_line, line_number)` finds, in source order.
template <typename SymbolOf>
std::vector<DocSymbol> scan_line_symbols(std::string_view source, SymbolOf&& symbol_of) {
    std::vector<DocSymbol> symbols;
    std::vector<SourceLine> lines = split_source_lines(source);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<DocSymbol> symbol = symbol_of(lines[i].text, uint64_t(i + 1))) {
            symbols.push_back(std::move(*symbol));
        }
    }
    return symbols;
}

// Every block `open_block(lines, i, trimmed, block)` reads, in the order they
// open. It returns the index the scan resumes at, or nothing when line `i`
// opens no block; each block documents the line `following(lines, k)` finds
// from index `k`, the one after its end.
template <typename OpenBlock, typename Following>
std::vector<DocCommentBlock> scan_comment_blocks(std::string_view source, OpenBlock&& open_block,
                                                 Following&& following) {
    std::vector<SourceLine> lines = split_source_lines(source);
    std::vector<DocCommentBlock> blocks;
    size_t i = 0;
    while (i < lines.size()) {
        DocCommentBlock block;
        std::optional<size_t> resume = open_block(lines, i, trim_unicode_space(lines[i].text), block);
        if (!resume) {
            ++i;
            continue;
        }
        i = *resume;
        block.following_line = following(lines, size_t(block.end_line));
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The same where a block documents the next non-blank line.
template <typename OpenBlock>
std::vector<DocCommentBlock> scan_comment_blocks(std::string_view source, OpenBlock&& open_block) {
    return scan_comment_blocks(source, open_block, next_nonblank_line);
}

// A run of lines from index `i` whose trimmed text `in_run` accepts; each
// adds `clean(trimmed)`, empty ones too. Returns the index of the first line
// after the run.
template <typename InRun, typename Clean>
size_t read_comment_run(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block, InRun&& in_run,
                        Clean&& clean) {
    size_t k = i;
    for (; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        if (!in_run(t)) break;
        block.lines.emplace_back(clean(t));
    }
    block.start_line = i + 1;
    block.end_line = k;
    return k;
}

// A run of "#" lines from index `i`, each without its leading "#"s and
// trimmed.
inline size_t read_hash_run(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    return read_comment_run(
        lines, i, block, [](std::string_view t) { return t.starts_with("#"); },
        [](std::string_view t) { return trim_unicode_space(strip_leading_char(t, '#')); });
}

// A block opened on index `i` that ends on the first line holding `closer`;
// each line adds `clean(trimmed)` unless that is empty. Never closed, it
// takes every later line and records its opening line as its end. Returns
// the index after its last line.
template <typename Clean>
size_t read_closed_block(const std::vector<SourceLine>& lines, size_t i, std::string_view closer,
                         DocCommentBlock& block, Clean&& clean) {
    block.start_line = i + 1;
    for (size_t k = i; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        std::string_view text = clean(t);
        if (!text.empty()) block.lines.emplace_back(text);
        if (t.find(closer) != std::string_view::npos) {
            block.end_line = k + 1;
            return k + 1;
        }
    }
    block.end_line = block.start_line;
    return lines.size();
}

// An adapter that is only its name, extensions, capabilities and two scans;
// it holds no data, so one static instance serves every file.
class LineAdapter final : public DocgenLanguageAdapter {
public:
    using SymbolScan = std::vector<DocSymbol> (*)(std::string_view source, std::string_view path);
    using BlockScan = std::vector<DocCommentBlock> (*)(std::string_view source);

    LineAdapter(std::string_view name, std::span<const std::string_view> extensions,
                AdapterCapabilities capabilities, SymbolScan symbols, BlockScan blocks)
        : name_(name), extensions_(extensions), capabilities_(capabilities), symbols_(symbols), blocks_(blocks) {}

    std::string_view name() const override { return name_; }
    std::span<const std::string_view> extensions() const override { return extensions_; }
    AdapterCapabilities capabilities() const override { return capabilities_; }
    Result<std::vector<DocSymbol>, std::string> extract(std::string_view source,
                                                        std::string_view path) const override {
        return symbols_(source, path);
    }
    Result<std::vector<DocCommentBlock>, std::string> attach_docs(std::string_view source,
                                                                  std::string_view) const override {
        return blocks_(source);
    }

private:
    std::string_view name_;
    std::span<const std::string_view> extensions_;
    AdapterCapabilities capabilities_;
    SymbolScan symbols_;
    BlockScan blocks_;
};

}  // namespace zorv
