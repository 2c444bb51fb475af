// Compiled-code records: the instruction kinds and their operand shapes,
// reference handling of shared operands, equality, and the debug forms.
#include "bytecode/chunk.hpp"

#include <cassert>

#include "debug_form.hpp"

namespace zorv {

namespace {

using S = OperandShape;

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

const std::string kEmptyText;
const std::vector<StrRef> kNoNames;

bool has_text(OperandShape s) { return s == S::T || s == S::TK || s == S::TU || s == S::UT || s == S::TF; }

// Shared operands compare by content; one object is equal to itself unseen.
bool same_text(const Object* a, const Object* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return static_cast<const StrObject*>(a)->text == static_cast<const StrObject*>(b)->text;
}

bool same_names(const Object* a, const Object* b) {
    if (a == b) return true;
    const auto& x = a ? static_cast<const KeyListObject*>(a)->keys : kNoNames;
    const auto& y = b ? static_cast<const KeyListObject*>(b)->keys : kNoNames;
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (!same_text(x[i].get(), y[i].get())) return false;
    }
    return true;
}

Ref<KeyListObject> make_name_list(std::vector<std::string> names) {
    std::vector<StrRef> keys;
    keys.reserve(names.size());
    for (auto& n : names) keys.push_back(make_text(std::move(n)));
    return Ref<KeyListObject>::make(std::move(keys));
}

}  // namespace

const char* opcode_name(Opcode op) {
    auto i = static_cast<size_t>(op);
    return i < kOpcodeCount ? kOpcodeNames[i] : "Nop";
}

// ---- Instruction ------------------------------------------------------------

uint32_t Instruction::narrow(size_t v) noexcept {
    assert(v <= kMaxOperand && "instruction operand exceeds 32 bits");
    return static_cast<uint32_t>(v);
}

Instruction::Instruction(Opcode op, size_t a) noexcept : op_(op), a_(narrow(a)) {
    assert(ref_count(shape()) == 0);
}

// A kind with references never gets numbers in their place, so a misuse
// cannot turn into a bad pointer.
Instruction::Instruction(Opcode op, size_t a, size_t b, size_t c) noexcept : op_(op), a_(narrow(a)) {
    assert(ref_count(shape()) == 0);
    if (ref_count(shape()) != 0) return;
    ops_.words[0] = narrow(b);
    ops_.words[1] = narrow(c);
}

Instruction::Instruction(Opcode op, size_t a, size_t b, size_t c, size_t d) noexcept : Instruction(op, a, b, c) {
    if (ref_count(shape()) == 0) ops_.words[2] = narrow(d);
}

Instruction::Instruction(Opcode op, StrRef text) noexcept : op_(op) {
    assert(has_text(shape()) && shape() != S::TF);
    if (has_text(shape())) ops_.refs[0] = text.release();
}

Instruction::Instruction(Opcode op, std::string text) : Instruction(op, make_text(std::move(text))) {}

Instruction Instruction::define_global(std::string name, BindingKind kind) {
    Instruction i(Opcode::DefineGlobal, std::move(name));
    i.kind_ = kind;
    return i;
}

Instruction Instruction::match_pattern(size_t constant_index, BindingKind kind) noexcept {
    Instruction i(Opcode::MatchPattern, constant_index);
    i.kind_ = kind;
    return i;
}

Instruction Instruction::call_native(std::string name, size_t arg_count) {
    Instruction i(Opcode::CallNative, std::move(name));
    i.a_ = narrow(arg_count);
    return i;
}

Instruction Instruction::append_const_string_in_place(size_t slot, StrRef text) noexcept {
    Instruction i(Opcode::AppendConstStringInPlace, std::move(text));
    i.a_ = narrow(slot);
    return i;
}

Instruction Instruction::append_const_char_in_place(size_t slot, char32_t c) noexcept {
    return Instruction(Opcode::AppendConstCharInPlace, slot, static_cast<uint32_t>(c), 0);
}

Instruction Instruction::append_const_char_until_local_in_place(size_t string_slot, size_t counter_slot,
                                                                size_t limit_slot, char32_t c) noexcept {
    return Instruction(Opcode::AppendConstCharUntilLocalInPlace, string_slot, counter_slot, limit_slot,
                       static_cast<uint32_t>(c));
}

Instruction Instruction::make_dict_with_keys(Ref<KeyListObject> keys) noexcept {
    Instruction i;
    i.op_ = Opcode::MakeDictWithKeys;
    i.ops_.refs[0] = keys.release();
    return i;
}

Instruction Instruction::make_struct(std::string name, std::vector<std::string> fields) {
    Instruction i;
    i.op_ = Opcode::MakeStruct;
    i.ops_.refs[0] = make_text(std::move(name)).release();
    i.ops_.refs[1] = make_name_list(std::move(fields)).release();
    return i;
}

