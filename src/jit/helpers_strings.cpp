// Texts in compiled code: appending to the text held in a local slot, in
// place once it is private, and comparing a Value, or a character of a
// slot's text, with a text constant or a slot's Value, and two Values.
#include <algorithm>
#include <string>
#include <string_view>

#include "interpreter/value_ops.hpp"
#include "jit/helper_access.hpp"
#include "jit/helpers.hpp"
#include "support/utf8_text.hpp"
#include "vm/data_ops.hpp"

using namespace zorv;

namespace {

// Grows by far more than one append needs, so a loop of appends copies
// its text only a few times.
void append_amortized(Value& slot, std::string_view bytes) {
    std::string& text = slot.mut_text();
    if (text.capacity() - text.size() < bytes.size())
        text.reserve(text.size() + std::max(bytes.size() * 1000, text.capacity()));
    text.append(bytes);
}

Value* text_slot(JitContext* ctx, int64_t slot) {
    Value* value = jit_slot(ctx, slot, false);
    return value && value->is(ValueTag::Str) ? value : nullptr;
}

// The character an element read of the slot's text gives; nothing where
// the read would raise.
std::optional<std::string_view> slot_character(JitContext* ctx, int64_t slot, int64_t key) {
    Value* text = text_slot(ctx, slot);
    return text ? text_character_at(*text, key) : std::nullopt;
}

// A character against a text, as the VM's Equal or ordering takes two
// texts; -1 for an operator it does not know.
int64_t character_against_text(std::string_view character, std::string_view text, int64_t op) {
    if (op == kCharacterEquals) return character == text ? 1 : 0;
    if (op < 0 || op > static_cast<int64_t>(CompareOp::GreaterEqual)) return -1;
    return compare_texts(character, static_cast<CompareOp>(op), text) ? 1 : 0;
}

// A character (a one-character text) against a Value; -1 where the VM
// must decide.
int64_t test_character(std::string_view character, const Value& other, int64_t op) {
    if (other.is(ValueTag::Str)) return character_against_text(character, other.text(), op);
    // A struct's operator method, and any ordering, are the VM's.
    if (op != kCharacterEquals || other.is(ValueTag::Struct)) return -1;
    Equality equal = value_string_from_str(character).equals(other);
    return equal == Equality::TooDeep ? -1 : equal == Equality::Equal ? 1 : 0;
}

int64_t character_outcome(JitContext* ctx, int64_t tested) {
    if (tested >= 0) return tested;
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

}  // namespace

extern "C" {

int64_t jit_append_const_string_in_place(JitContext* ctx, int64_t slot, int64_t bytes, int64_t length) {
    if (!ctx || bytes == 0 || length < 0) return 0;
    if (!jit_slot(ctx, slot, false)) return 0;
    std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    if (!is_valid_utf8(text)) return 0;
    Value* target = text_slot(ctx, slot);
    if (!target) return 0;
    append_amortized(*target, text);
    return 1;
}

int64_t jit_value_equals_text(JitContext* ctx, const Value* value, const Constant* text) {
    if (ctx && ctx->vm && value && text) {
        const std::string& expected = std::get<std::string>(text->value);
        if (value->is(ValueTag::Str)) return value->text() == expected ? 1 : 0;
        // Any other value but a struct compares as the VM's Equal has it.
        if (!value->is(ValueTag::Struct)) {
            Equality equal = value->equals(value_string_from_str(expected));
            if (equal != Equality::TooDeep) return equal == Equality::Equal ? 1 : 0;
        }
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_value_orders_text(JitContext* ctx, const Value* value, const Constant* text, int64_t op) {
    if (ctx && ctx->vm && value && text && value->is(ValueTag::Str) && op >= 0 &&
        op <= static_cast<int64_t>(CompareOp::GreaterEqual))
        return compare_texts(value->text(), static_cast<CompareOp>(op), std::get<std::string>(text->value)) ? 1 : 0;
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_values_equal(JitContext* ctx, const Value* left, const Value* right) {
    if (ctx && ctx->vm && left && right && !left->is(ValueTag::Struct) && !right->is(ValueTag::Struct)) {
        if (right->is(ValueTag::Null)) return left->is(ValueTag::Null) ? 1 : 0;
        Equality equal = left->equals(*right);
        if (equal != Equality::TooDeep) return equal == Equality::Equal ? 1 : 0;
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_values_order(JitContext* ctx, const Value* left, const Value* right, int64_t op) {
    bool known = ctx && ctx->vm && left && right && op >= 0 && op <= static_cast<int64_t>(CompareOp::GreaterEqual);
    if (known && left->is(ValueTag::Str) && right->is(ValueTag::Str))
        return compare_texts(left->text(), static_cast<CompareOp>(op), right->text()) ? 1 : 0;
    if (known && left->is(ValueTag::Int) && right->is(ValueTag::Int)) {
        int64_t a = left->as_int(), b = right->as_int();
        switch (static_cast<CompareOp>(op)) {
            case CompareOp::Less: return a < b ? 1 : 0;
            case CompareOp::Greater: return a > b ? 1 : 0;
            case CompareOp::LessEqual: return a <= b ? 1 : 0;
            case CompareOp::GreaterEqual: return a >= b ? 1 : 0;
        }
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_character_tests_text(JitContext* ctx, int64_t slot, int64_t key, const Constant* text, int64_t op) {
    std::optional<std::string_view> character = ctx && text ? slot_character(ctx, slot, key) : std::nullopt;
    if (!character) return character_outcome(ctx, -1);
    return character_outcome(ctx, character_against_text(*character, std::get<std::string>(text->value), op));
}

int64_t jit_character_tests_slot(JitContext* ctx, int64_t slot, int64_t key, int64_t other, int64_t op) {
    std::optional<std::string_view> character = ctx ? slot_character(ctx, slot, key) : std::nullopt;
    const Value* value = ctx ? jit_slot(ctx, other, false) : nullptr;
    if (!character || !value) return character_outcome(ctx, -1);
    return character_outcome(ctx, test_character(*character, *value, op));
}

int64_t jit_character_place(JitContext* ctx, int64_t slot, int64_t key) {
    std::optional<std::string_view> character = ctx ? slot_character(ctx, slot, key) : std::nullopt;
    if (!character || character->size() != 1 || static_cast<unsigned char>((*character)[0]) >= 0x80) return 0;
    return reinterpret_cast<int64_t>(&ascii_char_text(static_cast<unsigned char>((*character)[0])));
}

int64_t jit_append_const_char_in_place(JitContext* ctx, int64_t slot, int64_t code_point) {
    if (!ctx || code_point < 0 || code_point >= (int64_t{1} << 32) || slot < 0 || !ctx->local_slots) return 0;
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
    Value* target = text_slot(ctx, slot);
    if (!target) return 0;
    std::string encoded;
    utf8_append(encoded, static_cast<uint32_t>(code_point));
    append_amortized(*target, encoded);
    return 1;
}

}  // extern "C"
