// In-place index reads and writes of a dictionary in a local slot, by
// the VM's own rules; a missing key or a non-Int element exits. The
// common kind, a dense dictionary of Ints, is read and written by the
// code itself behind guards; everything else goes through the helpers.
#include <algorithm>
#include <cstring>
#include <optional>

#include "interpreter/value.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"
#include "main/interrupt_flags.hpp"
#include "vm/data_ops.hpp"
#include "vm/field_cache.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Where the code finds a dense Int dictionary's parts, measured on real
// objects; `usable` is false where the vector is not the three words the
// code reads (begin, end, end of capacity).
struct DenseLayout {
    int32_t refs = 0;
    int32_t slots = 0;
    bool usable = false;
};

const DenseLayout& dense_layout() {
    static const DenseLayout layout = [] {
        DenseLayout out;
        DenseIntFullObject probe(std::vector<int64_t>{1, 2});
        probe.slots.reserve(4);
        const char* base = reinterpret_cast<const char*>(static_cast<const Object*>(&probe));
        out.refs = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.refs) - base);
        out.slots = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.slots) - base);
        const int64_t* words[3];
        std::memcpy(words, &probe.slots, sizeof words);
        out.usable = sizeof(probe.refs) == 4 && words[0] == probe.slots.data() &&
                     words[1] == probe.slots.data() + probe.slots.size() &&
                     words[2] == probe.slots.data() + probe.slots.capacity();
        return out;
    }();
    return layout;
}

// Where the code finds an array's parts: the reference count and the
// vector of 16-byte values (tag byte first, payload word at 8), measured
// on a real list; `grows` where its third word is the end of capacity.
struct ListLayout {
    int32_t refs = 0;
    int32_t nesting = 0;
    int32_t items = 0;
    bool usable = false;
    bool grows = false;
};

const ListLayout& list_layout() {
    static const ListLayout layout = [] {
        ListLayout out;
        ListObject probe(std::vector<Value>{Value::from_int(7), Value::from_float(2.5)});
        probe.items.reserve(4);
        const char* base = reinterpret_cast<const char*>(static_cast<const Object*>(&probe));
        out.refs = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.refs) - base);
        out.items = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.items) - base);
        out.nesting = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.nesting) - base);
        const Value* words[3];
        std::memcpy(words, &probe.items, sizeof words);
        const unsigned char* first = reinterpret_cast<const unsigned char*>(probe.items.data());
        int64_t payload = 0;
        std::memcpy(&payload, first + 8, sizeof payload);
        out.usable = sizeof(Value) == 16 && sizeof(probe.refs) == 4 && sizeof(probe.nesting) == 2 &&
                     words[0] == probe.items.data() && words[1] == probe.items.data() + probe.items.size() &&
                     first[0] == static_cast<unsigned char>(ValueTag::Int) && payload == 7;
        out.grows = out.usable && words[2] == probe.items.data() + probe.items.capacity();
        return out;
    }();
    return layout;
}

// Counting reads and writes is the helpers' business.
bool inline_dense(const TranslationState& s) {
    return s.mode != UnitMode::Script && dense_layout().usable && !hashmap_profile_enabled();
}

// Where the code finds a struct's field table: the record's reference
// count and the table's entry vector (key object, hash, value: 32 bytes
// each), measured on a real record; and the site's remembered entry.
struct RecordLayout {
    int32_t refs = 0;
    int32_t entries = 0;
    int32_t key = 0;
    int32_t value = 0;
    int32_t site_key = 0;
    int32_t site_position = 0;
    int32_t type_id = 0;
    int32_t site_type_id = 0;
    int32_t nesting = 0;
    bool usable = false;
    bool nesting_usable = false;
};

const RecordLayout& record_layout() {
    static const RecordLayout layout = [] {
        RecordLayout out;
        DictMap fields;
        fields.insert_or_assign(make_text("a"), Value::from_int(3));
        fields.insert_or_assign(make_text("b"), Value::from_int(4));
        RecordObject probe("P", std::move(fields));
        const char* base = reinterpret_cast<const char*>(static_cast<const Object*>(&probe));
        const auto& entries = probe.fields.entries();
        const char* first = reinterpret_cast<const char*>(entries.data());
        out.refs = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.refs) - base);
        out.entries = static_cast<int32_t>(reinterpret_cast<const char*>(&entries) - base);
        out.key = static_cast<int32_t>(reinterpret_cast<const char*>(&entries[0].key) - first);
        out.value = static_cast<int32_t>(reinterpret_cast<const char*>(&entries[0].value) - first);
        JitFieldSite site;
        out.site_key = static_cast<int32_t>(reinterpret_cast<const char*>(&site.key) - reinterpret_cast<const char*>(&site));
        out.site_position =
            static_cast<int32_t>(reinterpret_cast<const char*>(&site.position) - reinterpret_cast<const char*>(&site));
        out.type_id = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.type_id) - base);
        out.site_type_id =
            static_cast<int32_t>(reinterpret_cast<const char*>(&site.type_id) - reinterpret_cast<const char*>(&site));
        out.nesting = static_cast<int32_t>(reinterpret_cast<const char*>(&probe.nesting) - base);
        out.nesting_usable = sizeof(probe.nesting) == 2 && sizeof(Value) == 16;
        const void* words[2];
        std::memcpy(words, &entries, sizeof words);
        const void* key_word = nullptr;
        std::memcpy(&key_word, first + out.key, sizeof key_word);
        out.usable = sizeof(entries[0]) == 32 && words[0] == entries.data() &&
                     words[1] == entries.data() + entries.size() && key_word == entries[0].key.get() &&
                     sizeof(site.position) == 4 && sizeof(probe.type_id) == 2 && sizeof(site.type_id) == 2;
        return out;
    }();
    return layout;
}

// Arrays are read and written by the code itself in functions and loops.
bool inline_arrays(const TranslationState& s) {
    return s.mode != UnitMode::Script && !frameless(s.mode) && list_layout().usable;
}

// The slot's sample says which inline path to emit: a hot loop over a
// dictionary pays for no array test, nor one over an array for the
// dictionary's (the helper still answers for any kind).
bool holds_array(const TranslationState& s, uint32_t slot) {
    const Value* sample = slot_sample(s, slot);
    if (sample) return sample->is(ValueTag::Array);
    return jit_slot_holds_arrays(s, slot);
}

bool may_hold_array(const TranslationState& s, uint32_t slot) {
    const Value* sample = slot_sample(s, slot);
    return !sample || sample->is(ValueTag::Array);
}

// Branches to `slow` unless the frame slot holds a dense Int dictionary;
// leaves its payload in `object`.
void guard_dense_slot(TranslationState& s, uint32_t slot, x86::Gp object, asmjit::Label slow) {
    auto& cc = s.cc;
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(slow);
    x86::Gp slots = cc.newInt64("slots");
    cc.mov(slots, context_word(s, context_offset_local_slots()));
    int32_t at = static_cast<int32_t>(slot * sizeof(Value));
    cc.cmp(x86::byte_ptr(slots, at), asmjit::imm(static_cast<int>(ValueTag::DenseIntDictIntFull)));
    cc.jne(slow);
    cc.mov(object, x86::qword_ptr(slots, at + 8));
}

// Int, Float, Bool and Null hold no object.
uint32_t scalar_tags() {
    return 1u << static_cast<unsigned>(ValueTag::Int) | 1u << static_cast<unsigned>(ValueTag::Float) |
           1u << static_cast<unsigned>(ValueTag::Bool) | 1u << static_cast<unsigned>(ValueTag::Null);
}

ValueTag tag_of(EntryKind kind) {
    return kind == EntryKind::Float ? ValueTag::Float : kind == EntryKind::Bool ? ValueTag::Bool : ValueTag::Int;
}

// The tag and flag of a scalar Value written at `place`; where its bits go.
x86::Mem store_scalar_tag(TranslationState& s, x86::Mem place, ValueTag tag_value) {
    auto& cc = s.cc;
    x86::Mem tag = place;
    tag.setSize(1);
    cc.mov(tag, asmjit::imm(static_cast<int>(tag_value)));
    x86::Mem flag = tag;
    flag.addOffset(1);
    cc.mov(flag, asmjit::imm(0));
    x86::Mem bits = place;
    bits.setSize(8);
    bits.addOffset(8);
    return bits;
}

// A word's Value written over one that owns nothing: tag, flag and bits.
void store_word_at(TranslationState& s, x86::Mem place, EntryKind kind, x86::Gp word) {
    s.cc.mov(store_scalar_tag(s, place, tag_of(kind)), word);
}

// The same for a stack entry: a Float in a vector register is written
// from there, anything else as the word `word_of` makes.
template <typename WordOf>
void store_value_at(TranslationState& s, x86::Mem place, const StackEntry& value, WordOf word_of) {
    bool var_vec = value.var >= 0 && s.vars[static_cast<size_t>(value.var)].kind == EntryKind::Float;
    if (!value.in_vec && !var_vec) {
        store_word_at(s, place, value.kind, word_of());
        return;
    }
    s.cc.movsd(store_scalar_tag(s, place, ValueTag::Float),
               value.in_vec ? value.vec : s.vars[static_cast<size_t>(value.var)].vec);
}

