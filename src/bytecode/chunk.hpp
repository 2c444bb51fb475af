#pragma once
// The compiled form of a function: the chunk of instructions with its
// constant pool, try regions and capture sources. Plain data: a compiler
// builds one, function values copy it, the VM reads it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "box.hpp"
#include "interpreter/environment.hpp"
#include "interpreter/value.hpp"
#include "parser/ast.hpp"
#include "type_checker/static_type.hpp"

namespace zorv {

class DebugWriter;

// The 97 instruction kinds; the order is fixed (the JIT scan and the
// optimizer refer to kinds by position).
enum class Opcode : uint8_t {
    LoadConst, LoadVar, LoadCapture, StoreCapture, LoadLocal, LoadGlobal, StoreVar, StoreLocal,
    DefineLocal, StoreGlobal, DefineGlobal, EnsureMutableGlobalForMutation, Pop, Dup, Add, AddInPlace,
    AppendConstStringInPlace, AppendConstCharInPlace, AppendConstCharUntilLocalInPlace,
    SumIntMapUntilLocalInPlace, FillIntMapWithDoubleUntilLocalInPlace, Sub, Mul, Div, Mod, Negate,
    Equal, NotEqual, LessThan, GreaterThan, LessEqual, GreaterEqual, Not, And, Or, Jump, JumpIfFalse,
    ForNext, JumpIfTrue, JumpBack, Call, Return, ReturnNone, MakeClosure, MakeArray,
    MakeArrayFromMarker, PushArrayMarker, MakeDict, MakeDictFromMarker, MakeDictWithKeys, IndexGet,
    IndexSet, FieldGet, FieldSet, IndexGetInPlace, IndexSetInPlace, SpreadArray, SpreadArgs,
    SpreadDict, MatchPattern, MatchCasePattern, BeginCase, EndCase, MakeOk, MakeErr, MakeSome,
    MakeNone, TryUnwrap, MakeStruct, PushScope, PopScope, MakeIterator, IteratorNext,
    IteratorHasNext, Yield, ResumeGenerator, MakeGenerator, SpawnDetached, Await, MakePromise,
    MarkAsync, BeginTry, EndTry, Throw, BeginCatch, EndCatch, CallNative, CaptureUpvalue,
    LoadUpvalue, StoreUpvalue, CloseUpvalues, MakeChannel, ChannelSend, ChannelRecv, DebugStack,
    DebugPrint, Nop,
};
inline constexpr size_t kOpcodeCount = 97;

// The operands a kind carries, in order: U an unsigned number, T a text
// (owned or shared, both immutable here), K a binding kind, C a character,
// L the shared key list of MakeDictWithKeys, F MakeStruct's field names.
enum class OperandShape : uint8_t { None, U, UUU, UUUU, UUUC, UC, UK, UT, T, TK, TU, L, TF };

inline constexpr OperandShape kOpcodeShapes[kOpcodeCount] = {
    OperandShape::U,  // LoadConst
    OperandShape::T,  // LoadVar
    OperandShape::U,  // LoadCapture
    OperandShape::U,  // StoreCapture
    OperandShape::U,  // LoadLocal
    OperandShape::T,  // LoadGlobal
    OperandShape::T,  // StoreVar
    OperandShape::U,  // StoreLocal
    OperandShape::U,  // DefineLocal
    OperandShape::T,  // StoreGlobal
    OperandShape::TK,  // DefineGlobal
    OperandShape::T,  // EnsureMutableGlobalForMutation
    OperandShape::None,  // Pop
    OperandShape::None,  // Dup
    OperandShape::None,  // Add
    OperandShape::U,  // AddInPlace
    OperandShape::UT,  // AppendConstStringInPlace
    OperandShape::UC,  // AppendConstCharInPlace
    OperandShape::UUUC,  // AppendConstCharUntilLocalInPlace
    OperandShape::UUUU,  // SumIntMapUntilLocalInPlace
    OperandShape::UUU,  // FillIntMapWithDoubleUntilLocalInPlace
    OperandShape::None,  // Sub
    OperandShape::None,  // Mul
    OperandShape::None,  // Div
    OperandShape::None,  // Mod
    OperandShape::None,  // Negate
    OperandShape::None,  // Equal
    OperandShape::None,  // NotEqual
    OperandShape::None,  // LessThan
    OperandShape::None,  // GreaterThan
    OperandShape::None,  // LessEqual
    OperandShape::None,  // GreaterEqual
    OperandShape::None,  // Not
    OperandShape::None,  // And
    OperandShape::None,  // Or
    OperandShape::U,  // Jump
    OperandShape::U,  // JumpIfFalse
    OperandShape::U,  // ForNext
    OperandShape::U,  // JumpIfTrue
    OperandShape::U,  // JumpBack
    OperandShape::U,  // Call
    OperandShape::None,  // Return
    OperandShape::None,  // ReturnNone
    OperandShape::U,  // MakeClosure
    OperandShape::U,  // MakeArray
    OperandShape::None,  // MakeArrayFromMarker
    OperandShape::None,  // PushArrayMarker
    OperandShape::U,  // MakeDict
    OperandShape::None,  // MakeDictFromMarker
    OperandShape::L,  // MakeDictWithKeys
    OperandShape::None,  // IndexGet
    OperandShape::None,  // IndexSet
    OperandShape::T,  // FieldGet
    OperandShape::T,  // FieldSet
    OperandShape::U,  // IndexGetInPlace
    OperandShape::U,  // IndexSetInPlace
    OperandShape::None,  // SpreadArray
    OperandShape::None,  // SpreadArgs
    OperandShape::None,  // SpreadDict
    OperandShape::UK,  // MatchPattern
    OperandShape::T,  // MatchCasePattern
    OperandShape::None,  // BeginCase
    OperandShape::None,  // EndCase
    OperandShape::None,  // MakeOk
    OperandShape::None,  // MakeErr
    OperandShape::None,  // MakeSome
    OperandShape::None,  // MakeNone
    OperandShape::None,  // TryUnwrap
    OperandShape::TF,  // MakeStruct
    OperandShape::None,  // PushScope
    OperandShape::None,  // PopScope
    OperandShape::None,  // MakeIterator
    OperandShape::None,  // IteratorNext
    OperandShape::None,  // IteratorHasNext
    OperandShape::None,  // Yield
    OperandShape::None,  // ResumeGenerator
    OperandShape::None,  // MakeGenerator
    OperandShape::None,  // SpawnDetached
    OperandShape::None,  // Await
    OperandShape::None,  // MakePromise
    OperandShape::None,  // MarkAsync
    OperandShape::U,  // BeginTry
    OperandShape::None,  // EndTry
    OperandShape::None,  // Throw
    OperandShape::T,  // BeginCatch
    OperandShape::None,  // EndCatch
    OperandShape::TU,  // CallNative
    OperandShape::T,  // CaptureUpvalue
    OperandShape::U,  // LoadUpvalue
    OperandShape::U,  // StoreUpvalue
    OperandShape::U,  // CloseUpvalues
    OperandShape::None,  // MakeChannel
    OperandShape::None,  // ChannelSend
    OperandShape::None,  // ChannelRecv
    OperandShape::None,  // DebugStack
    OperandShape::T,  // DebugPrint
    OperandShape::None,  // Nop
};

const char* opcode_name(Opcode op);
inline OperandShape opcode_shape(Opcode op) {
    auto i = static_cast<size_t>(op);
    return i < kOpcodeCount ? kOpcodeShapes[i] : OperandShape::None;
}

// Largest unsigned operand an instruction holds (operands are 32-bit to keep
// an instruction at 24 bytes in the VM's hot loop).
inline constexpr size_t kMaxOperand = UINT32_MAX;

// One instruction: the kind, a binding kind, up to four 32-bit numbers, or
// up to two references to immutable shared texts and text lists. Which
// members are live follows from the kind's shape.
class Instruction {
public:
    // A kind without operands, or one with unsigned operands only (the
    // missing ones are 0).
    explicit Instruction(Opcode op = Opcode::Nop) noexcept : op_(op) {}
    Instruction(Opcode op, size_t a) noexcept;
    Instruction(Opcode op, size_t a, size_t b, size_t c) noexcept;
    Instruction(Opcode op, size_t a, size_t b, size_t c, size_t d) noexcept;
    // A kind whose first operand is a text (T shapes).
    Instruction(Opcode op, StrRef text) noexcept;
    Instruction(Opcode op, std::string text);

