// Compiled-code records: the instruction kinds and their operand shapes,
// reference handling of shared operands, equality, and the debug forms.
#include "bytecode/chunk.hpp"


#include <cassert>
#include <cmath>

#include "support/debug_form.hpp"

namespace zorv {

namespace {

using S = OperandShape;

// Indexed by the numeric value of the opcode, so the order here must follow the Opcode enum
// exactly: a new opcode needs its name at the same position. Too many names fail to compile, but
// too few leave null pointers at the end, and swapped ones only show up as wrong debug output.
constexpr const char* kOpcodeNames[kOpcodeCount] = {
    "LoadConst",
    "LoadVar",
    "LoadCapture",
    "StoreCapture",
    "LoadLocal",
    "LoadGlobal",
    "StoreVar",
    "StoreLocal",
    "DefineLocal",
    "StoreGlobal",
    "DefineGlobal",
    "EnsureMutableGlobalForMutation",
    "Pop",
    "Dup",
    "Add",
    "AddInPlace",
    "AppendConstStringInPlace",
    "AppendConstCharInPlace",
    "AppendConstCharUntilLocalInPlace",
    "SumIntMapUntilLocalInPlace",
    "FillIntMapWithDoubleUntilLocalInPlace",
    "Sub",
    "Mul",
    "Div",
    "Mod",
    "Negate",
    "Equal",
    "NotEqual",
    "LessThan",
    "GreaterThan",
    "LessEqual",
    "GreaterEqual",
    "Not",
    "And",
    "Or",
    "Jump",
    "JumpIfFalse",
    "ForNext",
    "JumpIfTrue",
    "JumpBack",
    "Call",
    "Return",
    "ReturnNone",
    "MakeClosure",
    "MakeArray",
    "MakeArrayFromMarker",
    "PushArrayMarker",
    "MakeDict",
    "MakeDictFromMarker",
    "MakeDictWithKeys",
    "IndexGet",
    "IndexSet",
    "FieldGet",
    "FieldSet",
    "IndexGetInPlace",
    "IndexSetInPlace",
    "SpreadArray",
    "SpreadArgs",
    "SpreadDict",
    "MatchPattern",
    "MatchCasePattern",
    "BeginCase",
    "EndCase",
    "MakeOk",
    "MakeErr",
    "MakeSome",
    "MakeNone",
    "TryUnwrap",
    "MakeStruct",
    "PushScope",
    "PopScope",
    "MakeIterator",
    "IteratorNext",
    "IteratorHasNext",
    "Yield",
    "ResumeGenerator",
    "MakeGenerator",
    "SpawnDetached",
    "Await",
    "MakePromise",
    "MarkAsync",
    "BeginTry",
    "EndTry",
    "Throw",
    "BeginCatch",
    "EndCatch",
    "CallNative",
    "CaptureUpvalue",
    "LoadUpvalue",
    "StoreUpvalue",
    "CloseUpvalues",
    "MakeChannel",
    "ChannelSend",
    "ChannelRecv",
    "DebugStack",
    "DebugPrint",
    "Nop",
};

// These two empty objects let text and list return a reference even when there is nothing to refer
// to. They have static storage, so such a reference does not dangle after the call.
const std::string kEmptyText;
const std::vector<StrRef> kNoNames;

// Shared operands compare by content; one object is equal to itself unseen.
bool same_text(const StrObject* a, const StrObject* b) {
    // This also makes two null pointers equal; a null and an object are unequal, even if the
    // object's text is empty.
    if (a == b) return true;
    if (!a || !b) return false;
    return a->text == b->text;
}

// Order counts: the lists match only when each position holds the same text.
bool same_names(const std::vector<StrRef>& x, const std::vector<StrRef>& y) {
    if (&x == &y) return true;
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (!same_text(x[i].get(), y[i].get())) return false;
    }
    return true;
}

// The opcodes patch_jump accepts. JumpBack and BeginTry also carry a target but are left out, so
// only set_jump_target can change theirs.
bool is_forward_jump(Opcode op) {
    return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::ForNext || op == Opcode::JumpIfTrue;
}

}  // namespace

