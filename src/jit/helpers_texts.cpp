// The helper of a text run (text_runs.hpp): every piece is found and
// checked before anything changes, so a refusal leaves the VM's state as
// the run met it; then the text is joined and stored as the run's store
// would, appended in place when the run adds to the text its store
// replaces and that text has no other holder.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "interpreter/value_display.hpp"
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/slot_stores.hpp"
#include "jit/text_runs.hpp"
#include "support/text_chars.hpp"
#include "interpreter/value_table.hpp"
#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"
#include "vm/jit_state.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

using Source = JitTextPiece::Source;

// The most bytes a shown Float or Bool may take here (longer ones go to
// the VM), and the longest text joined on the stack before it is made.
constexpr size_t kShownBytes = 32;
constexpr size_t kStackJoin = 256;

// The pieces' bytes, with room for the texts the run shows itself; only
// the first pieces of the run are ever set.
struct Pieces {
    const char* data[kMostTextPieces];
    size_t size[kMostTextPieces];
    const Value* values[kMostTextPieces];
    char shown[kMostTextPieces][kShownBytes];
    size_t total = 0;
};

// A name operand of the running chunk, as its load finds it, when only a
// global can be meant there; else null.
const Value* global_value(Vm& vm, const JitTextPiece& piece) {
    if (!vm.chunk || piece.index >= vm.chunk->global_slots.size() ||
        &vm.chunk->chunk->names[piece.index]->text != piece.name)
        return nullptr;
    if (!piece.global_only && (vm.debug_vm || !name_means_global(vm, piece.index))) return nullptr;
    const GlobalSlot* slot = cached_global(vm, piece.index);
    if (!slot) slot = resolved_global(vm, piece.index);
    return slot ? slot->value : nullptr;
}

// The frame slot's Value, or null out of range.
const Value* slot_value(Vm& vm, uint32_t slot) { return slot < vm.locals_count ? &vm.locals[slot] : nullptr; }

// The piece's bytes, borrowed from where they lie.
inline void set_bytes(Pieces& out, size_t i, std::string_view bytes) {
    out.data[i] = bytes.data();
    out.size[i] = bytes.size();
}

// The decimal digits of an Int, as `to_string` shows it, written two at
// a time from the end of the piece's room.
void show_int(Pieces& out, size_t i, int64_t value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* end = out.shown[i] + kShownBytes;
    char* at = end;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    while (magnitude >= 100) {
        uint64_t pair = magnitude % 100;
        magnitude /= 100;
        at -= 2;
        std::memcpy(at, kPairs + 2 * pair, 2);
    }
    if (magnitude >= 10) {
        at -= 2;
        std::memcpy(at, kPairs + 2 * magnitude, 2);
    } else {
        *--at = static_cast<char>('0' + magnitude);
    }
    if (value < 0) *--at = '-';
    out.data[i] = at;
    out.size[i] = static_cast<size_t>(end - at);
}

// What `to_string` shows of a value it accepts here, into the piece.
bool show(Pieces& out, size_t i, const Value& value) {
    if (value.is(ValueTag::Str)) {
        set_bytes(out, i, value.text());
        return true;
    }
    if (value.is(ValueTag::Int)) {
        show_int(out, i, value.as_int());
        return true;
    }
    if (!value.is(ValueTag::Float) && !value.is(ValueTag::Bool)) return false;
    auto shown = value_to_display_string(value);
    if (!shown || shown.value().size() > kShownBytes) return false;
    std::memcpy(out.shown[i], shown.value().data(), shown.value().size());
    out.data[i] = out.shown[i];
    out.size[i] = shown.value().size();
    return true;
}

// The character the VM's element read gives of the slot's text, copied:
// the join may append to that very text in place.
bool find_character(Vm& vm, const JitTextPiece& piece, const int64_t* words, int64_t kinds, Pieces& out, size_t i) {
    const Value* text = slot_value(vm, piece.index);
    Value key = jit_spilled_word(words, kinds, piece.word);
    if (!text || !text->is(ValueTag::Str) || !key.is(ValueTag::Int)) return false;
    std::optional<std::string_view> character = text_character_at(*text, key.as_int());
    if (!character || character->size() > kShownBytes) return false;
    std::string_view bytes = *character;
    std::memcpy(out.shown[i], bytes.data(), bytes.size());
    set_bytes(out, i, std::string_view(out.shown[i], bytes.size()));
    return true;
}