    static Instruction define_global(std::string name, BindingKind kind);
    static Instruction match_pattern(size_t constant_index, BindingKind kind) noexcept;
    static Instruction call_native(std::string name, size_t arg_count);
    static Instruction append_const_string_in_place(size_t slot, StrRef text) noexcept;
    static Instruction append_const_char_in_place(size_t slot, char32_t c) noexcept;
    static Instruction append_const_char_until_local_in_place(size_t string_slot, size_t counter_slot,
                                                              size_t limit_slot, char32_t c) noexcept;
    static Instruction make_dict_with_keys(Ref<KeyListObject> keys) noexcept;
    static Instruction make_struct(std::string name, std::vector<std::string> fields);

    Instruction(const Instruction& other) noexcept;
    Instruction(Instruction&& other) noexcept;
    Instruction& operator=(const Instruction& other) noexcept;
    Instruction& operator=(Instruction&& other) noexcept;
    ~Instruction() { release_refs(); }

    Opcode op() const noexcept { return op_; }
    OperandShape shape() const noexcept { return opcode_shape(op_); }

    // The i-th unsigned operand (0 to 3) in operand order; for the text-led
    // CallNative, operand 0 is the argument count.
    size_t operand(size_t i) const noexcept { return i == 0 ? a_ : ops_.words[i - 1]; }
    void set_operand(size_t i, size_t v) noexcept;
    // Jump, JumpIfFalse, ForNext, JumpIfTrue, JumpBack and BeginTry keep their
    // target as operand 0.
    size_t target() const noexcept { return a_; }
    void set_target(size_t t) noexcept { set_operand(0, t); }