const char* opcode_name(Opcode op) {
    // A value beyond the table is reported as "Nop" and does not read past the end of the array.
    auto i = static_cast<size_t>(op);
    return i < kOpcodeCount ? kOpcodeNames[i] : "Nop";
}

// ---- Instruction ------------------------------------------------------------

char32_t Instruction::character() const noexcept {
    // The character sits in the last operand word of its shape, the second word for UC and the
    // fourth for UUUC. Other shapes have none and give 0.
    switch (shape()) {
        case S::UC: return static_cast<char32_t>(b);
        case S::UUUC: return static_cast<char32_t>(d);
        default: return 0;
    }
}

// Tells whether one operand word is an index into the chunk's names and not a plain number. TF has
// both a text and a list, so it also passes shape_has_list.
bool shape_has_text(OperandShape s) noexcept {
    return s == S::T || s == S::TK || s == S::TU || s == S::UT || s == S::TF;
}

bool shape_has_list(OperandShape s) noexcept { return s == S::L || s == S::TF; }

// In the UT shape the number comes first and the name index second; the other text shapes begin
// with the name index. The answer 0 is also given for shapes without text, so shape_has_text must
// be asked first.
size_t text_word(OperandShape s) noexcept { return s == S::UT ? 1 : 0; }

// TF keeps its text index in word 0, which moves the list index to word 1. As with text_word, the
// answer means something only for shapes that have a list.
size_t list_word(OperandShape s) noexcept { return s == S::TF ? 1 : 0; }

// Compares instructions that may come from different chunks. A name index has meaning only within
// its own chunk, so those words are resolved and compared by content: "x" may be entry 3 in one
// chunk and entry 7 in the other. The remaining words must match as numbers, including those the
// shape does not use, so unused words need the same value on both sides.
bool same_instruction(const BytecodeChunk& x_chunk, const Instruction& x, const BytecodeChunk& y_chunk,
                      const Instruction& y) {
    if (x.op != y.op || x.kind != y.kind) return false;
    OperandShape s = x.shape();
    for (size_t w = 0; w < 4; ++w) {
        bool indexes_text = shape_has_text(s) && w == text_word(s);
        bool indexes_list = shape_has_list(s) && w == list_word(s);
        if (indexes_text) {
            if (!same_text(x_chunk.shared_text(x).get(), y_chunk.shared_text(y).get())) return false;
        } else if (indexes_list) {
            if (!same_names(x_chunk.list(x), y_chunk.list(y))) return false;
        } else if (x.operand(w) != y.operand(w)) {
            return false;
        }
    }
    return true;
}

// ---- Constant ---------------------------------------------------------------

Constant::Constant(Payload v) : value(std::move(v)) {}
Constant::Constant(const Constant&) = default;
Constant::Constant(Constant&&) noexcept = default;
Constant& Constant::operator=(const Constant&) = default;
Constant& Constant::operator=(Constant&&) noexcept = default;
Constant::~Constant() = default;
// Scalars are compared directly (pool lookups compare many); nested chunks
// by content, where one shared chunk equals itself unseen unless it holds a
// NaN, which the deep comparison then finds.
bool Constant::operator==(const Constant& other) const {
    // Values of different kinds are never equal, so the integer 1 and the float 1.0 keep separate
    // pool entries. Past this check both sides hold the same alternative.
    if (value.index() != other.value.index()) return false;
    switch (kind()) {
        case Kind::Int: return *std::get_if<0>(&value) == *std::get_if<0>(&other.value);
        // Plain floating-point equality: NaN differs from itself, so each NaN added to a pool gets
        // a new entry, while 0.0 equals -0.0.
        case Kind::Float: return *std::get_if<1>(&value) == *std::get_if<1>(&other.value);
        case Kind::String: return *std::get_if<2>(&value) == *std::get_if<2>(&other.value);
        case Kind::Bool: return *std::get_if<4>(&value) == *std::get_if<4>(&other.value);
        case Kind::None: return true;
        case Kind::Function: {
            const ChunkRef& x = *std::get_if<6>(&value);
            const ChunkRef& y = *std::get_if<6>(&other.value);
            // The contents are compared even when both references name one chunk, so that a NaN
            // among its constants makes it unequal to itself. A null reference equals nothing, not
            // even another null.
            return x && y && *x == *y;
        }
        // Bytes, patterns, types, arrays and dicts use the variant's own comparison, which comes
        // back to this operator for the constants nested in arrays and dicts.
        default: return value == other.value;
    }
}