void Instruction::retain_refs_slow() const noexcept {
    int n = ref_count(shape());
    for (int i = 0; i < n; ++i) {
        if (ops_.refs[i]) retain_object(ops_.refs[i]);
    }
}

void Instruction::release_refs_slow() noexcept {
    int n = ref_count(shape());
    for (int i = 0; i < n; ++i) {
        if (ops_.refs[i]) release_object(ops_.refs[i]);
    }
}

// A copy shares the immutable texts and lists: one more reference each.
Instruction::Instruction(const Instruction& other) noexcept
    : op_(other.op_), kind_(other.kind_), a_(other.a_), ops_(other.ops_) {
    retain_refs();
}

Instruction::Instruction(Instruction&& other) noexcept
    : op_(other.op_), kind_(other.kind_), a_(other.a_), ops_(other.ops_) {
    other.op_ = Opcode::Nop;  // owns nothing now
}

Instruction& Instruction::operator=(const Instruction& other) noexcept {
    if (this != &other) {
        other.retain_refs();
        release_refs();
        op_ = other.op_;
        kind_ = other.kind_;
        a_ = other.a_;
        ops_ = other.ops_;
    }
    return *this;
}

Instruction& Instruction::operator=(Instruction&& other) noexcept {
    if (this != &other) {
        release_refs();
        op_ = other.op_;
        kind_ = other.kind_;
        a_ = other.a_;
        ops_ = other.ops_;
        other.op_ = Opcode::Nop;
    }
    return *this;
}

void Instruction::set_operand(size_t i, size_t v) noexcept {
    if (i == 0) {
        a_ = narrow(v);
    } else if (i <= 3 && ref_count(shape()) == 0) {
        ops_.words[i - 1] = narrow(v);
    }
}

char32_t Instruction::character() const noexcept {
    switch (shape()) {
        case S::UC: return static_cast<char32_t>(ops_.words[0]);
        case S::UUUC: return static_cast<char32_t>(ops_.words[2]);
        default: return 0;
    }
}

const std::string& Instruction::text() const noexcept {
    if (!has_text(shape()) || !ops_.refs[0]) return kEmptyText;
    return static_cast<const StrObject*>(ops_.refs[0])->text;
}

StrRef Instruction::shared_text() const noexcept {
    if (!has_text(shape()) || !ops_.refs[0]) return {};
    retain_object(ops_.refs[0]);
    return StrRef::adopt(static_cast<StrObject*>(ops_.refs[0]));
}

const std::vector<StrRef>& Instruction::names() const noexcept {
    Object* list = shape() == S::L ? ops_.refs[0] : shape() == S::TF ? ops_.refs[1] : nullptr;
    return list ? static_cast<const KeyListObject*>(list)->keys : kNoNames;
}

Ref<KeyListObject> Instruction::shared_names() const noexcept {
    Object* list = shape() == S::L ? ops_.refs[0] : shape() == S::TF ? ops_.refs[1] : nullptr;
    if (!list) return {};
    retain_object(list);
    return Ref<KeyListObject>::adopt(static_cast<KeyListObject*>(list));
}

bool Instruction::operator==(const Instruction& other) const noexcept {
    if (op_ != other.op_) return false;
    const uint32_t* x = ops_.words;
    const uint32_t* y = other.ops_.words;
    switch (shape()) {
        case S::None: return true;
        case S::U: return a_ == other.a_;
        case S::UUU: return a_ == other.a_ && x[0] == y[0] && x[1] == y[1];
        case S::UUUU:
        case S::UUUC: return a_ == other.a_ && x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
        case S::UC: return a_ == other.a_ && x[0] == y[0];
        case S::UK: return a_ == other.a_ && kind_ == other.kind_;
        case S::UT:
        case S::TU: return a_ == other.a_ && same_text(ops_.refs[0], other.ops_.refs[0]);
        case S::T: return same_text(ops_.refs[0], other.ops_.refs[0]);
        case S::TK: return kind_ == other.kind_ && same_text(ops_.refs[0], other.ops_.refs[0]);
        case S::L: return same_names(ops_.refs[0], other.ops_.refs[0]);
        case S::TF:
            return same_text(ops_.refs[0], other.ops_.refs[0]) && same_names(ops_.refs[1], other.ops_.refs[1]);
    }
    return false;
}

// ---- Constant ---------------------------------------------------------------

Constant::Constant(Payload v) : value(std::move(v)) {}
Constant::Constant(const Constant&) = default;
Constant::Constant(Constant&&) noexcept = default;
Constant& Constant::operator=(const Constant&) = default;
Constant& Constant::operator=(Constant&&) noexcept = default;
Constant::~Constant() = default;
bool Constant::operator==(const Constant& other) const { return value == other.value; }