    BindingKind binding_kind() const noexcept { return kind_; }
    char32_t character() const noexcept;
    // The text of T, TK, TU, UT and TF shapes ("" when absent).
    const std::string& text() const noexcept;
    // The same text, shared (null for kinds without one).
    StrRef shared_text() const noexcept;
    // MakeDictWithKeys's keys, or MakeStruct's field names.
    const std::vector<StrRef>& names() const noexcept;
    Ref<KeyListObject> shared_names() const noexcept;

    bool operator==(const Instruction& other) const noexcept;

private:
    union Operands {
        Object* refs[2];
        uint32_t words[4];  // words[3] unused
    };
    // Which reference slots a shape uses.
    static int ref_count(OperandShape shape) noexcept {
        switch (shape) {
            case OperandShape::T: case OperandShape::TK: case OperandShape::TU: case OperandShape::UT:
            case OperandShape::L: return 1;
            case OperandShape::TF: return 2;
            default: return 0;
        }
    }
    // Copies and drops of number-only instructions never leave the header.
    void retain_refs() const noexcept {
        if (ref_count(shape()) != 0) retain_refs_slow();
    }
    void release_refs() noexcept {
        if (ref_count(shape()) != 0) release_refs_slow();
    }
    void retain_refs_slow() const noexcept;
    void release_refs_slow() noexcept;
    static uint32_t narrow(size_t v) noexcept;

    Opcode op_;
    BindingKind kind_ = BindingKind::Mutable;
    uint16_t unused_ = 0;
    uint32_t a_ = 0;
    Operands ops_{};
};
static_assert(sizeof(Instruction) == 24, "instructions stay three words");

struct ExceptionHandler {
    size_t try_start = 0;
    size_t try_end = 0;
    size_t catch_start = 0;
    std::string exception_var;
    bool operator==(const ExceptionHandler&) const = default;
};

// Where a closure's upvalue is taken from when the closure is made.
struct VariableSlot {
    enum class Kind : uint8_t { Local, Upvalue, Named, Environment };
    Kind kind = Kind::Local;
    size_t index = 0;                           // Local, Upvalue
    std::string name;                           // Named, Environment
    BindingKind binding = BindingKind::Mutable;  // Environment

