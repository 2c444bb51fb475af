#pragma once
// The compiled form of a function: the chunk of instructions with its
// constant pool, try regions and capture sources. Plain data: a compiler
// builds one, then it is shared read-only by function values and the VM.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <type_traits>
#include <variant>
#include <memory>
#include <vector>

#include "support/box.hpp"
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

// The native name of a tag construction (`Shape::Circle(r)`): CallNative
// with the arguments and then the tag's name, answered by the VM itself.
inline constexpr std::string_view kMakeTaggedNative = "__vm_make_tagged";
// The value a struct's name is bound to: CallNative with the name, the list
// of field names and a name and value per method, answered by the VM itself.
inline constexpr std::string_view kMakeStructDefNative = "__vm_make_struct_def";
// A call `Head.member(args)` of the dotted builtin "Head.member": CallNative
// with that name as a string and the arguments, answered by the VM itself.
// While nothing binds Head it calls the builtin and pushes its result and
// true; else it pushes Head's value, the arguments, Head's value again and
// false, for the method call that the code after it makes.
inline constexpr std::string_view kDottedCallNative = "__vm_dotted_call";
// The parts of `let [a, b, ...rest] = v` inside a function, whose names
// bind into slots: CallNative with the value and a position, answered by
// the VM itself. The item is the element there, or null past the end or
// of a value that is not an array; the rest is the array of the elements
// from there on, empty for a shorter or another value.
inline constexpr std::string_view kPatternItemNative = "__vm_pattern_item";
inline constexpr std::string_view kPatternRestNative = "__vm_pattern_rest";
// `a?.name`: CallNative with the object and the name, answered by the VM
// itself; never an error of its own.
inline constexpr std::string_view kOptionalFieldNative = "__vm_optional_field";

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
// instructions small in the VM's hot loop).
inline constexpr size_t kMaxOperand = UINT32_MAX;

// One instruction: the kind, a binding kind and up to four 32-bit words
// holding the operands in operand order. A text operand is the index of a
// name in the chunk's `names`, a list operand the index of a list in its
// `name_lists`, a character its code point. Plain and trivially copyable, so
// copying code never touches reference counts.
// BeginCatch's second word when the handler's variable is a local slot: the
// caught Error is left on the stack for the DefineLocal after it.
inline constexpr uint32_t kCatchIntoStack = 1;
// The second word of StoreLocal, StoreVar and StoreGlobal when they write
// back a container changed in place (`a[i] = v`, `p.f = v`): a binding that
// refuses it reports a mutation, not a reassignment.
inline constexpr uint32_t kStoreAfterMutation = 1;

struct Instruction {
    Opcode op = Opcode::Nop;
    BindingKind kind = BindingKind::Mutable;
    uint32_t a = 0, b = 0, c = 0, d = 0;

    constexpr Instruction() = default;
    constexpr explicit Instruction(Opcode o, size_t a0 = 0, size_t b0 = 0, size_t c0 = 0, size_t d0 = 0) noexcept
        : op(o), a(narrow(a0)), b(narrow(b0)), c(narrow(c0)), d(narrow(d0)) {}
    static constexpr Instruction with_kind(Opcode o, size_t a0, BindingKind k) noexcept {
        Instruction i(o, a0);
        i.kind = k;
        return i;
    }

    OperandShape shape() const noexcept { return opcode_shape(op); }
    // The i-th word (0 to 3) in operand order.
    size_t operand(size_t i) const noexcept { return i == 0 ? a : i == 1 ? b : i == 2 ? c : d; }
    // Jump kinds and BeginTry keep their target as the first operand.
    size_t target() const noexcept { return a; }
    void set_target(size_t t) noexcept { a = narrow(t); }
    // The character of AppendConstCharInPlace and AppendConstCharUntilLocalInPlace.
    char32_t character() const noexcept;

    // Word-wise: operands that index names compare by index, so this is
    // equality within one chunk (chunk equality resolves the names).
    bool operator==(const Instruction&) const = default;

private:
    static constexpr uint32_t narrow(size_t v) noexcept { return static_cast<uint32_t>(v); }
};
static_assert(sizeof(Instruction) <= 24, "instructions stay small");
static_assert(std::is_trivially_copyable_v<Instruction>);

// Where an instruction keeps its text and list operands (word positions).
bool shape_has_text(OperandShape shape) noexcept;
bool shape_has_list(OperandShape shape) noexcept;
size_t text_word(OperandShape shape) noexcept;
size_t list_word(OperandShape shape) noexcept;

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
// A finished chunk is immutable and shared by every function value, frame
// and virtual machine that runs it.
using ChunkRef = std::shared_ptr<const BytecodeChunk>;