// The same over a Value known to hold the entry's tag already: a scalar's
// flag is always clear, so only its bits change.
template <typename WordOf>
void store_value_bits(TranslationState& s, x86::Mem place, const StackEntry& value, WordOf word_of) {
    x86::Mem bits = place;
    bits.setSize(8);
    bits.addOffset(8);
    bool var_vec = value.var >= 0 && s.vars[static_cast<size_t>(value.var)].kind == EntryKind::Float;
    if (!value.in_vec && !var_vec) {
        s.cc.mov(bits, word_of());
        return;
    }
    s.cc.movsd(bits, value.in_vec ? value.vec : s.vars[static_cast<size_t>(value.var)].vec);
}

// The VM's store of a word over a Value that owns nothing, where it lies:
// tag, flag and bits; a place holding anything else is the slow path.
void store_word_over_scalar(TranslationState& s, x86::Gp place, EntryKind kind, x86::Gp word, asmjit::Label slow,
                            asmjit::Label done) {
    auto& cc = s.cc;
    x86::Gp tag = cc.newInt64("tag");
    cc.movzx(tag.r32(), x86::byte_ptr(place));
    x86::Gp mask = cc.newInt64("scalars");
    cc.mov(mask.r32(), asmjit::imm(scalar_tags()));
    cc.bt(mask.r32(), tag.r32());
    cc.jnc(slow);
    cc.mov(x86::byte_ptr(place), asmjit::imm(static_cast<int>(tag_of(kind))));
    cc.mov(x86::byte_ptr(place, 1), asmjit::imm(0));
    cc.mov(x86::qword_ptr(place, 8), word);
    cc.jmp(done);
}

// One of the unit's scratch words, made at its first use.
x86::Gp scratch(TranslationState& s, x86::Gp& word, const char* name) {
    if (!word.isValid()) word = s.cc.newInt64(name);
    return word;
}

// The frame slot's Value where it lies (a slot past the frame's jumps to
// `slow`): its tag byte at the place, its bits 8 bytes on.
x86::Mem frame_slot_place(TranslationState& s, uint32_t slot, asmjit::Label slow) {
    auto& cc = s.cc;
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(slow);
    x86::Gp slots = scratch(s, s.scratch_slots, "slots");
    cc.mov(slots, context_word(s, context_offset_local_slots()));
    return x86::ptr(slots, static_cast<int32_t>(slot * sizeof(Value)));
}

// Branches to `other` unless the frame slot holds an array; leaves the
// array's payload in `object`.
void guard_array_slot(TranslationState& s, uint32_t slot, x86::Gp object, asmjit::Label slow, asmjit::Label other) {
    auto& cc = s.cc;
    x86::Mem place = frame_slot_place(s, slot, slow);
    place.setSize(1);
    cc.cmp(place, asmjit::imm(static_cast<int>(ValueTag::Array)));
    cc.jne(other);
    x86::Mem bits = place.cloneAdjusted(8);
    bits.setSize(8);
    cc.mov(object, bits);
}

// The element's address when the key lies in the array's bounds (an
// unsigned test: a negative key counts from the end, the helper's rule).
x86::Gp array_element(TranslationState& s, x86::Gp object, x86::Gp key, asmjit::Label slow) {
    auto& cc = s.cc;
    const ListLayout& layout = list_layout();
    x86::Gp begin = scratch(s, s.scratch_items, "items");
    x86::Gp count = scratch(s, s.scratch_count, "count");
    cc.mov(begin, x86::qword_ptr(object, layout.items));
    cc.mov(count, x86::qword_ptr(object, layout.items + 8));
    cc.sub(count, begin);
    cc.shr(count, 4);
    cc.cmp(key, count);
    cc.jae(slow);
    x86::Gp element = cc.newInt64("element");
    cc.mov(element, key);
    cc.shl(element, 4);
    cc.add(element, begin);
    return element;
}

// An element of the compiled kind read where it lies.
void inline_array_get(TranslationState& s, const Instruction& ins, x86::Gp key, EntryKind kind, x86::Gp out,
                      asmjit::Label slow, asmjit::Label other) {
    auto& cc = s.cc;
    x86::Gp object = cc.newInt64("array");
    guard_array_slot(s, ins.a, object, slow, other);
    x86::Gp element = array_element(s, object, key, slow);
    cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(tag_of(kind))));
    cc.jne(slow);
    cc.mov(out, x86::qword_ptr(element, 8));
}

// A scalar written over a scalar element of an array this slot alone
// holds: the VM's plain store (its recorded depth stays as it was); a
// shared array (which the VM copies first), an element that owns an
// object, or a key out of bounds is the slow path.
void inline_array_set(TranslationState& s, const Instruction& ins, x86::Gp key, x86::Gp value, EntryKind kind,
                      asmjit::Label slow, asmjit::Label other, asmjit::Label done) {
    auto& cc = s.cc;
    const ListLayout& layout = list_layout();
    x86::Gp object = cc.newInt64("array");
    guard_array_slot(s, ins.a, object, slow, other);
    cc.cmp(x86::dword_ptr(object, layout.refs), 1);
    cc.jne(slow);
    x86::Gp element = array_element(s, object, key, slow);
    store_word_over_scalar(s, element, kind, value, slow, done);
}

// An index helper call that leaves kept array words as they were: with
// no VM it runs no code of the program's and moves no frame, and a read
// changes nothing (a write's slot is found again by its caller).
using IndexCall = void (*)(TranslationState&, const void*, std::initializer_list<asmjit::Operand>, const x86::Gp*);
void call_index_helper(TranslationState& s, IndexCall call, const void* address,
                       std::initializer_list<asmjit::Operand> args, const x86::Gp* result) {
    uint64_t calls = s.helper_calls;
    s.known_arrays.quiet = true;
    call(s, address, args, result);
    s.known_arrays.quiet = false;
    s.helper_calls = calls;
}

// What the kept words read where the frame has no such slot or it holds
// no array: a Value whose payload is an object of zero words (no items,
// no count, no holder), so every access takes its helper.
struct StandIn {
    alignas(16) unsigned char value[16];
    int64_t object[16];
};

const StandIn& stand_in() {
    static StandIn block{};
    static const bool ready = [] {
        const int64_t* words = block.object;
        std::memcpy(block.value + 8, &words, sizeof words);
        return true;
    }();
    (void)ready;
    return block;
}

// Whether the stand-in's object covers every word the code reads.
bool stand_in_covers() {
    const ListLayout& layout = list_layout();
    int32_t size = static_cast<int32_t>(sizeof(StandIn::object));
    return layout.refs + 4 <= size && layout.items + 16 <= size && ValueTag{} != ValueTag::Array;
}

// The array's address into `array` from its Value at `place`, or the
// stand-in's object for any other Value: no branch, no block.
void array_or_stand_in(TranslationState& s, x86::Gp place, int32_t at, x86::Gp array, x86::Gp fallback) {
    auto& cc = s.cc;
    cc.mov(array, x86::qword_ptr(place, at + 8));
    cc.cmp(x86::byte_ptr(place, at), asmjit::imm(static_cast<int>(ValueTag::Array)));
    cc.cmovne(array, x86::qword_ptr(fallback, 8));
}

}  // namespace

void jit_find_array_words(TranslationState& s, const KnownArray& known) {
    auto& cc = s.cc;
    const ListLayout& layout = list_layout();
    x86::Gp slots = scratch(s, s.scratch_slots, "slots");
    x86::Gp place = scratch(s, s.scratch_items, "items");
    x86::Gp fallback = scratch(s, s.scratch_count, "count");
    cc.mov(slots, context_word(s, context_offset_local_slots()));
    cc.lea(place, x86::ptr(slots, static_cast<int32_t>(known.slot * sizeof(Value))));
    cc.mov(fallback, asmjit::imm(reinterpret_cast<uint64_t>(&stand_in())));
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(known.slot));
    cc.cmovbe(place, fallback);
    x86::Gp array = known.array.isValid() ? known.array : slots;
    array_or_stand_in(s, place, 0, array, fallback);
    cc.mov(known.items, x86::qword_ptr(array, layout.items));
    cc.mov(known.count, x86::qword_ptr(array, layout.items + 8));
    cc.sub(known.count, known.items);
    cc.shr(known.count, 4);
}

bool jit_array_slot_kept(const TranslationState& s, uint32_t slot) {
    return inline_arrays(s) && stand_in_covers() && holds_array(s, slot);
}

