/*
 * Tells whether bytecode is in the set compiled code can run, by opcode and, for two kinds, by
 * operand too. The opcode lists are folded into 64-bit masks at compile time, so a lookup is a
 * shift and a test. The answer per kind feeds the check per instruction, which the chunk scan
 * applies in order and the recursive search carries into function constants. The script tier's
 * refusals are a separate mask those steps do not consult.
 */
#include "jit/supported_set.hpp"

#include <array>

#include "jit/blocks.hpp"

namespace zorv {

namespace {

using O = Opcode;

constexpr std::array<O, 36> kAlways = {
    O::LoadVar, O::LoadLocal, O::LoadGlobal, O::StoreVar, O::StoreLocal, O::DefineLocal, O::StoreGlobal,
    O::Pop, O::Dup, O::Add, O::AppendConstStringInPlace, O::AppendConstCharInPlace,
    O::AppendConstCharUntilLocalInPlace, O::Sub, O::Mul, O::Div, O::Mod, O::Negate, O::Equal, O::NotEqual,
    O::LessThan, O::GreaterThan, O::LessEqual, O::GreaterEqual, O::Not, O::And, O::Or, O::Jump,
    O::JumpIfFalse, O::JumpIfTrue, O::JumpBack, O::Call, O::Return, O::ReturnNone, O::IndexGetInPlace,
    O::IndexSetInPlace,
};

// Independent of kAlways: Add is in both, so compiled code can run it although a whole script
// holding it is refused.
constexpr std::array<O, 19> kScriptTierRefuses = {
    O::LoadVar, O::LoadGlobal, O::DefineGlobal, O::EnsureMutableGlobalForMutation, O::Add,
    O::SumIntMapUntilLocalInPlace, O::FillIntMapWithDoubleUntilLocalInPlace, O::Sub, O::Mul, O::Div,
    O::Mod, O::Negate, O::Not, O::MakeDict, O::MakeDictWithKeys, O::IndexGet, O::IndexSet,
    O::IndexGetInPlace, O::IndexSetInPlace,
};

template <size_t N>
constexpr uint64_t mask_of(const std::array<O, N>& kinds) {
    uint64_t mask = 0;
    // Opcode number n sets bit n, so 5 gives 0x20. A number of 64 or more would not compile, as
    // that shift is no constant expression.
    for (O op : kinds) mask |= uint64_t{1} << static_cast<unsigned>(op);
    return mask;
}

constexpr uint64_t kAlwaysMask = mask_of(kAlways);
constexpr uint64_t kScriptTierMask = mask_of(kScriptTierRefuses);
// The enum order is fixed; these catch a kind that moved.
static_assert(kAlwaysMask == 0xc007dfffe773f2);
static_assert(kScriptTierMask == 0xce800103f84c22);

bool in_mask(uint64_t mask, Opcode op) {
    auto k = static_cast<unsigned>(op);
    // The range test must come first: shifting a 64-bit word by 64 or more is undefined.
    return k < 64 && (mask >> k & 1);
}

}  // namespace

JitSupport jit_support_of(Opcode op) noexcept {
    if (in_mask(kAlwaysMask, op)) return JitSupport::Always;
    if (op == O::LoadConst) return JitSupport::ConstantInRange;
    if (op == O::MakeDict) return JitSupport::EmptyDict;
    return JitSupport::Never;
}

bool jit_supports(const BytecodeChunk& chunk, const Instruction& instruction) noexcept {
    switch (jit_support_of(instruction.op)) {
        case JitSupport::Always: return true;
        // With three constants, index 2 passes and index 3 does not.
        case JitSupport::ConstantInRange: return instruction.a < chunk.constants.size();
        case JitSupport::EmptyDict: return instruction.a == 0;
        case JitSupport::Never: return false;
    }
    return false;
}

bool jit_script_tier_refuses(Opcode op) noexcept { return in_mask(kScriptTierMask, op); }

std::optional<size_t> first_jit_unsupported(const BytecodeChunk& chunk, bool stop_after_return) {
    for (size_t i = 0; i < chunk.instructions.size(); ++i) {
        const Instruction& instruction = chunk.instructions[i];
        if (!jit_supports(chunk, instruction)) return i;
        // The return itself is checked before this. With a return at 3 and an unsupported kind at
        // 5, the scan ends here with nothing found, while a full one gives 5.
        if (stop_after_return && is_return(instruction.op)) break;
    }
    return std::nullopt;
}

std::optional<UnsupportedInstruction> find_jit_unsupported_instruction(const BytecodeChunk& chunk,
                                                                       std::string_view name) {
    if (auto at = first_jit_unsupported(chunk, false))
        return UnsupportedInstruction{std::string(name), chunk.instructions[*at], *at};
    // Reached only when this chunk's own instructions all passed, so an outer failure is reported
    // before a nested one.
    for (const Constant& constant : chunk.constants) {
        const BytecodeChunk* nested = constant.chunk();
        if (!nested) continue;
        std::string nested_name = nested->name ? *nested->name : std::string("<anonymous-function>");
        if (auto found = find_jit_unsupported_instruction(*nested, nested_name)) return found;
    }
    return std::nullopt;
}

}  // namespace zorv
