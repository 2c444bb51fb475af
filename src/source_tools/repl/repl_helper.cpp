/*
 * Builds the completion word list and answers two questions for the editor: which words can finish
 * the text before the cursor, and whether an input is complete. The second answer comes from
 * is_input_complete, which the session loop also uses.
 */
#include "source_tools/repl/repl_helper.hpp"

#include <algorithm>

#include "builtins/registry.hpp"
#include "source_tools/repl/input_completeness.hpp"

namespace zorv {

namespace {

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':';
}

}  // namespace

ReplHelper ReplHelper::make() {
    ReplHelper helper;
    auto& words = helper.completion_words;
    words = {":help", ":quit", ":clear", ":vars", ":reset", ".help"};
    for (std::string_view name : builtin_function_names()) words.emplace_back(name);
    // std::unique drops only adjacent duplicates, so the sort must come first.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return helper;
}

// A non-ASCII byte is never a word byte, so the start always lands just
// after a whole character.
Completion ReplHelper::complete(std::string_view line, size_t cursor) const {
    cursor = std::min(cursor, line.size());
    size_t start = cursor;
    while (start > 0 && is_word_byte(line[start - 1])) --start;
    std::string_view word = line.substr(start, cursor - start);
    Completion completion{start, {}};
    // In "x = :re" with the cursor at 7 the word starts at 4 and ":reset" matches. An empty word,
    // as after a space, matches every entry.
    for (const std::string& entry : completion_words) {
        if (entry.starts_with(word)) completion.candidates.push_back({entry, entry});
    }
    return completion;
}

InputValidity ReplHelper::validate(std::string_view text) const {
    return is_input_complete(text) ? InputValidity::Complete : InputValidity::Incomplete;
}

}  // namespace zorv
