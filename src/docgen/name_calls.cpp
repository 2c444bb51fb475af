// Name calls found by one RE2 set of escaped "name\(" patterns.
#include "docgen/name_calls.hpp"

#include <re2/re2.h>
#include <re2/set.h>

namespace zorv {

namespace {

// Room for the set of a project of some hundred thousand names; the
// engine's default fits only a few thousand.
constexpr int64_t kCallSetMaxMem = int64_t{64} << 20;

}  // namespace

struct NameCallMatcher::Set {
    re2::RE2::Set patterns;
    explicit Set(const re2::RE2::Options& options) : patterns(options, re2::RE2::UNANCHORED) {}
};

NameCallMatcher::NameCallMatcher(const std::vector<std::string>& names) : names_(names) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kCallSetMaxMem);
    auto set = std::make_unique<Set>(options);
    for (const std::string& name : names) {
        if (set->patterns.Add(re2::RE2::QuoteMeta(name) + "\\(", nullptr) < 0) return;
    }
    if (!set->patterns.Compile()) return;
    set_ = std::move(set);
}

NameCallMatcher::~NameCallMatcher() = default;

// A search the engine gives up for want of memory is done name by name, so
// no call goes missing.
void NameCallMatcher::calls_on_line(std::string_view line, std::vector<int>& hits) const {
    hits.clear();
    if (!set_) return;
    re2::RE2::Set::ErrorInfo error{};
    if (set_->patterns.Match(line, &hits, &error) || error.kind != re2::RE2::Set::kOutOfMemory) return;
    hits.clear();
    for (size_t k = 0; k < names_.size(); ++k) {
        const std::string& name = names_[k];
        for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
            if (at + name.size() < line.size() && line[at + name.size()] == '(') {
                hits.push_back(static_cast<int>(k));
                break;
            }
        }
    }
}

}  // namespace zorv
