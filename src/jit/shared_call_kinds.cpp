#include "jit/shared_call_kinds.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jit/site_kinds.hpp"

namespace zorv {

namespace {

using O = Opcode;

// The name a Call's callee is loaded by, just before it.
std::optional<std::string_view> callee_name(const BytecodeChunk& chunk, size_t call) {
    const auto& code = chunk.instructions;
    if (call == 0 || call >= code.size() || code[call].op != O::Call) return std::nullopt;
    const Instruction& load = code[call - 1];
    bool named = load.op == O::LoadGlobal || load.op == O::LoadVar;
    if (!named || load.a >= chunk.names.size()) return std::nullopt;
    return std::string_view(chunk.text(load));
}

bool learned(int64_t kind) { return kind == kWordFloat || kind == kWordBool; }

bool gives_bool(const BytecodeChunk& chunk, const Instruction& ins) {
    switch (ins.op) {
        case O::Equal:
        case O::NotEqual:
        case O::LessThan:
        case O::GreaterThan:
        case O::LessEqual:
        case O::GreaterEqual:
        case O::Not:
        case O::And:
        case O::Or: return true;
        case O::LoadConst:
            return ins.a < chunk.constants.size() && chunk.constants[ins.a].kind() == Constant::Kind::Bool;
        default: return false;
    }
}

// Whether every path of `callee` returns a Bool: each Return it reaches
// finds one on top, pushed by a comparison, a logic operator or a Bool
// constant, through the jumps that keep the top as it is (the short
// circuits of `a || b`). Nothing else returns: no ReturnNone is reached,
// and a `?` or a generator's step are not there at all.
bool returns_bools(const BytecodeChunk& callee) {
    const auto& code = callee.instructions;
    if (callee.is_generator || callee.is_async || code.empty()) return false;
    // Per instruction: not reached yet (-1), reached with a Bool on top
    // (1) or with anything else (0).
    std::vector<int8_t> top(code.size(), -1);
    std::vector<size_t> work{0};
    top[0] = 0;
    auto reach = [&](size_t at, int8_t bool_top) {
        if (at >= code.size()) return false;
        int8_t joined = top[at] < 0 ? bool_top : static_cast<int8_t>(top[at] & bool_top);
        if (joined != top[at]) {
            top[at] = joined;
            work.push_back(at);
        }
        return true;
    };
    while (!work.empty()) {
        size_t pc = work.back();
        work.pop_back();
        const Instruction& ins = code[pc];
        int8_t before = top[pc];
        switch (ins.op) {
            case O::Return:
                if (before != 1) return false;
                continue;
            case O::ReturnNone:
            case O::TryUnwrap:
            case O::Yield:
            case O::Await: return false;
            case O::Throw: continue;
            case O::Jump:
                if (!reach(ins.target(), before)) return false;
                continue;
            case O::JumpIfFalse:
            case O::JumpIfTrue:
                if (!reach(ins.target(), before) || !reach(pc + 1, before)) return false;
                continue;
            case O::JumpBack:
                if (!reach(ins.target(), 0)) return false;
                continue;
            case O::ForNext:
            case O::BeginTry:
                if (!reach(ins.target(), 0) || !reach(pc + 1, 0)) return false;
                continue;
            default:
                if (!reach(pc + 1, gives_bool(callee, ins) ? 1 : 0)) return false;
        }
    }
    return true;
}

}  // namespace

void jit_share_call_kind(JitSiteKinds& sites, const BytecodeChunk& chunk, size_t call, const JitCalleeLookup* lookup) {
    auto own = sites.find({&chunk, call});
    if (own != sites.end() && own->second != kWordInt) return;
    std::optional<std::string_view> name = callee_name(chunk, call);
    if (!name) return;
    if (lookup) {
        ChunkRef callee = (*lookup)(std::string(*name));
        if (callee && returns_bools(*callee)) {
            sites[{&chunk, call}] = kWordBool;
            return;
        }
    }
    for (size_t other = 1; other < chunk.instructions.size(); ++other) {
        if (other == call || chunk.instructions[other].op != O::Call) continue;
        auto site = sites.find({&chunk, other});
        if (site == sites.end() || !learned(site->second) || callee_name(chunk, other) != name) continue;
        sites[{&chunk, call}] = site->second;
        return;
    }
}

}  // namespace zorv