// An entry of the constant pool. Floats compare numerically (0.0 equals
// -0.0, a NaN equals nothing); a Function compares its whole chunk.
struct Constant {
    enum class Kind : uint8_t { Int, Float, String, Bytes, Bool, None, Function, Pattern, Type, Array, Dict };
    using Payload = std::variant<int64_t, double, std::string, std::vector<uint8_t>, bool, std::monostate,
                                 ChunkRef, Pattern, Type, std::vector<Constant>,
                                 std::vector<std::pair<Constant, Constant>>>;
    Payload value;

    static Constant integer(int64_t v);
    static Constant floating(double v);
    static Constant string(std::string v);
    static Constant bytes(std::vector<uint8_t> v);
    static Constant boolean(bool v);
    static Constant none();
    // Function constants are the only owners of their chunk until copied,
    // which lets the optimizer rewrite a chunk where it is.
    static Constant function(BytecodeChunk chunk);
    static Constant pattern(Pattern p);
    static Constant type(Type t);
    static Constant array(std::vector<Constant> items);
    static Constant dict(std::vector<std::pair<Constant, Constant>> entries);

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The nested chunk of a Function constant, else null.
    const BytecodeChunk* chunk() const noexcept;
    ChunkRef shared_chunk() const noexcept;

    explicit Constant(Payload v);
    Constant(const Constant&);
    Constant(Constant&&) noexcept;
    Constant& operator=(const Constant&);
    Constant& operator=(Constant&&) noexcept;
    ~Constant();
    bool operator==(const Constant&) const;
};

// Whether two constants may share one pool entry: equal, and for floats
// of the same sign.
bool constants_pool_together(const Constant& a, const Constant& b);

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
    // The texts and text lists the instructions refer to by index. Shared
    // immutable objects, so the VM can bind or key by them without copying.
    std::vector<StrRef> names;
    std::vector<Ref<KeyListObject>> name_lists;

    // Appends an instruction; answers its index.
    size_t emit(const Instruction& instruction) {
        instructions.push_back(instruction);
        return instructions.size() - 1;
    }
    // The index of the first equal constant, appending when there is none.
    size_t add_constant(Constant constant);
    // Points a forward jump at the next instruction to be appended; false
    // when `at` is no Jump, JumpIfFalse, ForNext or JumpIfTrue.
    bool patch_jump(size_t at);
    // Sets the target of a jump kind or BeginTry; false for other kinds.
    bool set_jump_target(size_t at, size_t target);

    // The index of a name, added when new (a linear scan: callers that emit
    // many names keep their own index).
    uint32_t intern_name(std::string_view text);
    uint32_t add_name(StrRef text);
    uint32_t add_name_list(std::vector<std::string_view> texts);

    // Operand builders for hand-made chunks and tests.
    Instruction named(Opcode op, std::string_view text, size_t second = 0);
    Instruction named_kind(Opcode op, std::string_view text, BindingKind kind);
    Instruction append_const_string(size_t slot, std::string_view text);
    Instruction make_dict_with_keys(std::vector<std::string_view> keys);
    Instruction make_struct(std::string_view type_name, std::vector<std::string_view> fields);

    // The text operand of an instruction ("" for kinds without one).
    const std::string& text(const Instruction& instruction) const noexcept;
    StrRef shared_text(const Instruction& instruction) const noexcept;
    // The list operand of MakeDictWithKeys or MakeStruct (empty otherwise).
    const std::vector<StrRef>& list(const Instruction& instruction) const noexcept;
    Ref<KeyListObject> shared_list(const Instruction& instruction) const noexcept;

    // Field by field, instruction texts by content.
    bool operator==(const BytecodeChunk& other) const;
};

// Instruction equality across chunks: kind, words and resolved texts.
bool same_instruction(const BytecodeChunk& a_chunk, const Instruction& a, const BytecodeChunk& b_chunk,
                      const Instruction& b);

const char* binding_kind_name(BindingKind kind);

void write_binding_kind_debug(DebugWriter& out, BindingKind kind);
void write_instruction_debug(DebugWriter& out, const BytecodeChunk& chunk, const Instruction& instruction);
void write_constant_debug(DebugWriter& out, const Constant& constant);
void write_handler_debug(DebugWriter& out, const ExceptionHandler& handler);
void write_slot_debug(DebugWriter& out, const VariableSlot& slot);
void write_chunk_debug(DebugWriter& out, const BytecodeChunk& chunk);

// Compact debug text of one instruction, as VM and JIT messages quote it.
std::string instruction_debug(const BytecodeChunk& chunk, const Instruction& instruction);
std::string constant_debug(const Constant& constant, bool pretty);
std::string chunk_debug(const BytecodeChunk& chunk, bool pretty);

}  // namespace zorv
