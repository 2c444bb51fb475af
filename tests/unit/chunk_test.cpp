/*
 * Pins the chunk model from building to running values: the debug text, the pooling of constants,
 * equality, copying and the function values that wrap a chunk. Instructions store text operands as
 * references into the name table of the chunk that made them, so they are built through that chunk
 * and printed or compared with it at hand. Equality therefore works on the text and not on the
 * stored number, and a copied chunk has to stay usable after its source is gone. The constant
 * tests keep one rule throughout: values of different kinds stay apart, and NaN matches nothing.
 * One sample chunk with a nested function and a try region serves several of the tests.
 */
#include "bytecode/chunk.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "bytecode/compiled_function.hpp"
#include "bytecode/constant_index.hpp"
#include "support/debug_form.hpp"

namespace zorv {
namespace {

// A script chunk that makes a closure over a nested function and guards a
// call with a try region.
BytecodeChunk sample_chunk() {
    BytecodeChunk inner;
    inner.name = "add";
    inner.params = {"a"};
    inner.local_names = {"a"};
    // Runs parallel to local_names, one kind for each local. The parameter is itself a local, so a
    // takes slot 0, and that is the slot LoadLocal reads.
    inner.local_binding_kinds = {BindingKind::Mutable};
    inner.local_count = 1;
    inner.instructions = {Instruction(Opcode::LoadLocal, 0), Instruction(Opcode::Return)};
    // An empty list is not the same as an unset one: this prints as Some([]) while the outer chunk
    // prints None, and equality tells them apart too.
    inner.capture_sources = std::vector<VariableSlot>{};

    BytecodeChunk outer;
    // The function must be constant 0, because MakeClosure(0) below refers to it by position.
    outer.constants = {Constant::function(std::move(inner)), Constant::integer(2)};
    outer.instructions = {
        Instruction(Opcode::BeginTry, 4),
        Instruction(Opcode::MakeClosure, 0),
        outer.named_kind(Opcode::DefineGlobal, "add", BindingKind::Const),
        Instruction(Opcode::EndTry),
        outer.named(Opcode::BeginCatch, "e"),
    };
    // The positions match the instruction list: BeginTry is at 0, EndTry at 3 and BeginCatch at 4.
    // The target of BeginTry is the same 4, so moving an instruction means updating both.
    outer.exception_handlers = {ExceptionHandler{0, 3, 4, "e"}};
    return outer;
}

TEST(ChunkDebug, CompactFormOfChunkWithNestedFunctionAndHandler) {
    // Names appear as text although the instructions hold table references, and the nested
    // function is written out in full inside the constant list.
    EXPECT_EQ(chunk_debug(sample_chunk(), false),
              "BytecodeChunk { instructions: [BeginTry(4), MakeClosure(0), DefineGlobal(\"add\", Const), EndTry, "
              "BeginCatch(\"e\")], constants: [Function(BytecodeChunk { instructions: [LoadLocal(0), Return], "
              "constants: [], source_map: {}, name: Some(\"add\"), params: [\"a\"], local_names: [\"a\"], "
              "local_binding_kinds: [Mutable], local_count: 1, exception_handlers: [], upvalues: [], "
              "capture_sources: Some([]), lexical_self: None, is_generator: false, is_async: false }), Int(2)], "
              "source_map: {}, name: None, params: [], local_names: [], local_binding_kinds: [], local_count: 0, "
              "exception_handlers: [ExceptionHandler { try_start: 0, try_end: 3, catch_start: 4, "
              "exception_var: \"e\" }], upvalues: [], capture_sources: None, lexical_self: None, "
              "is_generator: false, is_async: false }");
}

// The hash index answers exactly what the linear pool scan answers.
TEST(ChunkBuilding, ConstantIndexAgreesWithThePoolScan) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    // Differs from the sample in its name alone, which is enough to make it a separate constant.
    BytecodeChunk renamed = sample_chunk();
    renamed.name = "other";
    // Chosen to catch a hash that disagrees with equality: integer 0 and float 0.0 must stay
    // apart, 0.0 and -0.0 are equal though their bits differ, and each NaN needs a new entry
    // because it never equals an earlier one.
    const Constant inputs[] = {
        Constant::integer(0),         Constant::floating(0.0),   Constant::integer(0),
        Constant::floating(-0.0),     Constant::floating(nan),   Constant::floating(nan),
        Constant::string("a"),        Constant::string("a"),     Constant::boolean(false),
        Constant::none(),             Constant::none(),          Constant::function(sample_chunk()),
        Constant::function(renamed),  Constant::function(sample_chunk()),
    };
    BytecodeChunk scanned;
    BytecodeChunk indexed;
    indexed.constants.push_back(Constant::string("a"));  // an entry made before the index
    scanned.constants.push_back(Constant::string("a"));
    ConstantIndex index;
    // Past the scanned size too: the hashed lookups must agree as well.
    for (int round = 0; round < 3; ++round) {
        // Both pools receive the same sequence, so equal return values mean that the index picked
        // the same position as the scan, whether it found an entry or added one.
        for (const Constant& c : inputs) EXPECT_EQ(index.add(indexed, c), scanned.add_constant(c));
        indexed.constants.push_back(Constant::integer(100 + round));  // pool grows outside the index
        scanned.constants.push_back(Constant::integer(100 + round));
        // The next round starts with an empty index over a pool that is already filled, so it has
        // to find entries it did not add itself, including the integer pushed directly.
        index = ConstantIndex();
    }
    EXPECT_EQ(indexed.constants.size(), scanned.constants.size());
}

TEST(ChunkDebug, PrettyFormIndentsEveryGroup) {
    BytecodeChunk chunk;
    chunk.name = "f";
    chunk.instructions = {Instruction(Opcode::Pop), chunk.named(Opcode::CallNative, "len", 1)};
    // Printing shows positions as stored and does not check them against the list: catch_start is
    // 2, one past the two instructions here.
    chunk.exception_handlers = {ExceptionHandler{0, 1, 2, "err"}};
    chunk.capture_sources = std::vector<VariableSlot>{VariableSlot::environment("x", BindingKind::Mutable)};
    chunk.source_map[1] = {3, 7};
    // In the pretty form each element of a filled list goes on its own line with a trailing comma,
    // while empty lists and the source map stay on one line.
    EXPECT_EQ(chunk_debug(chunk, true),
              "BytecodeChunk {\n"
              "    instructions: [\n"
              "        Pop,\n"
              "        CallNative(\n"
              "            \"len\",\n"
              "            1,\n"
              "        ),\n"
              "    ],\n"
              "    constants: [],\n"
              "    source_map: {1: (3, 7)},\n"
              "    name: Some(\n"
              "        \"f\",\n"
              "    ),\n"
              "    params: [],\n"
              "    local_names: [],\n"
              "    local_binding_kinds: [],\n"
              "    local_count: 0,\n"
              "    exception_handlers: [\n"
              "        ExceptionHandler {\n"
              "            try_start: 0,\n"
              "            try_end: 1,\n"
              "            catch_start: 2,\n"
              "            exception_var: \"err\",\n"
              "        },\n"
              "    ],\n"
              "    upvalues: [],\n"
              "    capture_sources: Some(\n"
              "        [\n"
              "            Environment(\n"
              "                \"x\",\n"
              "                Mutable,\n"
              "            ),\n"
              "        ],\n"
              "    ),\n"
              "    lexical_self: None,\n"
              "    is_generator: false,\n"
              "    is_async: false,\n"
              "}");
}

TEST(ChunkDebug, InstructionFormsOfEveryOperandShape) {
    // All the instructions below are made by this one chunk, and it must also be the one passed to
    // instruction_debug; another chunk's table would give other names for the same references.
    BytecodeChunk c;
    struct Case {
        Instruction ins;
        const char* text;
    };
    // Covers plain numbers, names, names with a binding kind, characters and lists of keys.
    // Quoting follows the delimiter: a single quote is escaped in a character, a double quote in a
    // string, and a newline is written as an escape in both the name and the output.
    const Case cases[] = {
        {Instruction(Opcode::Pop), "Pop"},
        {Instruction(Opcode::Nop), "Nop"},
        {Instruction(Opcode::LoadConst, 3), "LoadConst(3)"},
        {c.named(Opcode::LoadVar, "x\n"), "LoadVar(\"x\\n\")"},
        {c.named_kind(Opcode::DefineGlobal, "total", BindingKind::LetImmutable),
         "DefineGlobal(\"total\", LetImmutable)"},
        {Instruction::with_kind(Opcode::MatchPattern, 2, BindingKind::Const), "MatchPattern(2, Const)"},
        {c.append_const_string(1, "ab"), "AppendConstStringInPlace(1, \"ab\")"},
        {Instruction(Opcode::AppendConstCharInPlace, 3, U'x'), "AppendConstCharInPlace(3, 'x')"},
        {Instruction(Opcode::AppendConstCharInPlace, 0, U'\''), "AppendConstCharInPlace(0, '\\'')"},
        {Instruction(Opcode::AppendConstCharUntilLocalInPlace, 0, 1, 2, U'\\'),
         "AppendConstCharUntilLocalInPlace(0, 1, 2, '\\\\')"},
        {Instruction(Opcode::SumIntMapUntilLocalInPlace, 4, 5, 6, 7), "SumIntMapUntilLocalInPlace(4, 5, 6, 7)"},
        {Instruction(Opcode::FillIntMapWithDoubleUntilLocalInPlace, 1, 2, 3),
         "FillIntMapWithDoubleUntilLocalInPlace(1, 2, 3)"},
        {c.make_dict_with_keys({"a", "b\"c"}), "MakeDictWithKeys([\"a\", \"b\\\"c\"])"},
        {c.make_dict_with_keys({}), "MakeDictWithKeys([])"},
        {c.make_struct("Point", {"x", "y"}), "MakeStruct(\"Point\", [\"x\", \"y\"])"},
        {c.named(Opcode::CallNative, "print", 2), "CallNative(\"print\", 2)"},
    };
    for (const auto& k : cases) EXPECT_EQ(instruction_debug(c, k.ins), k.text);
    // Interning: one entry per distinct text.
    EXPECT_EQ(c.named(Opcode::LoadVar, "total"), c.named(Opcode::LoadVar, "total"));
}

TEST(ChunkDebug, ConstantAndSlotForms) {
    Pattern ident;
    ident.kind = Pattern::Kind::Identifier;
    ident.name = "v";
    struct Case {
        Constant constant;
        const char* text;
    };
    // A float keeps a mark that sets it apart from an integer: 1.0 is written with its decimal
    // part and 1e16 with an exponent. A dict is written as a list of pairs.
    const Case cases[] = {
        {Constant::none(), "None"},
        {Constant::integer(-5), "Int(-5)"},
        {Constant::floating(1.0), "Float(1.0)"},
        {Constant::floating(1e16), "Float(1e16)"},
        {Constant::string("hi"), "String(\"hi\")"},
        {Constant::bytes({1, 255}), "Bytes([1, 255])"},
        {Constant::boolean(true), "Bool(true)"},
        {Constant::array({Constant::integer(1), Constant::none()}), "Array([Int(1), None])"},
        {Constant::dict({{Constant::string("k"), Constant::boolean(false)}}), "Dict([(String(\"k\"), Bool(false))])"},
    };
    for (const auto& c : cases) EXPECT_EQ(constant_debug(c.constant, false), c.text);

    // Patterns and types render by their own debug forms inside the variant.
    DebugWriter pattern_text(false);
    write_pattern_debug(pattern_text, ident);
    // The inner text comes from the pattern's own writer, so this checks the wrapping and stays
    // valid if that writer's format changes.
    EXPECT_EQ(constant_debug(Constant::pattern(ident), false), "Pattern(" + pattern_text.str() + ")");
    DebugWriter type_text(false);
    write_type_debug(type_text, Type::simple(Type::Kind::Int));
    EXPECT_EQ(constant_debug(Constant::type(Type::simple(Type::Kind::Int)), false), "Type(" + type_text.str() + ")");

    const std::pair<VariableSlot, const char*> slots[] = {
        {VariableSlot::local(2), "Local(2)"},
        {VariableSlot::upvalue(0), "Upvalue(0)"},
        {VariableSlot::named("n"), "Named(\"n\")"},
        {VariableSlot::environment("g", BindingKind::Const), "Environment(\"g\", Const)"},
    };
    for (const auto& [slot, text] : slots) {
        DebugWriter out(false);
        write_slot_debug(out, slot);
        EXPECT_EQ(out.str(), text);
    }
}

TEST(ChunkEquality, DeepCopyIsEqualAndEachFieldChangeBreaksIt) {
    BytecodeChunk source = sample_chunk();
    // Gives the changes below something to work on: one alters the entry at 2 and another adds one
    // at 7, and both must break equality.
    source.source_map[0] = {1, 1};
    source.source_map[2] = {2, 5};
    const BytecodeChunk copy = source;
    EXPECT_EQ(copy, source);

    using Change = void (*)(BytecodeChunk&);
    // Each entry makes one change to a fresh copy, so a field left out of the comparison shows up
    // by its number. The list reaches into handlers, jump targets, operand names and kinds, and
    // the nested function.
    const Change changes[] = {
        [](BytecodeChunk& c) { c.lexical_self = "self"; },
        [](BytecodeChunk& c) { c.is_generator = true; },
        [](BytecodeChunk& c) { c.is_async = true; },
        [](BytecodeChunk& c) { c.exception_handlers[0].catch_start = 9; },
        [](BytecodeChunk& c) { c.capture_sources = std::vector<VariableSlot>{}; },
        [](BytecodeChunk& c) { c.source_map[2] = {2, 6}; },
        [](BytecodeChunk& c) { c.source_map[7] = {2, 5}; },
        [](BytecodeChunk& c) { c.instructions[0].set_target(5); },
        [](BytecodeChunk& c) { c.instructions[2] = c.named_kind(Opcode::DefineGlobal, "add", BindingKind::Mutable); },
        [](BytecodeChunk& c) { c.instructions[2] = c.named_kind(Opcode::DefineGlobal, "sub", BindingKind::Const); },
        [](BytecodeChunk& c) {
            // The nested chunk is copied, altered and put back as a new constant instead of being
            // edited in place, since constants may be shared with the chunk they were copied from.
            BytecodeChunk nested = *c.constants[0].chunk();
            nested.local_binding_kinds[0] = BindingKind::LetImmutable;
            c.constants[0] = Constant::function(std::move(nested));
        },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        BytecodeChunk changed = copy;
        changes[i](changed);
        EXPECT_FALSE(changed == source) << "change " << i;
        EXPECT_EQ(copy, source) << "change " << i << " reached the source";
    }
}

TEST(ChunkEquality, TextOperandsCompareByContentAcrossNameTables) {
    BytecodeChunk x;
    // Takes up a place in the name table first, so the same texts get different references in x
    // and y. A comparison of raw operands would wrongly call the chunks different.
    x.intern_name("unrelated");
    x.instructions = {x.append_const_string(0, "xy"), x.make_struct("P", {"x"})};
    BytecodeChunk y;
    y.instructions = {y.append_const_string(0, "xy"), y.make_struct("P", {"x"})};
    EXPECT_EQ(x, y);
    // The copy brings its name table along, and replacements are made through z so that their
    // texts land there. The three variations change the text, the slot number and the field list
    // in turn.
    BytecodeChunk z = y;
    z.instructions[0] = z.append_const_string(0, "xz");
    EXPECT_FALSE(z == y);
    z = y;
    z.instructions[0] = z.append_const_string(1, "xy");
    EXPECT_FALSE(z == y);
    z = y;
    z.instructions[1] = z.make_struct("P", {"x", "y"});
    EXPECT_FALSE(z == y);
    // Same kind is required even when the operands look alike.
    EXPECT_FALSE(Instruction(Opcode::Jump, 1) == Instruction(Opcode::JumpBack, 1));
}

TEST(ChunkBuilding, ConstantPoolingAndJumpPatching) {
    BytecodeChunk c;
    // The first integer 0 takes position 0 and float 0.0 takes 1, being of another kind; the
    // repeated integer returns 0 again. The two NaNs become 2 and 3, and the function lands at 4
    // and is found there the second time by its content.
    EXPECT_EQ(c.add_constant(Constant::integer(0)), 0u);
    EXPECT_EQ(c.add_constant(Constant::floating(0.0)), 1u);
    EXPECT_EQ(c.add_constant(Constant::integer(0)), 0u);
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(c.add_constant(Constant::floating(nan)), 2u);
    EXPECT_EQ(c.add_constant(Constant::floating(nan)), 3u);
    EXPECT_EQ(c.add_constant(Constant::function(sample_chunk())), 4u);
    EXPECT_EQ(c.add_constant(Constant::function(sample_chunk())), 4u);

    // The instruction list is still empty, so emit returns 0. Patching points the jump at the next
    // free position, which is 1.
    size_t j = c.emit(Instruction(Opcode::Jump));
    EXPECT_TRUE(c.patch_jump(j));
    EXPECT_EQ(c.instructions[j].target(), 1u);  // one past the last instruction
    size_t back = c.emit(Instruction(Opcode::JumpBack, 0));
    size_t t = c.emit(Instruction(Opcode::BeginTry));
    // Patching is for forward jumps: it refuses a backward jump, a try region and an index outside
    // the list. The first two do accept an explicit target through set_jump_target.
    EXPECT_FALSE(c.patch_jump(back));
    EXPECT_FALSE(c.patch_jump(t));
    EXPECT_FALSE(c.patch_jump(99));
    EXPECT_TRUE(c.set_jump_target(back, 7));
    EXPECT_TRUE(c.set_jump_target(t, 8));
    EXPECT_EQ(c.instructions[t].target(), 8u);
    // Pop carries no target, so setting one is refused and reported by the return value.
    EXPECT_FALSE(c.set_jump_target(c.emit(Instruction(Opcode::Pop)), 1));
}

TEST(ChunkEquality, FloatConstantsCompareNumerically) {
    // The two zeros compare by value, not by bits.
    EXPECT_EQ(Constant::floating(0.0), Constant::floating(-0.0));
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Constant::floating(nan) == Constant::floating(nan));
    // The kind is compared before the value, so numerically equal constants of different kinds
    // never share a pool entry.
    EXPECT_FALSE(Constant::integer(0) == Constant::floating(0.0));
    EXPECT_FALSE(Constant::integer(1) == Constant::boolean(true));
}

