#pragma once
// Which of a list of names a line calls: a name directly followed by "(",
// anywhere in the line, case-sensitive, with no word boundary. Each "(" of
// a line is looked up once per distinct name length among the names, so
// the cost follows the line and not the number of names.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorv {

class NameCallMatcher {
public:
    // `names` must outlive the matcher; hits are indices into it.
    explicit NameCallMatcher(const std::vector<std::string>& names);

    // The indices of the names the line calls, each once, in no particular order.
    void calls_on_line(std::string_view line, std::vector<int>& hits) const;

private:
    std::unordered_map<std::string_view, int> index_;  // the first index of each name
    std::vector<size_t> lengths_;                       // distinct name lengths, ascending
};

}  // namespace zorv