    static VariableSlot local(size_t index) { return {Kind::Local, index, {}, BindingKind::Mutable}; }
    static VariableSlot upvalue(size_t index) { return {Kind::Upvalue, index, {}, BindingKind::Mutable}; }
    static VariableSlot named(std::string name) { return {Kind::Named, 0, std::move(name), BindingKind::Mutable}; }
    static VariableSlot environment(std::string name, BindingKind kind) {
        return {Kind::Environment, 0, std::move(name), kind};
    }
    bool operator==(const VariableSlot&) const = default;
};

struct BytecodeChunk;

// An entry of the constant pool. Floats compare numerically (0.0 equals
// -0.0, a NaN equals nothing); a Function compares its whole chunk.
struct Constant {
    enum class Kind : uint8_t { Int, Float, String, Bytes, Bool, None, Function, Pattern, Type, Array, Dict };
    using Payload = std::variant<int64_t, double, std::string, std::vector<uint8_t>, bool, std::monostate,
                                 Box<BytecodeChunk>, Pattern, Type, std::vector<Constant>,
                                 std::vector<std::pair<Constant, Constant>>>;
    Payload value;

    static Constant integer(int64_t v);
    static Constant floating(double v);
    static Constant string(std::string v);
    static Constant bytes(std::vector<uint8_t> v);
    static Constant boolean(bool v);
    static Constant none();
    static Constant function(BytecodeChunk chunk);
    static Constant pattern(Pattern p);
    static Constant type(Type t);
    static Constant array(std::vector<Constant> items);
    static Constant dict(std::vector<std::pair<Constant, Constant>> entries);

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The nested chunk of a Function constant, else null.
    const BytecodeChunk* chunk() const noexcept;

    // Out of line: the nested chunk type is incomplete here.
    explicit Constant(Payload v);
    Constant(const Constant&);
    Constant(Constant&&) noexcept;
    Constant& operator=(const Constant&);
    Constant& operator=(Constant&&) noexcept;
    ~Constant();
    bool operator==(const Constant&) const;
};

// Source position per instruction position: (line, column).
using SourceMap = std::unordered_map<size_t, std::pair<size_t, size_t>>;

struct BytecodeChunk {
    std::vector<Instruction> instructions;
    std::vector<Constant> constants;
    SourceMap source_map;
    std::optional<std::string> name;
    std::vector<std::string> params;
    std::vector<std::string> local_names;
    std::vector<BindingKind> local_binding_kinds;
    size_t local_count = 0;
    std::vector<ExceptionHandler> exception_handlers;
    std::vector<std::string> upvalues;
    std::optional<std::vector<VariableSlot>> capture_sources;
    std::optional<std::string> lexical_self;
    bool is_generator = false;
    bool is_async = false;

    // Field by field; copies share only the instructions' immutable texts.
    bool operator==(const BytecodeChunk& other) const;
};

const char* binding_kind_name(BindingKind kind);

void write_binding_kind_debug(DebugWriter& out, BindingKind kind);
void write_instruction_debug(DebugWriter& out, const Instruction& instruction);
void write_constant_debug(DebugWriter& out, const Constant& constant);
void write_handler_debug(DebugWriter& out, const ExceptionHandler& handler);
void write_slot_debug(DebugWriter& out, const VariableSlot& slot);
void write_chunk_debug(DebugWriter& out, const BytecodeChunk& chunk);

// Compact debug text of one instruction, as VM and JIT messages quote it.
std::string instruction_debug(const Instruction& instruction);
std::string constant_debug(const Constant& constant, bool pretty);
std::string chunk_debug(const BytecodeChunk& chunk, bool pretty);

}  // namespace zorv
