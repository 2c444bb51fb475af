#pragma once
// What the REPL plugs into its line editor: the Tab completion word list
// with its candidate rule, and the validator that keeps an input open.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

struct CompletionCandidate {
    std::string display;
    std::string replacement;
};

struct Completion {
    size_t start = 0;  // byte offset of the word being completed
    std::vector<CompletionCandidate> candidates;
};

enum class InputValidity { Complete, Incomplete };

struct ReplHelper {
    // The REPL commands and every builtin name, sorted byte-wise, each once.
    std::vector<std::string> completion_words;

    static ReplHelper make();

    // The word before `cursor` (ASCII letters, digits, "_", "." and ":")
    // and the words that begin with it, in list order.
    Completion complete(std::string_view line, size_t cursor) const;
    InputValidity validate(std::string_view text) const;
};

}  // namespace zorv