namespace {

// After a write's helper that succeeded (so the frame holds the slot, and
// is where it was): the array found again, which the write may have
// copied; its count is as it was, and so is the stand-in's.
void refind_array_words(TranslationState& s, const KnownArray& known) {
    auto& cc = s.cc;
    const ListLayout& layout = list_layout();
    x86::Gp slots = scratch(s, s.scratch_slots, "slots");
    x86::Gp fallback = scratch(s, s.scratch_count, "count");
    cc.mov(slots, context_word(s, context_offset_local_slots()));
    cc.mov(fallback, asmjit::imm(reinterpret_cast<uint64_t>(&stand_in())));
    array_or_stand_in(s, slots, static_cast<int32_t>(known.slot * sizeof(Value)), known.array, fallback);
    cc.mov(known.items, x86::qword_ptr(known.array, layout.items));
}

// The element's address through the kept words when the key lies in the
// array's bounds (unsigned: a negative key is the helper's).
x86::Gp known_element(TranslationState& s, const KnownArray& known, x86::Gp key, asmjit::Label slow) {
    auto& cc = s.cc;
    cc.cmp(key, known.count);
    cc.jae(slow);
    x86::Gp element = cc.newInt64("element");
    cc.mov(element, key);
    cc.shl(element, 4);
    cc.add(element, known.items);
    return element;
}

// The kept words of the slot for the access at `pc`: those still holding,
// or new ones found here when a later access of the stretch will use
// them; null where the access checks the slot on its own.
const KnownArray* array_words(TranslationState& s, uint32_t slot, size_t pc) {
    if (!jit_array_slot_kept(s, slot)) return nullptr;
    if (const KnownArray* known = jit_known_array(s, slot, pc)) return known;
    if (!jit_array_worth_keeping(s, slot, pc)) return nullptr;
    const KnownArray& known = jit_keep_array(s, slot, pc);
    jit_find_array_words(s, known);
    return &known;
}

void inline_get(TranslationState& s, const Instruction& ins, x86::Gp key, x86::Gp out, asmjit::Label slow) {
    auto& cc = s.cc;
    const DenseLayout& layout = dense_layout();
    x86::Gp object = cc.newInt64("dict");
    guard_dense_slot(s, ins.a, object, slow);
    x86::Gp begin = cc.newInt64("begin");
    x86::Gp count = cc.newInt64("count");
    cc.mov(begin, x86::qword_ptr(object, layout.slots));
    cc.mov(count, x86::qword_ptr(object, layout.slots + 8));
    cc.sub(count, begin);
    cc.shr(count, 3);
    // Unsigned: a negative key is out of range too.
    cc.cmp(key, count);
    cc.jae(slow);
    cc.mov(out, x86::qword_ptr(begin, key, 3));
}

// An in-range store or an append within capacity, on a dictionary this
// slot alone holds; anything else is the slow path.
void inline_set(TranslationState& s, const Instruction& ins, x86::Gp key, x86::Gp value, asmjit::Label slow,
                asmjit::Label done) {
    auto& cc = s.cc;
    const DenseLayout& layout = dense_layout();
    x86::Gp object = cc.newInt64("dict");
    guard_dense_slot(s, ins.a, object, slow);
    cc.cmp(x86::dword_ptr(object, layout.refs), 1);
    cc.jne(slow);
    x86::Gp begin = cc.newInt64("begin");
    x86::Gp end = cc.newInt64("end");
    x86::Gp count = cc.newInt64("count");
    cc.mov(begin, x86::qword_ptr(object, layout.slots));
    cc.mov(end, x86::qword_ptr(object, layout.slots + 8));
    cc.mov(count, end);
    cc.sub(count, begin);
    cc.shr(count, 3);
    asmjit::Label append = cc.newLabel();
    cc.cmp(key, count);
    cc.je(append);
    cc.ja(slow);
    cc.mov(x86::qword_ptr(begin, key, 3), value);
    cc.jmp(done);
    cc.bind(append);
    cc.cmp(end, x86::qword_ptr(object, layout.slots + 16));
    cc.je(slow);
    cc.mov(x86::qword_ptr(end), value);
    cc.add(end, 8);
    cc.mov(x86::qword_ptr(object, layout.slots + 8), end);
}

// The first element of the array a sample slot holds: what a read of a
// site never run before is guessed to give.
const Value* first_element(const TranslationState& s, uint32_t slot) {
    const Value* array = slot_sample(s, slot);
    if (!array || !array->is(ValueTag::Array) || array->items().empty()) return nullptr;
    return &array->items().front();
}

const StrRef* field_name(const TranslationState& s, const Instruction& field) {
    return field.a < s.chunk.names.size() ? &s.chunk.names[field.a] : nullptr;
}

// `a[i].f`: IndexGetInPlace a, FieldGet f.
bool element_field_read(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    return fusable_run(s, pc, 1) && code[pc + 1].op == O::FieldGet && field_name(s, code[pc + 1]);
}

// `a[i].f = v` as the compiler lowers it: the index load, IndexGetInPlace
// a, FieldSet f, the same load, IndexSetInPlace a, Pop.
bool element_field_write(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (pc == s.start || !fusable_run(s, pc, 4)) return false;
    const Instruction& load = code[pc - 1];
    bool plain_load = load.op == O::LoadLocal || load.op == O::LoadConst;
    return plain_load && code[pc + 1].op == O::FieldSet && field_name(s, code[pc + 1]) && code[pc + 2] == load &&
           code[pc + 3].op == O::IndexSetInPlace && code[pc + 3].a == code[pc].a && code[pc + 4].op == O::Pop;
}

// `a[i][j]`: IndexGetInPlace a, the load of an Int local or constant j,
// IndexGet: the element of the element, read where it lies.
bool nested_element_read(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!fusable_run(s, pc, 2) || code[pc + 2].op != O::IndexGet) return false;
    return int_key_load(s, code[pc + 1]);
}

x86::Gp site_field(TranslationState& s, x86::Gp record, JitFieldSite* site, asmjit::Label slow);

// The entry of the field the site remembers in the struct element, when
// the key object there is still the remembered one (the shape guard);
// leaves the record in `record`.
x86::Gp remembered_field(TranslationState& s, const Instruction& ins, x86::Gp key, JitFieldSite* site, bool writes,
                         x86::Gp record, asmjit::Label slow) {
    auto& cc = s.cc;
    const RecordLayout& layout = record_layout();
    x86::Gp array = cc.newInt64("array");
    guard_array_slot(s, ins.a, array, slow, slow);
    if (writes) {
        cc.cmp(x86::dword_ptr(array, list_layout().refs), 1);
        cc.jne(slow);
    }
    x86::Gp element = array_element(s, array, key, slow);
    cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.jne(slow);
    cc.mov(record, x86::qword_ptr(element, 8));
    if (writes) {
        cc.cmp(x86::dword_ptr(record, layout.refs), 1);
        cc.jne(slow);
        // The array's recorded depth is forgotten, as its private items are.
        cc.mov(x86::word_ptr(array, list_layout().nesting), asmjit::imm(0));
    }
    return site_field(s, record, site, slow);
}

// The entry of the field the site remembers in the record (its entries
// in `begin`), when the key object there is still the remembered one
// (the shape guard).
x86::Gp site_field_in(TranslationState& s, x86::Gp record, x86::Gp begin, JitFieldSite* site, asmjit::Label slow) {
    auto& cc = s.cc;
    const RecordLayout& layout = record_layout();
    x86::Gp size = cc.newInt64("size");
    cc.mov(size, x86::qword_ptr(record, layout.entries + 8));
    cc.sub(size, begin);
    x86::Gp where = cc.newInt64("site");
    cc.mov(where, asmjit::imm(reinterpret_cast<uint64_t>(site)));
    x86::Gp entry = cc.newInt64("entry");
    cc.mov(entry.r32(), x86::dword_ptr(where, layout.site_position));
    cc.shl(entry, 5);
    cc.cmp(entry, size);
    cc.jae(slow);
    cc.add(entry, begin);
    x86::Gp remembered = cc.newInt64("key");
    cc.mov(remembered, x86::qword_ptr(where, layout.site_key));
    cc.cmp(x86::qword_ptr(entry, layout.key), remembered);
    cc.jne(slow);
    cc.add(entry, layout.value);
    return entry;
}

// The same, the entries loaded from the record.
x86::Gp site_field(TranslationState& s, x86::Gp record, JitFieldSite* site, asmjit::Label slow) {
    return site_field_in(s, record, jit_record_fields(s, record), site, slow);
}

using Proven = KnownRecord::Proven;

// A site's field as constants of the code: the entry the site remembers,
// else the one the sample element shows now; none once the site moved.
std::optional<Proven> baked_field(JitFieldSite* site, const Value* element, const StrRef& name) {
    if (!site || site->moved) return std::nullopt;
    if (!site->key && element && element->is(ValueTag::Struct))
        jit_cached_field(element->payload<RecordObject>().fields, name, site);
    if (!site->key || site->position >= (1u << 20)) return std::nullopt;
    site->baked = true;
    return Proven{site->position, site->key};
}

int32_t entry_offset(const Proven& field) { return static_cast<int32_t>(field.position * 32); }

// Where the field's Value lies in the entries at `fields`.
x86::Mem proven_place(x86::Gp fields, const Proven& field) {
    return x86::qword_ptr(fields, entry_offset(field) + record_layout().value);
}

// Branches to `slow` unless the record's entry at the baked place holds
// the baked key (the shape guard) and, where known, the tag.
void check_proven(TranslationState& s, const KnownRecord& known, x86::Gp fields, const Proven& field,
                  asmjit::Label slow) {
    auto& cc = s.cc;
    const RecordLayout& layout = record_layout();
    if (entry_offset(field) >= known.size_proven) {
        x86::Gp size = cc.newInt64("size");
        cc.mov(size, x86::qword_ptr(known.record, layout.entries + 8));
        cc.sub(size, fields);
        cc.cmp(size, asmjit::imm(entry_offset(field)));
        cc.jbe(slow);
    }
    x86::Gp key = cc.newInt64("key");
    cc.mov(key, asmjit::imm(reinterpret_cast<uint64_t>(field.key)));
    cc.cmp(x86::qword_ptr(fields, entry_offset(field) + layout.key), key);
    cc.jne(slow);
    if (field.tag < 0) return;
    cc.cmp(x86::byte_ptr(fields, entry_offset(field) + layout.value), asmjit::imm(field.tag));
    cc.jne(slow);
}