// The factories pick the alternative by position, so no implicit conversion can choose another
// one. The same numbers appear in the comparison, the chunk accessors and the debug writer;
// reordering the alternatives of Payload means changing all of them together.
Constant Constant::integer(int64_t v) { return Constant(Payload(std::in_place_index<0>, v)); }
Constant Constant::floating(double v) { return Constant(Payload(std::in_place_index<1>, v)); }
Constant Constant::string(std::string v) { return Constant(Payload(std::in_place_index<2>, std::move(v))); }
Constant Constant::bytes(std::vector<uint8_t> v) { return Constant(Payload(std::in_place_index<3>, std::move(v))); }
Constant Constant::boolean(bool v) { return Constant(Payload(std::in_place_index<4>, v)); }
Constant Constant::none() { return Constant(Payload(std::in_place_index<5>)); }
// The chunk object itself is not const, so the optimizer may still rewrite
// it in place while the compiler's constant is its only owner.
Constant Constant::function(BytecodeChunk chunk) {
    return Constant(Payload(std::in_place_index<6>, ChunkRef(std::make_shared<BytecodeChunk>(std::move(chunk)))));
}
Constant Constant::pattern(Pattern p) { return Constant(Payload(std::in_place_index<7>, std::move(p))); }
Constant Constant::type(Type t) { return Constant(Payload(std::in_place_index<8>, std::move(t))); }
Constant Constant::array(std::vector<Constant> items) {
    return Constant(Payload(std::in_place_index<9>, std::move(items)));
}
Constant Constant::dict(std::vector<std::pair<Constant, Constant>> entries) {
    return Constant(Payload(std::in_place_index<10>, std::move(entries)));
}

// Returns a borrowed pointer, or null for any other kind of constant. It stays valid only while
// this constant or another reference keeps the chunk alive.
const BytecodeChunk* Constant::chunk() const noexcept {
    const auto* shared = std::get_if<6>(&value);
    return shared ? shared->get() : nullptr;
}

// Unlike chunk, this adds an owner, so the result may outlive the constant; it also raises the
// owner count that in-place rewriting depends on.
ChunkRef Constant::shared_chunk() const noexcept {
    const auto* shared = std::get_if<6>(&value);
    return shared ? *shared : nullptr;
}

// ---- BytecodeChunk ----------------------------------------------------------

// 0.0 and -0.0 compare equal but print differently: floats share a pool
// entry only when their signs agree too.
bool constants_pool_together(const Constant& a, const Constant& b) {
    if (!(a == b)) return false;
    if (a.kind() != Constant::Kind::Float) return true;
    return std::signbit(std::get<double>(a.value)) == std::signbit(std::get<double>(b.value));
}

// Reuses the first entry that pools with the constant, otherwise appends. Adding 1, 2 and 1 again
// returns 0, 1 and 0; adding 0.0 and then -0.0 makes two entries. Existing entries are never
// moved, so indexes already placed in instructions stay valid. The scan is linear in the size of
// the pool.
size_t BytecodeChunk::add_constant(Constant constant) {
    for (size_t i = 0; i < constants.size(); ++i) {
        if (constants_pool_together(constants[i], constant)) return i;
    }
    constants.push_back(std::move(constant));
    return constants.size() - 1;
}

// Points an emitted forward jump at the next instruction to be appended. A jump at 3 patched while
// the chunk holds 7 instructions gets target 7, so this must be called before the landing
// instruction is emitted. A bad position or another opcode returns false and changes nothing.
bool BytecodeChunk::patch_jump(size_t at) {
    if (at >= instructions.size() || !is_forward_jump(instructions[at].op)) return false;
    instructions[at].set_target(instructions.size());
    return true;
}

// Accepts the forward jumps as well as JumpBack and BeginTry. Only the position of the instruction
// is checked; the target is stored as given, so keeping it within the chunk is up to the caller.
bool BytecodeChunk::set_jump_target(size_t at, size_t target) {
    if (at >= instructions.size()) return false;
    Opcode op = instructions[at].op;
    if (!is_forward_jump(op) && op != Opcode::JumpBack && op != Opcode::BeginTry) return false;
    instructions[at].set_target(target);
    return true;
}