TEST(ChunkCopy, SharesImmutableTextsAndSurvivesTheSource) {
    // The test itself holds the first reference. Adding the name to the source makes 2, copying
    // the chunk makes 3, and the end of the source's scope brings it back to 2.
    StrRef text = make_text("abc");
    auto copy = std::make_unique<BytecodeChunk>();
    {
        BytecodeChunk source = sample_chunk();
        // Hands over the existing text rather than new characters, which is what lets the
        // reference count show whether a copy duplicates it.
        source.instructions.push_back(Instruction(Opcode::AppendConstStringInPlace, 0, source.add_name(text)));
        EXPECT_EQ(text->refs.load(), 2u);
        *copy = source;
        EXPECT_EQ(text->refs.load(), 3u);  // shared by the copy, not duplicated
    }
    EXPECT_EQ(text->refs.load(), 2u);
    const BytecodeChunk* nested = copy->constants[0].chunk();
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->name, "add");
    // The source is gone by now, so the text operand must resolve through the copy's own table.
    // The expected chunk is built from scratch and shares nothing with it.
    EXPECT_EQ(chunk_debug(*copy, false), [] {
        BytecodeChunk expected = sample_chunk();
        expected.instructions.push_back(expected.append_const_string(0, "abc"));
        return chunk_debug(expected, false);
    }());
}

