// Text + text, the loop's commonest addition after integers. Building a
// text piece by piece should touch each byte about once: a left text the
// stack holds alone grows in place, an interpolation's fresh right part
// takes the constant before it in front, and only two shared texts make a
// new one.
#include <algorithm>

#include "vm/handlers.hpp"

namespace zorv {

namespace {

// Appends with room to spare, so a run of appends to one text is linear.
void append_growing(std::string& text, std::string_view piece) {
    size_t needed = text.size() + piece.size();
    if (needed > text.capacity()) text.reserve(std::max(needed, text.capacity() + text.capacity() / 2 + 32));
    text.append(piece);
}

}  // namespace

void add_texts(Vm& vm, const Instruction& next) {
    size_t n = vm.stack.size();
    Value& left = vm.stack[n - 2];
    Value& right = vm.stack[n - 1];
    if (!left.payload_is_unique()) {
        if (StoreBackTarget target = take_store_back_text(vm, next)) {
            append_growing(left.mut_text(), right.text());
            vm.stack.pop_back();
            // A cell holds the text again before its lock goes.
            if (target.cell) *target.value = vm.stack.back();
            return;
        }
    }
    if (left.payload_is_unique()) {
        append_growing(left.mut_text(), right.text());
        vm.stack.pop_back();
        return;
    }
    if (right.payload_is_unique()) {
        std::string& text = right.mut_text();
        text.insert(0, left.text());
        left = std::move(right);
        vm.stack.pop_back();
        return;
    }
    std::string text;
    text.reserve(left.text().size() + right.text().size());
    text.append(left.text()).append(right.text());
    vm.stack.pop_back();
    vm.stack.back() = value_string_from_owned(std::move(text));
}

}  // namespace zorv