// Returns the index of an equal name if there is one, so repeated uses share a single text object.
// The search reads through each stored reference, so names must hold no null entry when this runs.
uint32_t BytecodeChunk::intern_name(std::string_view text) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i]->text == text) return static_cast<uint32_t>(i);
    }
    return add_name(make_text(std::string(text)));
}

// Appends without looking for an equal name, so the table can hold duplicates. That is one reason
// instructions are compared by text and not by index.
uint32_t BytecodeChunk::add_name(StrRef text) {
    names.push_back(std::move(text));
    return static_cast<uint32_t>(names.size() - 1);
}

// The texts are copied into new objects, so the views need to live only until the call returns.
// Lists are not interned: adding the same keys twice gives two indexes.
uint32_t BytecodeChunk::add_name_list(std::vector<std::string_view> texts) {
    std::vector<StrRef> keys;
    keys.reserve(texts.size());
    for (auto t : texts) keys.push_back(make_text(std::string(t)));
    name_lists.push_back(Ref<KeyListObject>::make(std::move(keys)));
    return static_cast<uint32_t>(name_lists.size() - 1);
}

Instruction BytecodeChunk::named(Opcode op, std::string_view text, size_t second) {
    return Instruction(op, intern_name(text), second);
}

Instruction BytecodeChunk::named_kind(Opcode op, std::string_view text, BindingKind kind) {
    return Instruction::with_kind(op, intern_name(text), kind);
}

// The slot goes into word 0 and the name index into word 1, the order text_word gives for the UT
// shape.
Instruction BytecodeChunk::append_const_string(size_t slot, std::string_view text) {
    return Instruction(Opcode::AppendConstStringInPlace, slot, intern_name(text));
}

Instruction BytecodeChunk::make_dict_with_keys(std::vector<std::string_view> keys) {
    return Instruction(Opcode::MakeDictWithKeys, add_name_list(std::move(keys)));
}

Instruction BytecodeChunk::make_struct(std::string_view type_name, std::vector<std::string_view> fields) {
    uint32_t name_index = intern_name(type_name);
    // The type name index comes first and the field list index second, matching text_word and
    // list_word for the TF shape.
    return Instruction(Opcode::MakeStruct, name_index, add_name_list(std::move(fields)));
}

// Read where the name lies: a shared reference would count up and down on
// every call of a builtin by name.
const std::string& BytecodeChunk::text(const Instruction& ins) const noexcept {
    // A shape without text, an index past the table and a null entry all end in the shared empty
    // text, so the caller cannot tell them from a name that is really empty. The reference points
    // into a text object held by this chunk and must not outlive it.
    OperandShape s = ins.shape();
    if (!shape_has_text(s)) return kEmptyText;
    size_t i = ins.operand(text_word(s));
    const StrObject* t = i < names.size() ? names[i].get() : nullptr;
    return t ? t->text : kEmptyText;
}

// The owning form of text, for callers that keep the name. Where text gives the empty string for a
// missing name, this gives a null reference.
StrRef BytecodeChunk::shared_text(const Instruction& ins) const noexcept {
    OperandShape s = ins.shape();
    if (!shape_has_text(s)) return {};
    size_t i = ins.operand(text_word(s));
    return i < names.size() ? names[i] : StrRef();
}

const std::vector<StrRef>& BytecodeChunk::list(const Instruction& ins) const noexcept {
    // The local reference is released on return, but the chunk's own entry in name_lists still
    // holds the list, so the returned reference stays valid as long as that entry does.
    Ref<KeyListObject> l = shared_list(ins);
    return l ? l->keys : kNoNames;
}

Ref<KeyListObject> BytecodeChunk::shared_list(const Instruction& ins) const noexcept {
    OperandShape s = ins.shape();
    if (!shape_has_list(s)) return {};
    size_t i = ins.operand(list_word(s));
    // An index past the table yields a null reference, which list turns into the empty list.
    return i < name_lists.size() ? name_lists[i] : Ref<KeyListObject>();
}

