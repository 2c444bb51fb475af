// Text runs in compiled code (text_runs.hpp): the words the run shows are
// computed by the code as any others, then one helper joins the pieces and
// makes the store. Every exit from the start of the run to the helper's
// refusal leaves before the run, with the stack it met.
#include "jit/helpers.hpp"
#include "jit/text_runs.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// A slot held in a register is a word; a name whose site learned a word
// kind is read as one; every other load is a Value the helper finds.
struct UnitLoads final : JitLoadClassifier {
    const TranslationState& s;
    explicit UnitLoads(const TranslationState& state) : s(state) {}
    JitLoadClass classify(size_t pc) const override {
        const Instruction& ins = s.chunk.instructions[pc];
        if (ins.op == O::LoadLocal) return s.var_of_slot.count(ins.a) ? JitLoadClass::Word : JitLoadClass::Value;
        if (s.site_kinds) {
            auto found = s.site_kinds->find({&s.chunk, pc});
            if (found != s.site_kinds->end() &&
                (found->second == kWordInt || found->second == kWordFloat || found->second == kWordBool))
                return JitLoadClass::Word;
        }
        return JitLoadClass::Value;
    }
};

// Units on a frame of their own: the helper reads and stores its slots.
bool runs_texts(const TranslationState& s) { return s.mode == UnitMode::Loop || s.mode == UnitMode::Function; }

// A run that only adds loads is taken for one of texts where each slot it
// reads or stores holds a text now.
bool taken_for_texts(const TranslationState& s, const JitTextShape& shape) {
    for (const JitTextPiece& piece : shape.pieces) {
        if (piece.source != JitTextPiece::Source::Character) continue;
        const Value* sample = slot_sample(s, piece.index);
        if (!sample || !sample->is(ValueTag::Str)) return false;
    }
    if (shape.proven) return true;
    for (const JitTextPiece& piece : shape.pieces)
        if (piece.source != JitTextPiece::Source::Slot && piece.source != JitTextPiece::Source::Character) return false;
    for (uint32_t slot : shape.text_slots) {
        const Value* sample = slot_sample(s, slot);
        if (!sample || !sample->is(ValueTag::Str)) return false;
    }
    return true;
}

// Whether the shape can run here: inside the region with no block
// starting in it, and its slots in the frame.
bool fits_unit(const TranslationState& s, size_t pc, const JitTextShape& shape) {
    if (!fusable_run(s, pc, shape.last - pc)) return false;
    for (uint32_t slot : shape.text_slots)
        if (s.var_of_slot.count(slot)) return false;
    return true;
}

// The code of the words the run shows, each left on the stack and taken
// off into `words`; false when some instruction did not give one.
bool compute_words(TranslationState& s, const JitTextShape& shape, std::vector<StackEntry>& words) {
    size_t base = s.stack.size();
    for (auto [first, end] : shape.word_ranges) {
        for (size_t at = first; at < end; ++at) {
            s.current_pc = at;
            if (!translate_instruction(s, at).ok() || s.terminated || at + s.fused >= end) return false;
            at += s.fused;
            s.fused = 0;
        }
        if (s.stack.size() != base + 1 || !scalar_kind(s.stack.back().kind)) return false;
        words.push_back(s.stack.back());
        s.stack.pop_back();
    }
    return true;
}

// The run's builtins the code checks itself (leaving before the run when
// one is rebound) are not the helper's to check.
JitTextRun& keep_run(TranslationState& s, const JitTextShape& shape, size_t pc) {
    JitTextRun& run = s.text_runs->emplace_back();
    run.pieces = shape.pieces;
    for (const JitTextRun::Builtin& builtin : shape.builtins)
        if (!builtin.name || !emit_builtin_check(s, *builtin.name, builtin.global_only, side_exit(s, pc)))
            run.builtins.push_back(builtin);
    run.sink = shape.sink;
    run.chunk = &s.chunk;
    run.store = s.chunk.instructions[shape.store];
    return run;
}