// The bytes of one piece, checked as the VM's Add and `to_string` would
// take them: false (nothing changed) for any other value.
[[gnu::always_inline]] inline bool find_piece(Vm& vm, const JitTextPiece& piece, const int64_t* words, int64_t kinds,
                                              Pieces& out, size_t i) {
    const Value* value = nullptr;
    out.values[i] = nullptr;
    switch (piece.source) {
        case Source::Constant: set_bytes(out, i, piece.text); return true;
        case Source::Word: {
            int64_t kind_bits = kinds >> piece.word;
            if ((kind_bits & 1) == 0 && ((kinds >> (32 + piece.word)) & 1) == 0) {
                show_int(out, i, words[piece.word]);
                return true;
            }
            return show(out, i, jit_spilled_word(words, kinds, piece.word));
        }
        case Source::Character: return find_character(vm, piece, words, kinds, out, i);
        case Source::Slot: value = slot_value(vm, piece.index); break;
        case Source::Global: value = global_value(vm, piece); break;
    }
    if (!value) return false;
    out.values[i] = value;
    if (piece.shown) return show(out, i, *value);
    if (!value->is(ValueTag::Str)) return false;
    set_bytes(out, i, value->text());
    return true;
}

// Every piece of the run, and their total size.
[[gnu::always_inline]] inline bool find_pieces(Vm& vm, const JitTextRun& run, const int64_t* words, int64_t kinds,
                                               Pieces& out) {
    for (size_t i = 0; i < run.pieces.size(); ++i) {
        if (!find_piece(vm, run.pieces[i], words, kinds, out, i)) return false;
        out.total += out.size[i];
    }
    return true;
}

// Whether each builtin the helper checks still means its builtin.
bool builtins_hold(JitContext* ctx, const JitTextRun& run) {
    for (const JitTextRun::Builtin& builtin : run.builtins)
        if (!jit_names_builtin(ctx, builtin.name, builtin.global_only ? 1 : 0, builtin.index)) return false;
    return true;
}

// The first piece is the text being replaced, held by its variable
// alone, and no later piece reads it: the rest goes on its end, with room
// to spare so that a loop of appends copies it only a few times. A count
// of its characters the text kept grows by the appended ones, so a loop's
// `len(s)` after each append stays linear.
bool append_in_place(const Pieces& pieces, size_t count, Value* target) {
    if (!target || pieces.values[0] != target || !target->is(ValueTag::Str) || !target->payload_is_unique()) return false;
    for (size_t i = 1; i < count; ++i)
        if (pieces.values[i] == target) return false;
    uint64_t chars = target->payload<StrObject>().cached_chars.load(std::memory_order_relaxed);
    std::string& text = target->mut_text();
    if (pieces.total > text.capacity()) text.reserve(std::max(pieces.total, text.capacity() + text.capacity() / 2 + 32));
    for (size_t i = 1; i < count; ++i) {
        text.append(pieces.data[i], pieces.size[i]);
        if (chars != 0) chars += count_chars_in(std::string_view(pieces.data[i], pieces.size[i]));
    }
    target->payload<StrObject>().cached_chars.store(chars, std::memory_order_relaxed);
    return true;
}

// The pieces put together into `bytes` (room for kStackJoin).
std::string_view on_stack(const Pieces& pieces, size_t count, char* bytes) {
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(bytes + at, pieces.data[i], pieces.size[i]);
        at += pieces.size[i];
    }
    return std::string_view(bytes, at);
}

// A short text is put together on the stack and made in one allocation.
Value joined(const Pieces& pieces, size_t count) {
    if (pieces.total <= kStackJoin) {
        char bytes[kStackJoin];
        return value_string_from_str(on_stack(pieces, count, bytes));
    }
    std::string text;
    text.reserve(pieces.total);
    for (size_t i = 0; i < count; ++i) text.append(pieces.data[i], pieces.size[i]);
    return value_string_from_owned(std::move(text));
}