// The record of `a[k]` into `known`: looked up the first time; later, the
// register holds it, or 0 where some path lost it, which leaves the rest
// of the run to the helpers (`slow`).
void find_record(TranslationState& s, uint32_t slot, x86::Gp key, KnownRecord& known, bool fresh, asmjit::Label slow) {
    auto& cc = s.cc;
    if (!fresh) {
        cc.test(known.record, known.record);
        cc.jz(slow);
        return;
    }
    asmjit::Label have = cc.newLabel();
    asmjit::Label lost = cc.newLabel();
    cc.xor_(known.array.r32(), known.array.r32());
    guard_array_slot(s, slot, known.array, lost, lost);
    x86::Gp element = array_element(s, known.array, key, lost);
    cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.jne(lost);
    cc.mov(known.record, x86::qword_ptr(element, 8));
    cc.mov(known.fields, x86::qword_ptr(known.record, record_layout().entries));
    asmjit::BaseNode* resume = jit_enter_cold(s);
    cc.bind(lost);
    cc.xor_(known.record.r32(), known.record.r32());
    cc.jmp(slow);
    jit_leave_cold(s, resume);
    cc.bind(have);
}

// The tag a read of the run is sure to want where the sample element's
// field shows it (-1: none): checked with the run's keys, once.
int sampled_tag(TranslationState& s, size_t field, const Value* element, const StrRef& name) {
    if (s.chunk.instructions[field].op != O::FieldGet || !element || !element->is(ValueTag::Struct)) return -1;
    const Value* sample = record_field(element->payload<RecordObject>().fields, name);
    if (!sample) return -1;
    int tag = static_cast<int>(tag_of(site_kind(s, field, sample)));
    return static_cast<int>(sample->tag()) == tag ? tag : -1;
}

// The fields a run on a record found fresh takes at baked places, each
// once, with the tag of those it reads before it writes them.
std::vector<Proven> run_fields(TranslationState& s, size_t pc, const KnownRecord& known) {
    const Value* element = first_element(s, known.slot);
    std::vector<Proven> fields;
    for (size_t field : jit_record_run_fields(s, pc)) {
        const StrRef* name = field_name(s, s.chunk.instructions[field]);
        std::optional<Proven> baked = name ? baked_field(field_site(s, field), element, *name) : std::nullopt;
        auto same = [&](const Proven& seen) { return seen.position == baked->position && seen.key == baked->key; };
        if (!baked || std::any_of(fields.begin(), fields.end(), same)) continue;
        baked->tag = sampled_tag(s, field, element, *name);
        fields.push_back(*baked);
    }
    return fields;
}

// A record found fresh is checked once for every field the run takes at
// a baked place: its entries span them, and each holds its key (and the
// tag of a field read first); the run's accesses then check nothing of
// the shape. (A record that fails leaves the run to the helpers, as it
// would fail there anyway.)
void prove_run(TranslationState& s, size_t pc, KnownRecord& known, asmjit::Label slow) {
    std::vector<Proven> fields = run_fields(s, pc, known);
    if (fields.empty()) return;
    int32_t last = -1;
    for (const Proven& field : fields) last = std::max(last, entry_offset(field));
    auto& cc = s.cc;
    const RecordLayout& layout = record_layout();
    asmjit::Label lost = cc.newLabel();
    asmjit::Label spans = cc.newLabel();
    x86::Gp size = cc.newInt64("size");
    cc.mov(size, x86::qword_ptr(known.record, layout.entries + 8));
    cc.sub(size, known.fields);
    cc.cmp(size, asmjit::imm(last));
    cc.jbe(lost);
    known.size_proven = last + 32;
    for (const Proven& field : fields) check_proven(s, known, known.fields, field, lost);
    asmjit::BaseNode* resume = jit_enter_cold(s);
    cc.bind(lost);
    cc.xor_(known.record.r32(), known.record.r32());
    cc.jmp(slow);
    jit_leave_cold(s, resume);
    cc.bind(spans);
    known.proven.insert(known.proven.end(), fields.begin(), fields.end());
}

// The element's record as the field runs find it: kept for the next run
// where the key is a variable or a constant.
KnownRecord* record_of(TranslationState& s, size_t pc, const StackEntry& key, x86::Gp key_reg, asmjit::Label slow) {
    uint32_t slot = s.chunk.instructions[pc].a;
    KnownRecord* known = jit_known_record(s, slot, key);
    bool fresh = known == nullptr;
    if (fresh) known = jit_remember_record(s, slot, key);
    if (!known) return nullptr;
    find_record(s, slot, key_reg, *known, fresh, slow);
    if (fresh) prove_run(s, pc, *known, slow);
    return known;
}

// The baked field's Value in the known record, checked as far as the run
// has not proven it: its key, and its tag when `tag` names one (-1: any
// Value that owns nothing, for a write). Every failed check goes to
// `slow`, which forgets the record.
x86::Mem known_field(TranslationState& s, KnownRecord& known, const Proven& baked, int tag, asmjit::Label slow,
                     bool* added = nullptr) {
    auto& cc = s.cc;
    x86::Gp fields = known.fields;
    auto same = [&](const Proven& field) { return field.position == baked.position && field.key == baked.key; };
    auto at = std::find_if(known.proven.begin(), known.proven.end(), same);
    if (added) *added = at == known.proven.end();
    if (at == known.proven.end()) {
        check_proven(s, known, fields, baked, slow);
        known.proven.push_back(baked);
        at = known.proven.end() - 1;
    }
    x86::Mem place = proven_place(fields, baked);
    if (tag >= 0 && at->tag != tag) {
        cc.cmp(x86::byte_ptr(fields, entry_offset(baked) + record_layout().value), asmjit::imm(tag));
        cc.jne(slow);
        at->tag = tag;
    } else if (tag < 0 && !(at->tag >= 0 && scalar_tags() >> at->tag & 1)) {
        x86::Gp held = cc.newInt64("tag");
        cc.movzx(held.r32(), x86::byte_ptr(fields, entry_offset(baked) + record_layout().value));
        x86::Gp mask = cc.newInt64("scalars");
        cc.mov(mask.r32(), asmjit::imm(scalar_tags()));
        cc.bt(mask.r32(), held.r32());
        cc.jnc(slow);
    }
    return place;
}

// The tag the run knows the baked field of `known` to hold (-1: none).
int proven_tag(const KnownRecord& known, const Proven& baked) {
    for (const Proven& field : known.proven)
        if (field.position == baked.position && field.key == baked.key) return field.tag;
    return -1;
}

// After a write of `tag` through `known`: the other records of the slot
// may be the same one, and no longer know that field's tag, unless they
// knew it to be that tag already (it is, whichever record was written).
void note_written(TranslationState& s, KnownRecord& known, const Proven& baked, int tag) {
    for (KnownRecord& other : s.known_records) {
        if (other.slot != known.slot) continue;
        for (Proven& field : other.proven) {
            if (field.position != baked.position || field.key != baked.key) continue;
            field.tag = &other == &known || field.tag == tag ? tag : -1;
        }
    }
}

// A slot and a kind in the one word the packed field helpers take.
int64_t slot_and_kind(uint32_t slot, EntryKind kind) {
    return static_cast<int64_t>(slot) | static_cast<int64_t>(kind) << 32;
}

bool inline_fields(const TranslationState& s, size_t pc) {
    if (!s.field_sites) return false;
    return inline_arrays(s) && record_layout().usable && s.field_sites &&
           !is_arg_parser_method_name(field_name(s, s.chunk.instructions[pc + 1])->get()->text);
}

void fused_field_read(TranslationState& s, size_t pc, const Instruction& ins) {
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    s.stack.pop_back();
    // The FieldGet's site: its kind is the field's.
    const Value* element = first_element(s, ins.a);
    const StrRef* name = field_name(s, s.chunk.instructions[pc + 1]);
    const Value* field = element && element->is(ValueTag::Struct)
                             ? record_field(element->payload<RecordObject>().fields, *name)
                             : nullptr;
    EntryKind kind = site_kind(s, pc + 1, field);
    StackEntry out = new_entry(s, kind);
    auto& cc = s.cc;
    x86::Gp key_reg = entry_value(s, key);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    KnownRecord* known = nullptr;
    if (inline_fields(s, pc)) {
        known = record_of(s, pc, key, key_reg, slow);
        std::optional<Proven> baked = known ? baked_field(field_site(s, pc + 1), element, *name) : std::nullopt;
        if (baked) {
            x86::Mem place = known_field(s, *known, *baked, static_cast<int>(tag_of(kind)), slow);
            place.addOffset(8);
            // A Float goes straight to a vector register, where the arithmetic takes it.
            if (kind == EntryKind::Float) {
                out.in_vec = true;
                out.vec = cc.newXmmSd("field");
                cc.movsd(out.vec, place);
            } else {
                cc.mov(out.reg, place);
            }
        } else {
            x86::Gp value;
            if (known) {
                value = site_field(s, known->record, field_site(s, pc + 1), slow);
            } else {
                x86::Gp record = cc.newInt64("record");
                value = remembered_field(s, ins, key_reg, field_site(s, pc + 1), false, record, slow);
            }
            cc.cmp(x86::byte_ptr(value), asmjit::imm(static_cast<int>(tag_of(kind))));
            cc.jne(slow);
            cc.mov(out.reg, x86::qword_ptr(value, 8));
            if (out.in_vec) cc.movq(out.vec, out.reg);
        }
    }
    // Behind a read in line the helper's call is the seldom one: apart
    // from the straight line, through the stub that keeps every register.
    bool in_line = inline_fields(s, pc);
    asmjit::BaseNode* resume = in_line ? jit_enter_cold(s) : nullptr;
    cc.bind(slow);
    // What the run proved of the record holds no more on this path.
    if (known) cc.xor_(known->record.r32(), known->record.r32());
    auto call = in_line ? &call_cold_helper : &call_helper;
    call(s, reinterpret_cast<const void*>(&jit_element_field_get_packed),
         {s.ctx, asmjit::imm(slot_and_kind(ins.a, kind)), key_reg,
          asmjit::imm(reinterpret_cast<uint64_t>(field_name(s, s.chunk.instructions[pc + 1]))),
          asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc + 1))),
          asmjit::imm(reinterpret_cast<uint64_t>(field_site(s, pc + 1)))},
         &out.reg);
    check_exit_code(s, exit);
    if (out.in_vec) cc.movq(out.vec, out.reg);
    if (in_line) {
        cc.jmp(done);
        jit_leave_cold(s, resume);
    }
    cc.bind(done);
    s.stack.push_back(out);
    s.fused = 1;
}

