#include "jit/shared_call_kinds.hpp"

#include <optional>
#include <string_view>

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

}  // namespace

void jit_share_call_kind(JitSiteKinds& sites, const BytecodeChunk& chunk, size_t call) {
    auto own = sites.find({&chunk, call});
    if (own != sites.end() && own->second != kWordInt) return;
    std::optional<std::string_view> name = callee_name(chunk, call);
    if (!name) return;
    for (size_t other = 1; other < chunk.instructions.size(); ++other) {
        if (other == call || chunk.instructions[other].op != O::Call) continue;
        auto site = sites.find({&chunk, other});
        if (site == sites.end() || !learned(site->second) || callee_name(chunk, other) != name) continue;
        sites[{&chunk, call}] = site->second;
        return;
    }
}

}  // namespace zorv
