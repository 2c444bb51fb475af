#pragma once
// A frame's bindings made by name. Most frames never bind one, so the
// list is one pointer, null until the first binding: the frame stays
// small and a plain call clears a single word.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"

namespace zorv {

// One binding of a frame made by name (own name, fields of a receiver,
// StoreVar inside a function, patterns, the except variable).
struct NamedValue {
    StrRef name;
    Value value;
    BindingKind kind = BindingKind::Mutable;
};

class NamedList {
public:
    NamedList() noexcept = default;
    NamedList(const NamedList& other)
        : items_(other.items_ ? std::make_unique<std::vector<NamedValue>>(*other.items_) : nullptr) {}
    NamedList(NamedList&& other) noexcept = default;
    NamedList& operator=(const NamedList& other) {
        if (this != &other) items_ = other.items_ ? std::make_unique<std::vector<NamedValue>>(*other.items_) : nullptr;
        return *this;
    }
    NamedList& operator=(NamedList&& other) noexcept = default;

    // Whether the list has room of its own (it held a binding once).
    bool allocated() const noexcept { return items_ != nullptr; }
    // Null while the list has never held room, as an unused vector's.
    NamedValue* data() noexcept { return items_ ? items_->data() : nullptr; }
    const NamedValue* data() const noexcept { return items_ ? items_->data() : nullptr; }
    size_t size() const noexcept { return items_ ? items_->size() : 0; }
    size_t capacity() const noexcept { return items_ ? items_->capacity() : 0; }
    bool empty() const noexcept { return !items_ || items_->empty(); }

    NamedValue* begin() noexcept { return data(); }
    NamedValue* end() noexcept { return data() + size(); }
    const NamedValue* begin() const noexcept { return data(); }
    const NamedValue* end() const noexcept { return data() + size(); }

    NamedValue& back() noexcept { return items_->back(); }

    void push_back(NamedValue entry) {
        if (!items_) items_ = std::make_unique<std::vector<NamedValue>>();
        items_->push_back(std::move(entry));
    }
    // Empties the list, keeping its room for reuse.
    void clear() noexcept {
        if (items_) items_->clear();
    }

private:
    std::unique_ptr<std::vector<NamedValue>> items_;
};

}  // namespace zorv