// The first element of the first element of the array a sample slot
// holds: what `a[i][j]` never run before is guessed to give.
const Value* first_nested_element(const TranslationState& s, uint32_t slot) {
    const Value* row = first_element(s, slot);
    if (!row || !row->is(ValueTag::Array) || row->items().empty()) return nullptr;
    return &row->items().front();
}

// The first element of a sampled slot's array; for a slot with no sample
// taken from a sampled array (`mut row = a[k]`), the first row's: a
// function compiled with only its arguments' values then guesses its
// rows' reads as they are, not as Ints to be learned.
// `a[i] op= v` of a Float v at `pc` (IndexGetInPlace a, the load of v, the
// arithmetic, the key's load again, IndexSetInPlace a): the element it
// writes is a Float, and so, in an array of one kind, is the one it reads.
bool float_compound_at(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (pc == 0 || pc + 4 >= code.size()) return false;
    const Instruction& operand = code[pc + 1];
    O op = code[pc + 2].op;
    bool arithmetic = op == O::Mul || op == O::Add || op == O::Sub || op == O::Div;
    bool rewrites = code[pc + 3].op == code[pc - 1].op && code[pc + 3].a == code[pc - 1].a &&
                    code[pc + 4].op == O::IndexSetInPlace && code[pc + 4].a == code[pc].a;
    if (!arithmetic || !rewrites) return false;
    if (operand.op == O::LoadConst)
        return operand.a < s.chunk.constants.size() && s.chunk.constants[operand.a].kind() == Constant::Kind::Float;
    if (operand.op != O::LoadLocal) return false;
    auto var = s.var_of_slot.find(operand.a);
    return var != s.var_of_slot.end() && s.vars[static_cast<size_t>(var->second)].kind == EntryKind::Float;
}

// The word kind of the constants the chunk fills the slot's array with:
// `a = push(a, c)` and `a[k] = c`, all of Bools or all of Floats (-1:
// none, another kind, or a mix). A function compiled at its first call,
// before the reads ran, guesses its element reads as those constants.
int64_t constant_fill_kind(const TranslationState& s, uint32_t slot) {
    const auto& code = s.chunk.instructions;
    int64_t found = -1;
    for (size_t pc = 0; pc + 2 < code.size(); ++pc) {
        const Instruction& value = code[pc];
        if (value.op != O::LoadConst || value.a >= s.chunk.constants.size()) continue;
        bool pushed = pc > 0 && code[pc - 1].op == O::LoadLocal && code[pc - 1].a == slot && pc + 3 < code.size() &&
                      code[pc + 1].op == O::LoadVar && code[pc + 2].op == O::Call && code[pc + 2].a == 2 &&
                      code[pc + 1].a < s.chunk.names.size() && s.chunk.names[code[pc + 1].a]->text == "push" &&
                      code[pc + 3].op == O::StoreLocal && code[pc + 3].a == slot;
        bool written = code[pc + 2].op == O::IndexSetInPlace && code[pc + 2].a == slot;
        if (!pushed && !written) continue;
        Constant::Kind kind = s.chunk.constants[value.a].kind();
        int64_t word = kind == Constant::Kind::Bool ? kWordBool : kind == Constant::Kind::Float ? kWordFloat : -2;
        if (word == -2 || (found >= 0 && found != word)) return -1;
        found = word;
    }
    return found;
}

const Value* element_sample(const TranslationState& s, uint32_t slot) {
    if (slot_sample(s, slot)) return first_element(s, slot);
    const auto& code = s.chunk.instructions;
    for (size_t pc = 0; s.samples && pc + 1 < code.size(); ++pc) {
        bool store = code[pc + 1].op == O::DefineLocal || code[pc + 1].op == O::StoreLocal;
        if (!store || code[pc + 1].a != slot || code[pc].op != O::IndexGetInPlace || code[pc].a == slot) continue;
        if (const Value* row = first_nested_element(s, code[pc].a)) return row;
    }
    return nullptr;
}

void fused_nested_read(TranslationState& s, size_t pc, const Instruction& ins) {
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    s.stack.pop_back();
    x86::Gp key_reg = entry_value(s, key);
    (void)translate_instruction(s, pc + 1);
    StackEntry inner_key = s.stack.back();
    s.stack.pop_back();
    x86::Gp inner_reg = entry_value(s, inner_key);
    EntryKind kind = site_kind(s, pc + 2, first_nested_element(s, ins.a));
    StackEntry out = new_entry(s, kind);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    // Behind the rows read in line from an array the slot was seen to
    // hold, the helper's call is the seldom one.
    auto call = &call_helper;
    if (inline_arrays(s) && kind != EntryKind::Bool && may_hold_array(s, ins.a)) {
        if (holds_array(s, ins.a)) call = &call_cold_helper;
        x86::Gp array = cc.newInt64("array");
        guard_array_slot(s, ins.a, array, slow, slow);
        x86::Gp row = array_element(s, array, key_reg, slow);
        cc.cmp(x86::byte_ptr(row), asmjit::imm(static_cast<int>(ValueTag::Array)));
        cc.jne(slow);
        x86::Gp inner = cc.newInt64("row");
        cc.mov(inner, x86::qword_ptr(row, 8));
        x86::Gp element = array_element(s, inner, inner_reg, slow);
        cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(tag_of(kind))));
        cc.jne(slow);
        cc.mov(out.reg, x86::qword_ptr(element, 8));
        cc.jmp(done);
    }
    cc.bind(slow);
    call(s, reinterpret_cast<const void*>(&jit_nested_element_get),
         {s.ctx, asmjit::imm(ins.a), key_reg, inner_reg,
          asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc + 2))), asmjit::imm(static_cast<int64_t>(kind))},
         &out.reg);
    check_exit_code(s, exit);
    cc.bind(done);
    s.stack.push_back(out);
    s.fused = 2;
}

// After the helper wrote `a[k].f` (copying the array or the record where
// shared): the slot's array and the element's record again, as the write
// left them. A record the run knew keeps its fields where they were (a
// copy holds the same table), but the one this write was first to check;
// the other records of the slot are read again at their keys, as the
// write may have copied them too (unless lost already). A path that had
// lost the record loses them all.
void refind_written(TranslationState& s, uint32_t slot, x86::Gp key, KnownRecord& known,
                    const std::optional<Proven>& unproven) {
    auto& cc = s.cc;
    asmjit::Label lost = cc.newLabel();
    asmjit::Label found = cc.newLabel();
    cc.test(known.record, known.record);
    cc.jz(lost);
    x86::Gp slots = cc.newInt64("slots");
    cc.mov(slots, context_word(s, context_offset_local_slots()));
    cc.mov(known.array, x86::qword_ptr(slots, static_cast<int32_t>(slot * sizeof(Value)) + 8));
    x86::Gp element = cc.newInt64("element");
    cc.mov(element, key);
    cc.shl(element, 4);
    cc.add(element, x86::qword_ptr(known.array, list_layout().items));
    cc.mov(known.record, x86::qword_ptr(element, 8));
    cc.mov(known.fields, x86::qword_ptr(known.record, record_layout().entries));
    if (unproven) {
        Proven field = *unproven;
        field.tag = -1;
        check_proven(s, known, known.fields, field, lost);
    }
    for (KnownRecord& other : s.known_records) {
        if (other.slot != slot || &other == &known) continue;
        other.unshared = false;
        cc.mov(other.array, known.array);
        // A record lost on its own path stays lost.
        asmjit::Label apart = cc.newLabel();
        cc.test(other.record, other.record);
        cc.jz(apart);
        // Its key's element, still a struct with the same table, maybe a copy.
        x86::Gp at = cc.newInt64("element");
        if (other.key_var >= 0)
            cc.mov(at, s.vars[static_cast<size_t>(other.key_var)].reg);
        else
            cc.mov(at, asmjit::imm(*other.key_constant));
        cc.shl(at, 4);
        cc.add(at, x86::qword_ptr(known.array, list_layout().items));
        cc.mov(other.record, x86::qword_ptr(at, 8));
        cc.mov(other.fields, x86::qword_ptr(other.record, record_layout().entries));
        cc.bind(apart);
    }
    cc.jmp(found);
    cc.bind(lost);
    for (KnownRecord& other : s.known_records)
        if (other.slot == slot) cc.xor_(other.record.r32(), other.record.r32());
    cc.bind(found);
}