// The run's shape at `pc` as the chunk shows it; where none starts is
// remembered, since the translation asks at every instruction.
std::optional<JitTextShape> unit_text_shape(TranslationState& s, size_t pc) {
    if (pc < s.no_text_run.size() && s.no_text_run[pc]) return std::nullopt;
    std::optional<JitTextShape> shape = jit_text_shape(s.chunk, pc, nullptr);
    if (!shape) {
        if (pc >= s.no_text_run.size()) s.no_text_run.resize(std::max(pc + 1, s.chunk.instructions.size()));
        s.no_text_run[pc] = 1;
    }
    return shape;
}

// Whether a run the unit takes may start in the region: one shows text of
// its own (a text constant, `to_string`, or pushes through `push`), or
// reads a slot that holds a text now. Most regions hold neither, and then
// no instruction's shape is parsed.
bool may_take_runs(const TranslationState& s, bool text_samples) {
    if (text_samples) return true;
    const auto& code = s.chunk.instructions;
    // A run starting in the region may reach past its end.
    size_t end = std::min(code.size(), s.end + kMostTextRunLength);
    for (size_t pc = s.start; pc < end; ++pc) {
        const Instruction& ins = code[pc];
        if (ins.op == O::LoadConst && ins.a < s.chunk.constants.size() &&
            s.chunk.constants[ins.a].kind() == Constant::Kind::String)
            return true;
        if ((ins.op == O::LoadVar || ins.op == O::LoadGlobal) && ins.a < s.chunk.names.size()) {
            const std::string& name = s.chunk.names[ins.a]->text;
            if (name == "to_string" || name == "push") return true;
        }
    }
    return false;
}

}  // namespace

void plan_text_slots(TranslationState& s, std::set<size_t>& containers) {
    if (!runs_texts(s)) return;
    // A slot holding a text when the unit is made (a parameter, or a copy
    // of one: `let c = a`) stays in its frame slot: held as a word, it
    // would leave at the unit's entry every time.
    bool text_samples = false;
    for (size_t slot = 0; slot < s.chunk.local_names.size(); ++slot) {
        const Value* sample = slot_sample(s, slot);
        if (sample && sample->is(ValueTag::Str)) {
            containers.insert(slot);
            text_samples = true;
        }
    }
    if (!may_take_runs(s, text_samples)) {
        s.no_text_run.resize(std::max(s.no_text_run.size(), s.chunk.instructions.size()));
        std::fill(s.no_text_run.begin() + static_cast<std::ptrdiff_t>(s.start),
                  s.no_text_run.begin() + static_cast<std::ptrdiff_t>(std::min(s.end, s.chunk.instructions.size())), 1);
        return;
    }
    for (size_t pc = s.start; pc < s.end; ++pc) {
        std::optional<JitTextShape> shape = unit_text_shape(s, pc);
        if (!shape || !taken_for_texts(s, *shape)) continue;
        containers.insert(shape->text_slots.begin(), shape->text_slots.end());
        // Each builtin the run calls is checked once until names may change.
        for (const JitTextRun::Builtin& builtin : shape->builtins) {
            if (!builtin.name || s.builtin_checks.count(*builtin.name)) continue;
            x86::Mem word = s.cc.newStack(8, 8);
            word.setSize(8);
            s.builtin_checks.emplace(*builtin.name, word);
        }
    }
}