Constant Constant::integer(int64_t v) { return Constant(Payload(std::in_place_index<0>, v)); }
Constant Constant::floating(double v) { return Constant(Payload(std::in_place_index<1>, v)); }
Constant Constant::string(std::string v) { return Constant(Payload(std::in_place_index<2>, std::move(v))); }
Constant Constant::bytes(std::vector<uint8_t> v) { return Constant(Payload(std::in_place_index<3>, std::move(v))); }
Constant Constant::boolean(bool v) { return Constant(Payload(std::in_place_index<4>, v)); }
Constant Constant::none() { return Constant(Payload(std::in_place_index<5>)); }
Constant Constant::function(BytecodeChunk chunk) {
    return Constant(Payload(std::in_place_index<6>, Box<BytecodeChunk>(std::move(chunk))));
}
Constant Constant::pattern(Pattern p) { return Constant(Payload(std::in_place_index<7>, std::move(p))); }
Constant Constant::type(Type t) { return Constant(Payload(std::in_place_index<8>, std::move(t))); }
Constant Constant::array(std::vector<Constant> items) {
    return Constant(Payload(std::in_place_index<9>, std::move(items)));
}
Constant Constant::dict(std::vector<std::pair<Constant, Constant>> entries) {
    return Constant(Payload(std::in_place_index<10>, std::move(entries)));
}

const BytecodeChunk* Constant::chunk() const noexcept {
    const auto* boxed = std::get_if<6>(&value);
    return boxed ? boxed->get() : nullptr;
}

// ---- BytecodeChunk ----------------------------------------------------------

// Cheap fields first, so unequal chunks are usually told apart before the
// instruction and constant lists are walked.
bool BytecodeChunk::operator==(const BytecodeChunk& other) const {
    return local_count == other.local_count && is_generator == other.is_generator &&
           is_async == other.is_async && instructions.size() == other.instructions.size() &&
           constants.size() == other.constants.size() && name == other.name &&
           lexical_self == other.lexical_self && params == other.params && local_names == other.local_names &&
           local_binding_kinds == other.local_binding_kinds && exception_handlers == other.exception_handlers &&
           upvalues == other.upvalues && capture_sources == other.capture_sources &&
           source_map == other.source_map && instructions == other.instructions && constants == other.constants;
}

// ---- debug forms ------------------------------------------------------------

const char* binding_kind_name(BindingKind kind) {
    switch (kind) {
        case BindingKind::Mutable: return "Mutable";
        case BindingKind::LetImmutable: return "LetImmutable";
        case BindingKind::Const: return "Const";
    }
    return "Mutable";
}

void write_binding_kind_debug(DebugWriter& out, BindingKind kind) { out.bare(binding_kind_name(kind)); }

namespace {

void write_names(DebugWriter& out, const std::vector<StrRef>& names) {
    out.open_list();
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
    out.raw(text);
}

}  // namespace

void write_instruction_debug(DebugWriter& out, const Instruction& ins) {
    const char* name = opcode_name(ins.op());
    OperandShape shape = ins.shape();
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
            for (size_t i = 0; i < 3; ++i) out.unsigned_integer(ins.operand(i));
            out.character(ins.character());
            break;
        case S::UC:
            out.unsigned_integer(ins.operand(0));
            out.character(ins.character());
            break;
        case S::UK:
            out.unsigned_integer(ins.operand(0));
            write_binding_kind_debug(out, ins.binding_kind());
            break;
        case S::UT:
            out.unsigned_integer(ins.operand(0));
            out.text(ins.text());
            break;
        case S::T: out.text(ins.text()); break;
        case S::TK:
            out.text(ins.text());
            write_binding_kind_debug(out, ins.binding_kind());
            break;
        case S::TU:
            out.text(ins.text());
            out.unsigned_integer(ins.operand(0));
            break;
        case S::L: write_names(out, ins.names()); break;
        case S::TF:
            out.text(ins.text());
            write_names(out, ins.names());
            break;
    }
    out.close_tuple();
}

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

void write_chunk_debug(DebugWriter& out, const BytecodeChunk& chunk) {
    out.open_struct("BytecodeChunk");
    out.field("instructions");
    out.open_list();
    for (const auto& ins : chunk.instructions) write_instruction_debug(out, ins);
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

std::string instruction_debug(const Instruction& instruction) {
    DebugWriter out(false);
    write_instruction_debug(out, instruction);
    return out.take();
}

std::string constant_debug(const Constant& constant, bool pretty) {
    DebugWriter out(pretty);
    write_constant_debug(out, constant);
    return out.take();
}

std::string chunk_debug(const BytecodeChunk& chunk, bool pretty) {
    DebugWriter out(pretty);
    write_chunk_debug(out, chunk);
    return out.take();
}

}  // namespace zorv