// A struct element shared with another holder in an array held once (a
// write's first through an array its caller also held): the record is
// copied by the VM's copy-on-write, the records the run knows found
// again, and the write goes on in place.
void unshare_record(TranslationState& s, uint32_t slot, x86::Gp key, KnownRecord& known, asmjit::Label slow) {
    auto& cc = s.cc;
    asmjit::Label unique = cc.newLabel();
    cc.cmp(x86::dword_ptr(known.record, record_layout().refs), 1);
    cc.je(unique);
    x86::Gp copied = cc.newInt64("copied");
    call_helper(s, reinterpret_cast<const void*>(&jit_unshare_element), {s.ctx, asmjit::imm(slot), key}, &copied);
    cc.test(copied, copied);
    cc.jz(slow);
    refind_written(s, slot, key, known, std::nullopt);
    cc.test(known.record, known.record);
    cc.jz(slow);
    cc.bind(unique);
}

void fused_field_write(TranslationState& s, size_t pc, const Instruction& ins) {
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    StackEntry value = s.stack[s.stack.size() - 2];
    s.stack.resize(s.stack.size() - 2);
    x86::Gp key_reg = entry_value(s, key);
    // A Float in a vector register is stored from there; the word is made
    // only where a path needs it.
    bool keyed = key.var >= 0 || (key.lazy && key.constant);
    const StrRef& name = *field_name(s, s.chunk.instructions[pc + 1]);
    std::optional<Proven> baked = inline_fields(s, pc) && keyed
                                      ? baked_field(field_site(s, pc + 1), first_element(s, ins.a), name)
                                      : std::nullopt;
    bool var_vec = value.var >= 0 && s.vars[static_cast<size_t>(value.var)].kind == EntryKind::Float;
    x86::Gp word = baked && (value.in_vec || var_vec) ? x86::Gp() : entry_value(s, value);
    auto word_of = [&] {
        if (!word.isValid()) word = entry_value(s, value);
        return word;
    };
    asmjit::Label slow = cc.newLabel();
    asmjit::Label written = cc.newLabel();
    KnownRecord* known = nullptr;
    std::optional<Proven> unproven;
    if (inline_fields(s, pc)) {
        // A scalar over a scalar field of a struct and an array each held
        // once: the VM's store in place, the struct's depth as it was.
        x86::Gp place;
        if ((known = record_of(s, pc, key, key_reg, slow))) {
            if (!known->unshared) {
                cc.cmp(x86::dword_ptr(known->array, list_layout().refs), 1);
                cc.jne(slow);
                unshare_record(s, ins.a, key_reg, *known, slow);
            }
            // So again after the helper's write, which copies what is shared.
            known->unshared = true;
            // Whichever way an earlier write of the run went, it forgot the depth.
            if (!known->depth_forgotten) cc.mov(x86::word_ptr(known->array, list_layout().nesting), asmjit::imm(0));
            known->depth_forgotten = true;
            if (baked) {
                int tag = static_cast<int>(tag_of(value.kind));
                bool added = false;
                bool same_tag = proven_tag(*known, *baked) == tag;
                x86::Mem at = known_field(s, *known, *baked, -1, slow, &added);
                if (same_tag)
                    store_value_bits(s, at, value, word_of);
                else
                    store_value_at(s, at, value, word_of);
                note_written(s, *known, *baked, tag);
                if (added) unproven = baked;
            } else {
                place = site_field(s, known->record, field_site(s, pc + 1), slow);
            }
        } else {
            word_of();
            x86::Gp record = cc.newInt64("record");
            place = remembered_field(s, ins, key_reg, field_site(s, pc + 1), true, record, slow);
        }
        if (place.isValid()) store_word_over_scalar(s, place, value.kind, word_of(), slow, written);
    }
    // The helper's write is the seldom path, apart from the straight line.
    bool in_line = inline_fields(s, pc);
    asmjit::BaseNode* resume = in_line ? jit_enter_cold(s) : nullptr;
    cc.bind(slow);
    x86::Gp done = cc.newInt64();
    auto call = in_line ? &call_cold_helper : &call_helper;
    call(s, reinterpret_cast<const void*>(&jit_element_field_set_packed),
         {s.ctx, asmjit::imm(slot_and_kind(ins.a, value.kind)), key_reg,
          asmjit::imm(reinterpret_cast<uint64_t>(field_name(s, s.chunk.instructions[pc + 1]))), word_of(),
          asmjit::imm(reinterpret_cast<uint64_t>(field_site(s, pc + 1)))},
         &done);
    check_exit_code(s, exit);
    if (known) {
        refind_written(s, ins.a, key_reg, *known, unproven);
    } else {
        // The helper may have copied the array or the record.
        for (KnownRecord& other : s.known_records)
            if (other.slot == ins.a) cc.xor_(other.record.r32(), other.record.r32());
    }
    if (in_line) {
        cc.jmp(written);
        jit_leave_cold(s, resume);
    }
    cc.bind(written);
    s.fused = 4;
}

}  // namespace

bool for_next_step(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc >= 2 && pc < code.size() && code[pc].op == O::ForNext && code[pc - 2].op == O::LoadLocal &&
           code[pc - 1].op == O::LoadLocal && code[pc - 2].a != code[pc - 1].a;
}

bool for_next_fusable(const TranslationState& s, size_t pc) {
    if (!inline_arrays(s) || !fusable_run(s, pc, 2) || !for_next_step(s.chunk, pc + 2)) return false;
    auto position = s.var_of_slot.find(s.chunk.instructions[pc + 1].a);
    return position != s.var_of_slot.end() && s.vars[static_cast<size_t>(position->second)].kind == EntryKind::Int &&
           !s.var_of_slot.count(s.chunk.instructions[pc].a);
}

// The VM's step: a position past the items ends the loop, an item of the
// compiled kind is pushed; a generator is stepped by its helper; any other
// iterable, a negative position or an item of another kind leaves before
// the step, for the VM to take it.
void translate_for_next(TranslationState& s, size_t pc) {
    auto& cc = s.cc;
    const auto& code = s.chunk.instructions;
    uint32_t slot = code[pc].a;
    size_t step = pc + 2;
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp position = s.vars[static_cast<size_t>(s.var_of_slot.at(code[pc + 1].a))].reg;
    EntryKind kind = site_kind(s, step, first_element(s, slot));
    x86::Gp array = cc.newInt64("array");
    asmjit::Label other = cc.newLabel();
    guard_array_slot(s, slot, array, exit, other);
    cc.test(position, position);
    cc.js(exit);
    const ListLayout& layout = list_layout();
    x86::Gp begin = cc.newInt64("items");
    x86::Gp count = cc.newInt64("count");
    cc.mov(begin, x86::qword_ptr(array, layout.items));
    cc.mov(count, x86::qword_ptr(array, layout.items + 8));
    cc.sub(count, begin);
    cc.shr(count, 4);
    asmjit::Label more = cc.newLabel();
    cc.cmp(position, count);
    cc.jb(more);
    jump_to(s, step, code[step].target(), false);
    cc.bind(more);
    StackEntry out = new_entry(s, kind);
    x86::Gp element = cc.newInt64("element");
    cc.mov(element, position);
    cc.shl(element, 4);
    cc.add(element, begin);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(tag_of(kind))));
    cc.jne(slow);
    cc.mov(out.reg, x86::qword_ptr(element, 8));
    cc.jmp(done);
    // The helper notes the item's kind for the next compilation, then exits.
    cc.bind(slow);
    call_cold_helper(s, reinterpret_cast<const void*>(&jit_index_get_slot_kind),
                     {s.ctx, asmjit::imm(slot), position, asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, step))),
                      asmjit::imm(static_cast<int64_t>(kind))},
                     &out.reg);
    check_exit_code(s, exit);
    cc.jmp(done);
    cc.bind(other);
    emit_generator_step(s, pc, out, done, exit);
    cc.bind(done);
    s.stack.push_back(out);
    s.fused = 2;
}

bool slot_field_fusable(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!fusable_run(s, pc, 1) || code[pc + 1].op != O::FieldGet || !field_name(s, code[pc + 1])) return false;
    return inline_fields(s, pc) && !s.var_of_slot.count(code[pc].a);
}

// The field's word when the slot holds a struct of the shape the site
// remembers and the field holds the compiled kind; the helper answers any
// other struct by the VM's rules (and notes the kind), else the code
// leaves before the load.
void translate_slot_field(TranslationState& s, size_t pc) {
    auto& cc = s.cc;
    uint32_t slot = s.chunk.instructions[pc].a;
    const StrRef* name = field_name(s, s.chunk.instructions[pc + 1]);
    asmjit::Label exit = side_exit(s, pc);
    const Value* sample = slot_sample(s, slot);
    const Value* field =
        sample && sample->is(ValueTag::Struct) ? record_field(sample->payload<RecordObject>().fields, *name) : nullptr;
    EntryKind kind = site_kind(s, pc + 1, field);
    StackEntry out = new_entry(s, kind);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    KnownSlotRecord found = jit_slot_record(s, slot, exit);
    x86::Gp value = site_field_in(s, found.record, found.fields, field_site(s, pc + 1), slow);
    cc.cmp(x86::byte_ptr(value), asmjit::imm(static_cast<int>(tag_of(kind))));
    cc.jne(slow);
    cc.mov(out.reg, x86::qword_ptr(value, 8));
    cc.jmp(done);
    cc.bind(slow);
    call_cold_helper(s, reinterpret_cast<const void*>(&jit_slot_field_get),
                     {s.ctx, asmjit::imm(slot), asmjit::imm(reinterpret_cast<uint64_t>(name)),
                      asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc + 1))), asmjit::imm(static_cast<int64_t>(kind)),
                      asmjit::imm(reinterpret_cast<uint64_t>(field_site(s, pc + 1)))},
                     &out.reg);
    check_exit_code(s, exit);
    if (out.in_vec) cc.movq(out.vec, out.reg);
    cc.bind(done);
    s.stack.push_back(out);
    s.fused = 1;
}

