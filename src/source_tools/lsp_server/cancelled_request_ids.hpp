#pragma once
// The ids named by "$/cancelRequest", as compact JSON texts. Ids of
// requests that never arrive would stay forever, so the set is bounded:
// past the bound the oldest id is forgotten.
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

namespace zorv {

class CancelledRequestIds {
public:
    static constexpr size_t kMaxIds = 4096;

    void insert(const std::string& id) {
        if (!ids_.insert(id).second) return;
        order_.push_back(id);
        while (order_.size() > kMaxIds) {
            ids_.erase(order_.front());
            order_.pop_front();
        }
    }
    // Removes the id; whether it was there.
    bool take(const std::string& id) {
        if (ids_.erase(id) == 0) return false;
        for (auto it = order_.begin(); it != order_.end(); ++it) {
            if (*it == id) {
                order_.erase(it);
                break;
            }
        }
        return true;
    }
    size_t size() const { return ids_.size(); }

private:
    std::unordered_set<std::string> ids_;
    std::deque<std::string> order_;  // insertion order, for the bound
};

}  // namespace zorv
