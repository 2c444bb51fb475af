#pragma once
// Which of a list of names a line calls: a name directly followed by "(",
// anywhere in the line, case-sensitive, with no word boundary. All names
// are searched in one pass by one pattern set.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace zorv {

class NameCallMatcher {
public:
    // `names` must outlive the matcher; hits are indices into it.
    explicit NameCallMatcher(const std::vector<std::string>& names);
    ~NameCallMatcher();
    NameCallMatcher(const NameCallMatcher&) = delete;
    NameCallMatcher& operator=(const NameCallMatcher&) = delete;

    // False when the engine refused the set (too many names for its limits).
    bool ok() const { return set_ != nullptr; }
    // The indices of the names the line calls, in no particular order.
    void calls_on_line(std::string_view line, std::vector<int>& hits) const;

private:
    struct Set;
    const std::vector<std::string>& names_;
    std::unique_ptr<Set> set_;
};

}  // namespace zorv