namespace {

// The helper's call once the words are computed: the text stored, or the
// element read into the entry it returns, or written from the word below
// the run, or held in the next free temporary (a Place entry); a refusal
// leaves before the run.
void call_run_helper(TranslationState& s, size_t pc, const JitTextShape& shape, std::vector<StackEntry> words,
                     const std::vector<StackEntry>& met) {
    bool sets = shape.sink == JitTextSink::KeySet;
    if (sets) words.push_back(met.back());
    s.stack.insert(s.stack.end(), words.begin(), words.end());
    SpilledArguments args = spill_call_arguments(s, met.size(), words.size());
    JitTextRun& run = keep_run(s, shape, pc);
    if (sets) run.value_word = static_cast<int32_t>(words.size() - 1);
    if (shape.sink == JitTextSink::KeyGet) {
        StackEntry out = new_entry(s, site_kind(s, shape.store));
        run.site = site_cell(s, shape.store);
        run.expected = static_cast<int64_t>(out.kind);
        call_helper(s, reinterpret_cast<const void*>(&jit_text_key_get),
                    {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(&run)), args.address, asmjit::imm(args.kinds)},
                    &out.reg);
        check_exit_code(s, side_exit(s, pc));
        s.stack = met;
        s.stack.push_back(out);
        return;
    }
    bool holds = shape.sink == JitTextSink::Held;
    StackEntry held = new_entry(s, holds ? EntryKind::Place : EntryKind::Int);
    if (holds) {
        held.temp = static_cast<int>(jit_temps_held(s));
        run.held = static_cast<uint32_t>(held.temp);
    }
    call_helper(s, reinterpret_cast<const void*>(&jit_text_run),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(&run)), args.address, asmjit::imm(args.kinds)},
                &held.reg);
    s.cc.test(held.reg, held.reg);
    s.cc.jz(side_exit(s, pc));
    s.stack = met;
    if (sets) s.stack.pop_back();
    if (holds) s.stack.push_back(held);
}

}  // namespace

bool translate_held_text(TranslationState& s, size_t first, size_t end) {
    if (s.in_text_run || !s.text_runs || !runs_texts(s) || jit_temps_held(s) >= kJitTemps) return false;
    UnitLoads loads(s);
    std::optional<JitTextShape> shape = jit_text_value_shape(s.chunk, first, end, &loads);
    if (!shape || !taken_for_texts(s, *shape)) return false;
    for (uint32_t slot : shape->text_slots)
        if (s.var_of_slot.count(slot)) return false;
    std::vector<StackEntry> met = s.stack;
    s.in_text_run = true;
    std::vector<StackEntry> words;
    bool computed = compute_words(s, *shape, words);
    s.in_text_run = false;
    if (!computed || s.terminated) return false;
    call_run_helper(s, first, *shape, std::move(words), met);
    return true;
}

bool translate_text_run(TranslationState& s, size_t pc) {
    if (s.in_text_run || !s.text_runs || !runs_texts(s)) return false;
    std::optional<JitTextShape> seen = unit_text_shape(s, pc);
    if (!seen || !taken_for_texts(s, *seen)) return false;
    UnitLoads loads(s);
    std::optional<JitTextShape> shape = jit_text_shape(s.chunk, pc, &loads);
    // A run the chunk shows that the unit cannot make goes to the VM; so
    // does a write of anything but a word.
    bool writes_word = !shape || shape->sink != JitTextSink::KeySet ||
                       (!s.stack.empty() && scalar_kind(s.stack.back().kind));
    if (!shape || shape->last >= s.end || !fits_unit(s, pc, *shape) || !writes_word) {
        if (!seen->proven) return false;
        exit_here(s, pc);
        return true;
    }
    std::vector<StackEntry> met = s.stack;
    auto outer = s.exit_before;
    s.exit_before = std::make_pair(pc, met);
    s.in_text_run = true;
    std::vector<StackEntry> words;
    bool computed = compute_words(s, *shape, words);
    s.current_pc = pc;
    if (computed) {
        call_run_helper(s, pc, *shape, std::move(words), met);
    } else {
        if (!s.terminated) exit_here(s, pc);
        s.stack = met;
    }
    s.in_text_run = false;
    s.exit_before = outer;
    s.fused = shape->last - pc;
    return true;
}

}  // namespace zorv