// A run of one text constant stores the constant's own Value, as the VM's
// load of it does.
Value made(Vm& vm, const JitTextRun& run, const Pieces& pieces, size_t count) {
    if (count == 1 && run.pieces[0].source == Source::Constant && vm.chunk && vm.chunk->chunk.get() == run.chunk &&
        run.pieces[0].index < vm.chunk->constants.size())
        return vm.chunk->constants[run.pieces[0].index];
    return joined(pieces, count);
}

// `a = push(a, text)` as the VM's update in place makes it.
void push_text(Value& array, Value text) {
    if (array.payload_is_unique())
        push_grown_item(array.mut_items(), std::move(text));
    else
        add_item(Growing::Push, array, std::move(text));
}

}  // namespace

// The run's store: every check first, then the one change.
extern "C" int64_t jit_text_run(JitContext* ctx, const JitTextRun* run, const int64_t* words, int64_t kinds) {
    if (!ctx || !ctx->vm || !run || run->pieces.empty() || run->pieces.size() > kMostTextPieces) return 0;
    Vm& vm = *ctx->vm;
    if (!builtins_hold(ctx, *run)) return 0;
    Pieces pieces;
    if (!find_pieces(vm, *run, words, kinds, pieces)) return 0;
    size_t count = run->pieces.size();
    uint32_t slot = run->store.a;
    switch (run->sink) {
        case JitTextSink::Slot: {
            if (slot >= vm.locals_count) return 0;
            if (!append_in_place(pieces, count, &vm.locals[slot])) jit_store_into_slot(vm, slot, made(vm, *run, pieces, count));
            vm.locals_init[slot] = 1;
            return 1;
        }
        case JitTextSink::Global: {
            StoreBackTarget target = store_back_target(vm, run->store);
            if (!target || target.cell) return 0;
            if (!append_in_place(pieces, count, target.value)) *target.value = made(vm, *run, pieces, count);
            return 1;
        }
        case JitTextSink::Push: {
            if (slot >= vm.locals_count || !vm.locals[slot].is(ValueTag::Array)) return 0;
            push_text(vm.locals[slot], made(vm, *run, pieces, count));
            vm.locals_init[slot] = 1;
            return 1;
        }
        case JitTextSink::KeySet: {
            // Every check of the write comes before its first change.
            if (slot >= vm.locals_count || run->value_word < 0) return 0;
            Value value = jit_spilled_word(words, kinds, run->value_word);
            return vm_write_index(nullptr, vm.locals[slot], made(vm, *run, pieces, count), std::move(value)) ? 1 : 0;
        }
        case JitTextSink::Held: {
            if (run->held >= kJitTemps) return 0;
            Value& temp = vm.jit_state().temps[run->held];
            temp = made(vm, *run, pieces, count);
            return reinterpret_cast<int64_t>(&temp);
        }
        case JitTextSink::KeyGet: return 0;
    }
    return 0;
}

// The element the joined key reads, as IndexGetInPlace reads it.
extern "C" int64_t jit_text_key_get(JitContext* ctx, const JitTextRun* run, const int64_t* words, int64_t kinds) {
    if (ctx && ctx->vm && run && run->sink == JitTextSink::KeyGet && !run->pieces.empty() &&
        run->pieces.size() <= kMostTextPieces && builtins_hold(ctx, *run)) {
        Vm& vm = *ctx->vm;
        Pieces pieces;
        const Value* container = slot_value(vm, run->store.a);
        if (container && find_pieces(vm, *run, words, kinds, pieces)) {
            int64_t word = 0;
            // A dictionary's element is found by the key's bytes, as the
            // VM finds it by the key text's hash: no key is made.
            if (container->is(ValueTag::Dict) && pieces.total <= kStackJoin) {
                char bytes[kStackJoin];
                std::string_view key = on_stack(pieces, run->pieces.size(), bytes);
                const Value* found = container->dict().find_hashed(key, hash_text(key) | 1);
                if (found && jit_site_word(ctx, run->site, run->expected, *found, word)) return word;
            }
            auto element = vm_index_value(*container, made(vm, *run, pieces, run->pieces.size()));
            if (element && jit_site_word(ctx, run->site, run->expected, *element, word)) return word;
        }
    }
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}