static bool same_instructions(const BytecodeChunk& x, const BytecodeChunk& y) {
    if (x.instructions.size() != y.instructions.size()) return false;
    // Becomes true only when both tables agree entry by entry. An index then means the same name
    // in both chunks, which is what allows the operand words to be compared directly.
    bool same_tables = x.names.size() == y.names.size() && x.name_lists.size() == y.name_lists.size();
    for (size_t i = 0; same_tables && i < x.names.size(); ++i) same_tables = same_text(x.names[i].get(), y.names[i].get());
    for (size_t i = 0; same_tables && i < x.name_lists.size(); ++i)
        same_tables = same_names(x.name_lists[i]->keys, y.name_lists[i]->keys);
    // Equal tables (every copy and every rebuild of the same code): words suffice.
    if (same_tables) return x.instructions == y.instructions;
    // The tables differ, yet the code may still be the same: with names a, b in one chunk and b, a
    // in the other, operand 0 here and operand 1 there both mean a. Each instruction is therefore
    // compared through its own chunk's tables.
    for (size_t i = 0; i < x.instructions.size(); ++i) {
        if (!same_instruction(x, x.instructions[i], y, y.instructions[i])) return false;
    }
    return true;
}

// Cheap fields first, so unequal chunks are usually told apart before the
// instruction and constant lists are walked.
bool BytecodeChunk::operator==(const BytecodeChunk& other) const {
    // The name tables are not compared as fields, so chunks that differ only in table order or in
    // unreferenced names are equal. Constants are compared position by position, because
    // instructions refer to them by plain index: the same constants in another order make the
    // chunks unequal. A field added to the chunk must be added here too, or a difference in it
    // goes unnoticed.
    return local_count == other.local_count && is_generator == other.is_generator &&
           is_async == other.is_async && instructions.size() == other.instructions.size() &&
           constants.size() == other.constants.size() && name == other.name &&
           lexical_self == other.lexical_self && params == other.params && local_names == other.local_names &&
           local_binding_kinds == other.local_binding_kinds && exception_handlers == other.exception_handlers &&
           upvalues == other.upvalues && capture_sources == other.capture_sources &&
           source_map == other.source_map && same_instructions(*this, other) && constants == other.constants;
}

// ---- debug forms ------------------------------------------------------------

const char* binding_kind_name(BindingKind kind) {
    switch (kind) {
        case BindingKind::Mutable: return "Mutable";
        case BindingKind::LetImmutable: return "LetImmutable";
        case BindingKind::Const: return "Const";
    }
    // Reached only by a value outside the three enumerators, which is then shown as Mutable.
    return "Mutable";
}

void write_binding_kind_debug(DebugWriter& out, BindingKind kind) { out.bare(binding_kind_name(kind)); }

namespace {

void write_names(DebugWriter& out, const std::vector<StrRef>& names) {
    out.open_list();
    // A null entry is written as empty text, so the list keeps its length and positions.
    for (const auto& n : names) out.text(n ? std::string_view(n->text) : std::string_view());
    out.close_list();
}

void write_texts(DebugWriter& out, const std::vector<std::string>& texts) {
    out.open_list();
    for (const auto& t : texts) out.text(t);
    out.close_list();
}

void write_optional_text(DebugWriter& out, const std::optional<std::string>& text) {
    if (!text) {
        out.none();
        return;
    }
    out.open_some();
    out.text(*text);
    out.close_some();
}

// Map braces hold "key: value" members with no name before them; the writer
// has no such group, so the map is composed here in the compact layout.
void write_source_map(DebugWriter& out, const SourceMap& map) {
    // Each pair is written by a separate compact writer, so the map stays on one line even when
    // the surrounding output is pretty. Entries follow the map's own iteration order, with a comma
    // before each one but the first.
    std::string text = "{";
    bool first = true;
    for (const auto& [position, pair] : map) {
        if (!first) text += ", ";
        first = false;
        DebugWriter entry(false);
        entry.open_pair();
        entry.unsigned_integer(pair.first);
        entry.unsigned_integer(pair.second);
        entry.close_pair();
        text += std::to_string(position);
        text += ": ";
        text += entry.str();
    }
    text += '}';
    // Inserted as finished text: passing it through text would treat the whole map as a string
    // value.
    out.raw(text);
}

}  // namespace