namespace {

// `c[k]` and `c[k] = v` keyed by a slot's borrowed Value: one helper reads
// or writes as the VM does (every check before the write's change); a
// refusal leaves before the access, with the key's Value on the stack.
bool keyed_by_value(TranslationState& s, size_t pc, const Instruction& ins) {
    bool writes = ins.op == O::IndexSetInPlace;
    if (writes && (s.stack.size() < 2 || !scalar_kind(s.stack[s.stack.size() - 2].kind))) return false;
    asmjit::Label exit = side_exit(s, pc);
    x86::Gp key = slot_entry_address(s, s.stack.back(), exit);
    s.stack.pop_back();
    if (!writes) {
        EntryKind kind = site_kind(s, pc, element_sample(s, ins.a));
        StackEntry out = new_entry(s, kind);
        call_helper(s, reinterpret_cast<const void*>(&jit_index_get_slot_keyed),
                    {s.ctx, asmjit::imm(ins.a), key, asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))),
                     asmjit::imm(static_cast<int64_t>(kind))},
                    &out.reg);
        check_exit_code(s, exit);
        s.stack.push_back(out);
        return true;
    }
    StackEntry value = s.stack.back();
    s.stack.pop_back();
    call_helper(s, reinterpret_cast<const void*>(&jit_index_set_slot_keyed),
                {s.ctx, asmjit::imm(ins.a), key, entry_value(s, value), asmjit::imm(static_cast<int64_t>(value.kind))},
                nullptr);
    check_exit_code(s, exit);
    StackEntry null = new_entry(s, EntryKind::Null);
    s.cc.xor_(null.reg.r32(), null.reg.r32());
    s.stack.push_back(null);
    return true;
}

}  // namespace

Status<std::string> translate_index(TranslationState& s, size_t pc, const Instruction& ins) {
    if (direct_value_element(s, pc, ins)) return Unit{};
    if (s.mode == UnitMode::Direct) return fail(std::string("the direct entry indexes nothing"));
    if (s.mode == UnitMode::Leaf) {
        exit_here(s, pc);
        return Unit{};
    }
    size_t need = ins.op == O::IndexGetInPlace ? 1 : 2;
    if (s.stack.size() < need) return fail(std::string("Stack underflow"));
    const StackEntry key = s.stack.back();
    bool frozen = ins.op == O::IndexSetInPlace && ins.a < s.chunk.local_binding_kinds.size() &&
                  s.chunk.local_binding_kinds[ins.a] != BindingKind::Mutable;
    if (key.kind == EntryKind::Slot && !frozen && keyed_by_value(s, pc, ins)) return Unit{};
    if (key.kind != EntryKind::Int || frozen) {
        exit_here(s, pc);
        return Unit{};
    }
    if (ins.op == O::IndexGetInPlace && translate_element_move(s, pc, ins)) return Unit{};
    if (ins.op == O::IndexGetInPlace && (character_test(s, pc) || character_entry_load(s, pc))) return Unit{};
    if (ins.op == O::IndexGetInPlace && s.mode != UnitMode::Script) {
        if (element_method_load(s, pc)) return Unit{};
        if (element_field_read(s, pc)) {
            fused_field_read(s, pc, ins);
            return Unit{};
        }
        if (nested_element_read(s, pc)) {
            fused_nested_read(s, pc, ins);
            return Unit{};
        }
        EntryKind value = s.stack.size() >= 2 ? s.stack[s.stack.size() - 2].kind : EntryKind::Null;
        if (scalar_kind(value) && element_field_write(s, pc) && mutable_slot_binding(s.chunk, ins.a)) {
            fused_field_write(s, pc, ins);
            return Unit{};
        }
        if (element_entry_load(s, pc)) return Unit{};
    }
    asmjit::Label exit = side_exit(s, pc);
    auto& cc = s.cc;
    if (ins.op == O::IndexGetInPlace) {
        s.stack.pop_back();
        const Value* sample = element_sample(s, ins.a);
        if (!sample && float_compound_at(s, pc)) guess_site_kind(s, pc, kWordFloat);
        if (int64_t filled = sample ? -1 : constant_fill_kind(s, ins.a); filled >= 0) guess_site_kind(s, pc, filled);
        EntryKind kind = site_kind(s, pc, sample);
        StackEntry out = new_entry(s, kind);
        x86::Gp key_reg = entry_value(s, key);
        asmjit::Label slow = cc.newLabel();
        asmjit::Label done = cc.newLabel();
        s.known_arrays.kept_at.push_back(pc);
        // Behind the path in line for an array the slot was seen to hold,
        // the helper's call is the seldom one.
        auto call = &call_helper;
        if (const KnownArray* known = array_words(s, ins.a, pc)) {
            x86::Gp element = known_element(s, *known, key_reg, slow);
            cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(tag_of(kind))));
            cc.jne(slow);
            cc.mov(out.reg, x86::qword_ptr(element, 8));
            cc.jmp(done);
            call = &call_cold_helper;
        } else if (inline_arrays(s) && may_hold_array(s, ins.a)) {
            asmjit::Label not_array = cc.newLabel();
            inline_array_get(s, ins, key_reg, kind, out.reg, slow, not_array);
            cc.jmp(done);
            cc.bind(not_array);
            if (holds_array(s, ins.a)) call = &call_cold_helper;
        }
        if (kind == EntryKind::Int && inline_dense(s) && !holds_array(s, ins.a)) {
            inline_get(s, ins, key_reg, out.reg, slow);
            cc.jmp(done);
        }
        cc.bind(slow);
        call_index_helper(s, call, reinterpret_cast<const void*>(&jit_index_get_slot_kind),
                          {s.ctx, asmjit::imm(ins.a), key_reg, asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))),
                           asmjit::imm(static_cast<int64_t>(kind))},
                          &out.reg);
        check_exit_code(s, exit);
        cc.bind(done);
        s.stack.push_back(out);
        return Unit{};
    }
    const StackEntry value = s.stack[s.stack.size() - 2];
    if (value.kind == EntryKind::Callee) {
        s.exits.pop_back();
        exit_here(s, pc);
        return Unit{};
    }
    s.stack.resize(s.stack.size() - 2);
    x86::Gp key_reg = entry_value(s, key);
    x86::Gp value_reg = entry_value(s, value);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    s.known_arrays.kept_at.push_back(pc);
    auto call = &call_helper;
    const KnownArray* known = value.kind != EntryKind::Null ? array_words(s, ins.a, pc) : nullptr;
    if (known) {
        x86::Gp element = known_element(s, *known, key_reg, slow);
        cc.cmp(x86::dword_ptr(known->array, list_layout().refs), 1);
        cc.jne(slow);
        store_word_over_scalar(s, element, value.kind, value_reg, slow, done);
        call = &call_cold_helper;
    } else if (inline_arrays(s) && value.kind != EntryKind::Null && may_hold_array(s, ins.a)) {
        asmjit::Label not_array = cc.newLabel();
        inline_array_set(s, ins, key_reg, value_reg, value.kind, slow, not_array, done);
        cc.bind(not_array);
        if (holds_array(s, ins.a)) call = &call_cold_helper;
    }
    // A Bool or Null changes the dictionary's kind: the helper's business.
    if (value.kind == EntryKind::Int && inline_dense(s) && !holds_array(s, ins.a)) {
        inline_set(s, ins, key_reg, value_reg, slow, done);
        cc.jmp(done);
    }
    cc.bind(slow);
    call_index_helper(s, call, reinterpret_cast<const void*>(&jit_index_set_slot),
                      {s.ctx, asmjit::imm(ins.a), key_reg, value_reg, asmjit::imm(static_cast<int64_t>(value.kind))},
                      nullptr);
    check_exit_code(s, exit);
    if (known) refind_array_words(s, *known);
    cc.bind(done);
    StackEntry null = new_entry(s, EntryKind::Null);
    cc.xor_(null.reg.r32(), null.reg.r32());
    s.stack.push_back(null);
    return Unit{};
}

}  // namespace zorv

