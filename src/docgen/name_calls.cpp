// Name calls found by looking up, before each "(", the text of every
// length a name has.
#include "docgen/name_calls.hpp"

#include <algorithm>

namespace zorv {

// A repeated name answers with its first index.
NameCallMatcher::NameCallMatcher(const std::vector<std::string>& names) {
    index_.reserve(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        if (names[k].empty()) continue;
        if (index_.emplace(names[k], static_cast<int>(k)).second) lengths_.push_back(names[k].size());
    }
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
}

void NameCallMatcher::calls_on_line(std::string_view line, std::vector<int>& hits) const {
    hits.clear();
    if (index_.empty()) return;
    for (size_t paren = line.find('('); paren != std::string_view::npos; paren = line.find('(', paren + 1)) {
        for (size_t length : lengths_) {
            if (length > paren) break;
            auto found = index_.find(line.substr(paren - length, length));
            if (found != index_.end()) hits.push_back(found->second);
        }
    }
    if (hits.size() > 1) {
        std::sort(hits.begin(), hits.end());
        hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    }
}

}  // namespace zorv