// Needs the chunk the instruction belongs to, since names and lists are stored in the instruction
// only as indexes. The operands appear in word order, with names in place of their indexes.
void write_instruction_debug(DebugWriter& out, const BytecodeChunk& chunk, const Instruction& ins) {
    const char* name = opcode_name(ins.op);
    OperandShape shape = ins.shape();
    // An instruction without operands is written as its bare name, with no tuple around it.
    if (shape == S::None) {
        out.bare(name);
        return;
    }
    out.open_tuple(name);
    switch (shape) {
        case S::None: break;
        case S::U: out.unsigned_integer(ins.operand(0)); break;
        case S::UUU:
        case S::UUUU:
            for (size_t i = 0; i < (shape == S::UUU ? 3u : 4u); ++i) out.unsigned_integer(ins.operand(i));
            break;
        case S::UUUC:
            // The loop stops after three words because the fourth holds the character, which is
            // written as a character and not as a number.
            for (size_t i = 0; i < 3; ++i) out.unsigned_integer(ins.operand(i));
            out.character(ins.character());
            break;
        case S::UC:
            out.unsigned_integer(ins.operand(0));
            out.character(ins.character());
            break;
        case S::UK:
            out.unsigned_integer(ins.operand(0));
            // The binding kind has a field of its own in the instruction and takes up no operand
            // word.
            write_binding_kind_debug(out, ins.kind);
            break;
        case S::UT:
            out.unsigned_integer(ins.operand(0));
            out.text(chunk.text(ins));
            break;
        case S::T: out.text(chunk.text(ins)); break;
        case S::TK:
            out.text(chunk.text(ins));
            write_binding_kind_debug(out, ins.kind);
            break;
        case S::TU:
            out.text(chunk.text(ins));
            out.unsigned_integer(ins.operand(1));
            break;
        case S::L: write_names(out, chunk.list(ins)); break;
        // Word 0 supplies the text and word 1 the list, each looked up through the chunk.
        case S::TF:
            out.text(chunk.text(ins));
            write_names(out, chunk.list(ins));
            break;
    }
    out.close_tuple();
}

// Each case opens a tuple and leaves the closing to the shared call at the end; None returns early
// because it opens nothing. Functions, arrays and dicts recurse, so the depth of the calls follows
// the nesting of the constant.
void write_constant_debug(DebugWriter& out, const Constant& c) {
    switch (c.kind()) {
        case Constant::Kind::None: out.bare("None"); return;
        case Constant::Kind::Int: out.open_tuple("Int"); out.integer(std::get<0>(c.value)); break;
        case Constant::Kind::Float: out.open_tuple("Float"); out.floating(std::get<1>(c.value)); break;
        case Constant::Kind::String: out.open_tuple("String"); out.text(std::get<2>(c.value)); break;
        case Constant::Kind::Bytes:
            out.open_tuple("Bytes");
            out.open_list();
            for (uint8_t b : std::get<3>(c.value)) out.unsigned_integer(b);
            out.close_list();
            break;
        case Constant::Kind::Bool: out.open_tuple("Bool"); out.flag(std::get<4>(c.value)); break;
        // The chunk is dereferenced unchecked, so a Function constant must hold one;
        // Constant::function always creates it.
        case Constant::Kind::Function: out.open_tuple("Function"); write_chunk_debug(out, *c.chunk()); break;
        case Constant::Kind::Pattern: out.open_tuple("Pattern"); write_pattern_debug(out, std::get<7>(c.value)); break;
        case Constant::Kind::Type: out.open_tuple("Type"); write_type_debug(out, std::get<8>(c.value)); break;
        case Constant::Kind::Array:
            out.open_tuple("Array");
            out.open_list();
            for (const auto& item : std::get<9>(c.value)) write_constant_debug(out, item);
            out.close_list();
            break;
        case Constant::Kind::Dict:
            out.open_tuple("Dict");
            out.open_list();
            // Entries are written as a list of pairs in their stored order, without sorting or
            // merging equal keys.
            for (const auto& [k, v] : std::get<10>(c.value)) {
                out.open_pair();
                write_constant_debug(out, k);
                write_constant_debug(out, v);
                out.close_pair();
            }
            out.close_list();
            break;
    }
    out.close_tuple();
}

