// Text + text, the loop's commonest addition after integers. Building a
// text piece by piece should touch each byte about once: an interpolation
// ends in a run of additions over texts already on the stack, which is
// joined at once into one text; the deepest text grows in place when the
// stack holds it alone (or comes to by a store-back), else a sole piece
// lends its storage, and only shared pieces make a new text.
#include <algorithm>
#include <cstring>
#include <span>

#include "builtins/strings.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

// More additions than this in one run are joined a run at a time.
constexpr size_t kLongestRun = 32;

size_t total_size(std::span<const Value> pieces) {
    size_t total = 0;
    for (const Value& piece : pieces) total += piece.text().size();
    return total;
}

// Appends the rest to the first, which the stack holds alone, with room to
// spare so that a run of appends to one text stays linear.
void append_all(std::span<Value> pieces, size_t total) {
    std::string& text = pieces[0].mut_text();
    if (total > text.capacity()) text.reserve(std::max(total, text.capacity() + text.capacity() / 2 + 32));
    for (const Value& piece : pieces.subspan(1)) append_piece(text, piece.text());
}

// Texts up to this size are joined on the stack and copied once into the
// new text (a key made of two characters and a separator, say).
constexpr size_t kShortJoin = 64;

Value joined_text(std::span<const Value> pieces, size_t total) {
    if (total <= kShortJoin) {
        char bytes[kShortJoin];
        char* at = bytes;
        for (const Value& piece : pieces) {
            const std::string& text = piece.text();
            if (text.size() == 1) {
                *at = text[0];
            } else {
                std::memcpy(at, text.data(), text.size());
            }
            at += text.size();
        }
        return Value::from_object(ValueTag::Str, StrRef::adopt(new StrObject(bytes, total)));
    }
    // Joined straight into the new text's own storage: no string is
    // handed through on its way there.
    auto* joined = new StrObject(std::string());
    joined->text.reserve(total);
    for (const Value& piece : pieces) joined->text.append(piece.text());
    return Value::from_object(ValueTag::Str, StrRef::adopt(joined));
}

// Joins the pieces in the storage of `lender`, a piece the stack holds
// alone: moved to its place, the others copied around it.
void join_into(std::span<Value> pieces, size_t lender, size_t total) {
    std::string& text = pieces[lender].mut_text();
    if (text.capacity() < total) {
        std::string joined;
        joined.reserve(total);
        for (const Value& piece : pieces) joined.append(piece.text());
        text = std::move(joined);
        return;
    }
    size_t before = total_size(pieces.first(lender));
    size_t own = text.size();
    text.resize(total);
    char* out = text.data();
    std::memmove(out + before, out, own);
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i == lender) {
            at += own;
            continue;
        }
        const std::string& piece = pieces[i].text();
        std::memcpy(out + at, piece.data(), piece.size());
        at += piece.size();
    }
}

// The pieces joined into the first of them.
void join(Vm& vm, std::span<Value> pieces, const Instruction& after) {
    size_t total = total_size(pieces);
    Value& first = pieces[0];
    // Only a text its variable and the stack hold can be let go by the
    // variable (a constant is immortal, a fresh piece unique).
    if (first.object()->refs.load(std::memory_order_relaxed) == 2) {
        if (StoreBackTarget target = take_store_back_text(vm, after, first)) {
            append_all(pieces, total);
            // A cell holds the text again before its lock goes.
            if (target.cell) *target.value = first;
            return;
        }
    }
    if (first.payload_is_unique()) return append_all(pieces, total);
    for (size_t i = 1; i < pieces.size(); ++i) {
        if (!pieces[i].payload_is_unique()) continue;
        join_into(pieces, i, total);
        first = std::move(pieces[i]);
        return;
    }
    first = joined_text(pieces, total);
}

}  // namespace

size_t add_texts(Vm& vm, const Instruction& next) {
    size_t n = vm.stack.size();
    // The additions right after this one, as far as texts lie beneath.
    size_t more = 0;
    while (more < kLongestRun && (&next)[more].op == Opcode::Add && more + 2 < n &&
           vm.stack[n - 3 - more].is(ValueTag::Str)) {
        ++more;
    }
    size_t count = more + 2;
    join(vm, std::span<Value>(vm.stack).last(count), (&next)[more]);
    vm.shrink_stack(n - count + 1);
    return more;
}

}  // namespace zorv