TEST(BytecodeFunctionValue, DebugTextThroughTheValueModel) {
    BytecodeChunk lambda;
    lambda.instructions = {Instruction(Opcode::LoadConst, 0), Instruction(Opcode::Return),
                           Instruction(Opcode::ReturnNone)};
    // A chunk without a name is shown as <lambda>. The first number counts instructions and the
    // second the captured cells, here 3 and 0.
    EXPECT_EQ(value_bytecode_function(lambda).debug_string().value(),
              "BytecodeFunction(<lambda>, 3 instructions, 0 captured)");

    BytecodeChunk named = lambda;
    named.name = "Point.norm";
    CaptureMap cells;
    cells.insert_or_assign("x", CaptureCellRef::make(Value::from_int(1)));
    EXPECT_EQ(value_bytecode_function(named, cells).debug_string().value(),
              "BytecodeFunction(Point.norm, 3 instructions, 1 captured)");
}

TEST(BytecodeFunctionValue, EqualityNeedsIdenticalCellsAndKinds) {
    BytecodeChunk chunk;
    chunk.instructions = {Instruction(Opcode::LoadCapture, 0), Instruction(Opcode::Return)};
    CaptureCellRef cell = CaptureCellRef::make(Value::from_int(1));
    CaptureMap cells;
    cells.insert_or_assign("x", cell);
    CaptureKindMap kinds;
    // Binding kinds are stored in this map as plain bytes, hence the cast.
    kinds.insert_or_assign("x", static_cast<uint8_t>(BindingKind::Mutable));

    Value f = value_bytecode_function(chunk, cells, kinds);
    // The two values are created separately, so equality rests on the chunk's content, the kinds,
    // and the very same cell being captured.
    EXPECT_EQ(f.equals(value_bytecode_function(chunk, cells, kinds)), Equality::Equal);

    CaptureMap other_cells;
    other_cells.insert_or_assign("x", CaptureCellRef::make(Value::from_int(1)));
    CaptureKindMap const_kinds;
    const_kinds.insert_or_assign("x", static_cast<uint8_t>(BindingKind::Const));
    BytecodeChunk other_chunk = chunk;
    other_chunk.is_async = true;
    // Each of the first four differs from f in one part: the cells, a kind, a kind that is absent,
    // or the chunk. A cell that merely holds the same 1 does not count as the same, since it is a
    // separate variable.
    const Value unequal[] = {
        value_bytecode_function(chunk, other_cells, kinds),  // same value, another cell
        value_bytecode_function(chunk, cells, const_kinds),
        value_bytecode_function(chunk, cells, {}),
        value_bytecode_function(other_chunk, cells, kinds),
        Value::from_int(1),
    };
    for (const auto& v : unequal) EXPECT_EQ(f.equals(v), Equality::Unequal);

    // A private copy of the payload shares the immutable chunk and keeps the
    // cell; replacing its chunk leaves the original alone.
    Value copy = f;
    // Asking for a writable payload separates the copy from f, which the differing addresses below
    // confirm. The captured cell is still the same object, so both functions keep seeing one
    // variable.
    auto& mine = copy.mut_payload<BytecodeFunction>();
    EXPECT_NE(&mine, &f.payload<BytecodeFunction>());
    EXPECT_EQ(mine.captures.find("x")->get(), cell.get());
    EXPECT_EQ(copy.equals(f), Equality::Equal);
    // The chunk behind the payload is const and shared, so a change means copying it, editing the
    // copy and swapping the pointer. The original keeps its unnamed chunk.
    BytecodeChunk renamed = *mine.chunk;
    renamed.name = "renamed";
    mine.chunk = std::make_shared<const BytecodeChunk>(std::move(renamed));
    EXPECT_EQ(copy.equals(f), Equality::Unequal);
    EXPECT_FALSE(f.payload<BytecodeFunction>().chunk->name.has_value());
}

}  // namespace
}  // namespace zorv