// Each field call announces a name and must be followed by exactly one value; the other struct
// writers rely on the same alternation.
void write_handler_debug(DebugWriter& out, const ExceptionHandler& h) {
    out.open_struct("ExceptionHandler");
    out.field("try_start");
    out.unsigned_integer(h.try_start);
    out.field("try_end");
    out.unsigned_integer(h.try_end);
    out.field("catch_start");
    out.unsigned_integer(h.catch_start);
    out.field("exception_var");
    out.text(h.exception_var);
    out.close_struct();
}

// The kind decides which members mean something: Local and Upvalue show the index, Named shows the
// name, and Environment adds its binding kind. The members left out are not printed even if they
// are set.
void write_slot_debug(DebugWriter& out, const VariableSlot& slot) {
    switch (slot.kind) {
        case VariableSlot::Kind::Local: out.open_tuple("Local"); out.unsigned_integer(slot.index); break;
        case VariableSlot::Kind::Upvalue: out.open_tuple("Upvalue"); out.unsigned_integer(slot.index); break;
        case VariableSlot::Kind::Named: out.open_tuple("Named"); out.text(slot.name); break;
        case VariableSlot::Kind::Environment:
            out.open_tuple("Environment");
            out.text(slot.name);
            write_binding_kind_debug(out, slot.binding);
            break;
    }
    out.close_tuple();
}

// Writes the members in a fixed order that readers of the debug text see directly. The two name
// tables have no field of their own; their entries show up only where an instruction uses them.
// Function constants lead back here through write_constant_debug, so nested chunks appear in full
// inside their parent.
void write_chunk_debug(DebugWriter& out, const BytecodeChunk& chunk) {
    out.open_struct("BytecodeChunk");
    out.field("instructions");
    out.open_list();
    for (const auto& ins : chunk.instructions) write_instruction_debug(out, chunk, ins);
    out.close_list();
    out.field("constants");
    out.open_list();
    for (const auto& c : chunk.constants) write_constant_debug(out, c);
    out.close_list();
    out.field("source_map");
    write_source_map(out, chunk.source_map);
    out.field("name");
    write_optional_text(out, chunk.name);
    out.field("params");
    write_texts(out, chunk.params);
    out.field("local_names");
    write_texts(out, chunk.local_names);
    out.field("local_binding_kinds");
    out.open_list();
    for (BindingKind k : chunk.local_binding_kinds) write_binding_kind_debug(out, k);
    out.close_list();
    out.field("local_count");
    out.unsigned_integer(chunk.local_count);
    out.field("exception_handlers");
    out.open_list();
    for (const auto& h : chunk.exception_handlers) write_handler_debug(out, h);
    out.close_list();
    out.field("upvalues");
    write_texts(out, chunk.upvalues);
    out.field("capture_sources");
    // A chunk without capture sources is told apart from one with an empty list: the first is
    // written as none, the second as some around an empty list.
    if (!chunk.capture_sources) {
        out.none();
    } else {
        out.open_some();
        out.open_list();
        for (const auto& s : *chunk.capture_sources) write_slot_debug(out, s);
        out.close_list();
        out.close_some();
    }
    out.field("lexical_self");
    write_optional_text(out, chunk.lexical_self);
    out.field("is_generator");
    out.flag(chunk.is_generator);
    out.field("is_async");
    out.flag(chunk.is_async);
    out.close_struct();
}

// Uses the compact layout in every case, unlike the two functions below, which leave the choice to
// the caller.
std::string instruction_debug(const BytecodeChunk& chunk, const Instruction& instruction) {
    DebugWriter out(false);
    write_instruction_debug(out, chunk, instruction);
    return out.take();
}

std::string constant_debug(const Constant& constant, bool pretty) {
    DebugWriter out(pretty);
    write_constant_debug(out, constant);
    return out.take();
}

// Nested chunks go through the same writer and so share the chosen layout; only the source map
// stays compact.
std::string chunk_debug(const BytecodeChunk& chunk, bool pretty) {
    DebugWriter out(pretty);
    write_chunk_debug(out, chunk);
    return out.take();
}

}  // namespace zorv