namespace zorv {

bool jit_inline_records(const TranslationState& s) {
    return s.field_sites && record_layout().usable && list_layout().usable;
}

asmjit::x86::Gp jit_remembered_field(TranslationState& s, asmjit::x86::Gp record, JitFieldSite* site,
                                     asmjit::Label slow) {
    return site_field(s, record, site, slow);
}

KnownSlotRecord jit_slot_record(TranslationState& s, uint32_t slot, asmjit::Label exit) {
    // The run's earlier read of this slot found the record: both paths out
    // of that read went on with it.
    if (const KnownSlotRecord* known = jit_known_slot_record(s, slot)) return *known;
    auto& cc = s.cc;
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(exit);
    x86::Gp record = jit_struct_in_slot(s, slot, exit);
    x86::Gp fields = jit_record_fields(s, record);
    jit_remember_slot_record(s, slot, record, fields);
    return KnownSlotRecord{slot, record, fields};
}

asmjit::x86::Gp jit_remembered_field_in(TranslationState& s, asmjit::x86::Gp record, asmjit::x86::Gp fields,
                                        JitFieldSite* site, asmjit::Label slow) {
    return site_field_in(s, record, fields, site, slow);
}

void jit_remembered_type(TranslationState& s, asmjit::x86::Gp record, JitFieldSite* site, asmjit::Label slow) {
    auto& cc = s.cc;
    const RecordLayout& layout = record_layout();
    site_field(s, record, site, slow);
    x86::Gp where = cc.newInt64("site");
    cc.mov(where, asmjit::imm(reinterpret_cast<uint64_t>(site)));
    x86::Gp type = cc.newInt64("type");
    cc.movzx(type.r32(), x86::word_ptr(record, layout.type_id));
    cc.cmp(type.r16(), x86::word_ptr(where, layout.site_type_id));
    cc.jne(slow);
}

void jit_guard_record_keys(TranslationState& s, x86::Gp record, uint16_t type_id, const std::vector<StrRef>& keys,
                           asmjit::Label slow) {
    auto& cc = s.cc;
    const RecordLayout& layout = record_layout();
    cc.cmp(x86::word_ptr(record, layout.type_id), asmjit::imm(type_id));
    cc.jne(slow);
    x86::Gp begin = cc.newInt64("fields");
    x86::Gp size = cc.newInt64("size");
    cc.mov(begin, x86::qword_ptr(record, layout.entries));
    cc.mov(size, x86::qword_ptr(record, layout.entries + 8));
    cc.sub(size, begin);
    cc.cmp(size, asmjit::imm(static_cast<int64_t>(keys.size() * 32)));
    cc.jne(slow);
    x86::Gp key = cc.newInt64("key");
    for (size_t i = 0; i < keys.size(); ++i) {
        cc.mov(key, asmjit::imm(reinterpret_cast<uint64_t>(keys[i].get())));
        cc.cmp(x86::qword_ptr(begin, static_cast<int32_t>(i * 32) + layout.key), key);
        cc.jne(slow);
    }
}

int32_t jit_object_refs_offset() { return list_layout().refs; }

int32_t jit_list_nesting_offset() { return list_layout().nesting; }

int32_t jit_array_items_offset() { return list_layout().items; }

std::optional<JitRecordOffsets> jit_record_offsets() {
    const RecordLayout& layout = record_layout();
    if (!layout.usable || !layout.nesting_usable) return std::nullopt;
    return JitRecordOffsets{layout.entries, layout.nesting, layout.value};
}

ValueTag jit_word_tag(EntryKind kind) { return tag_of(kind); }

void jit_store_word_over_scalar(TranslationState& s, asmjit::x86::Gp place, EntryKind kind, asmjit::x86::Gp word,
                                asmjit::Label slow, asmjit::Label done) {
    store_word_over_scalar(s, place, kind, word, slow, done);
}

bool jit_inline_arrays(const TranslationState& s) { return inline_arrays(s); }

asmjit::x86::Gp jit_site_field(TranslationState& s, asmjit::x86::Gp record, JitFieldSite* site, asmjit::Label slow) {
    return site_field(s, record, site, slow);
}

asmjit::x86::Gp jit_record_fields(TranslationState& s, asmjit::x86::Gp record) {
    x86::Gp fields = s.cc.newInt64("fields");
    s.cc.mov(fields, x86::qword_ptr(record, record_layout().entries));
    return fields;
}

asmjit::x86::Gp jit_site_field_in(TranslationState& s, asmjit::x86::Gp record, asmjit::x86::Gp fields,
                                  JitFieldSite* site, asmjit::Label slow) {
    return site_field_in(s, record, fields, site, slow);
}

int jit_tag_of(EntryKind kind) { return static_cast<int>(tag_of(kind)); }

asmjit::x86::Gp jit_array_element(TranslationState& s, asmjit::x86::Gp place, asmjit::x86::Gp key, bool unshared,
                                  asmjit::Label slow) {
    auto& cc = s.cc;
    cc.cmp(x86::byte_ptr(place), asmjit::imm(static_cast<int>(ValueTag::Array)));
    cc.jne(slow);
    x86::Gp object = cc.newInt64("array");
    cc.mov(object, x86::qword_ptr(place, 8));
    if (unshared) {
        cc.cmp(x86::dword_ptr(object, list_layout().refs), 1);
        cc.jne(slow);
    }
    return array_element(s, object, key, slow);
}

}  // namespace zorv

namespace zorv {

bool jit_array_len_in_place(TranslationState& s, uint32_t slot, asmjit::x86::Gp out, asmjit::Label slow,
                            asmjit::Label done) {
    if (!inline_arrays(s) || !may_hold_array(s, slot)) return false;
    auto& cc = s.cc;
    const ListLayout& layout = list_layout();
    x86::Gp array = cc.newInt64("array");
    guard_array_slot(s, slot, array, slow, slow);
    x86::Gp begin = cc.newInt64("items");
    cc.mov(begin, x86::qword_ptr(array, layout.items));
    cc.mov(out, x86::qword_ptr(array, layout.items + 8));
    cc.sub(out, begin);
    cc.shr(out, 4);
    cc.jmp(done);
    return true;
}

bool jit_array_layout_usable() { return list_layout().usable; }

void jit_array_length_at(TranslationState& s, asmjit::x86::Gp place, asmjit::x86::Gp out, asmjit::Label slow) {
    auto& cc = s.cc;
    cc.cmp(x86::byte_ptr(place), asmjit::imm(static_cast<int>(ValueTag::Array)));
    cc.jne(slow);
    x86::Gp array = cc.newInt64("array");
    cc.mov(array, x86::qword_ptr(place, 8));
    x86::Gp begin = cc.newInt64("items");
    cc.mov(begin, x86::qword_ptr(array, list_layout().items));
    cc.mov(out, x86::qword_ptr(array, list_layout().items + 8));
    cc.sub(out, begin);
    cc.shr(out, 4);
}

namespace {

// The item (its tag, a clear flag and its bits) written at the end of the
// array in the frame slot when the array is held once and has room, then
// a jump to `done`; anything else jumps to `slow` with nothing written.
void push_at_end(TranslationState& s, uint32_t slot, const asmjit::Operand& tag, x86::Gp bits, asmjit::Label slow,
                 asmjit::Label done) {
    const ListLayout& layout = list_layout();
    auto& cc = s.cc;
    x86::Gp array = cc.newInt64("array");
    guard_array_slot(s, slot, array, slow, slow);
    cc.cmp(x86::dword_ptr(array, layout.refs), 1);
    cc.jne(slow);
    x86::Gp end = cc.newInt64("end");
    cc.mov(end, x86::qword_ptr(array, layout.items + 8));
    cc.cmp(end, x86::qword_ptr(array, layout.items + 16));
    cc.jae(slow);
    if (tag.isImm())
        cc.mov(x86::byte_ptr(end), tag.as<asmjit::Imm>());
    else
        cc.mov(x86::byte_ptr(end), tag.as<x86::Gp>().r8());
    cc.mov(x86::byte_ptr(end, 1), asmjit::imm(0));
    cc.mov(x86::qword_ptr(end, 8), bits);
    cc.add(end, asmjit::imm(static_cast<int>(sizeof(Value))));
    cc.mov(x86::qword_ptr(array, layout.items + 8), end);
    // As the VM's change of the items does: the recorded depth is forgotten.
    cc.mov(x86::word_ptr(array, layout.nesting), asmjit::imm(0));
    cc.jmp(done);
}

}  // namespace

bool jit_push_in_place(TranslationState& s, uint32_t slot, EntryKind kind, asmjit::x86::Gp word, asmjit::Label slow,
                       asmjit::Label done) {
    if (!inline_arrays(s) || !list_layout().grows || !scalar_kind(kind) || !may_hold_array(s, slot)) return false;
    push_at_end(s, slot, asmjit::imm(static_cast<int>(tag_of(kind))), word, slow, done);
    return true;
}

bool jit_push_slot_in_place(TranslationState& s, uint32_t slot, uint32_t from, asmjit::Label slow, asmjit::Label done) {
    if (!inline_arrays(s) || !list_layout().grows || !may_hold_array(s, slot)) return false;
    auto& cc = s.cc;
    // The item a scalar Value, which owns nothing to share: its tag and bits.
    x86::Mem place = frame_slot_place(s, from, slow);
    place.setSize(1);
    x86::Gp tag = cc.newInt64("tag");
    cc.movzx(tag.r32(), place);
    x86::Gp mask = cc.newInt64("scalars");
    cc.mov(mask.r32(), asmjit::imm(scalar_tags()));
    cc.bt(mask.r32(), tag.r32());
    cc.jnc(slow);
    x86::Gp bits = cc.newInt64("bits");
    x86::Mem word = place.cloneAdjusted(8);
    word.setSize(8);
    cc.mov(bits, word);
    push_at_end(s, slot, tag, bits, slow, done);
    return true;
}

}  // namespace zorv
