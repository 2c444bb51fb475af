#include "jit/quick_registers.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorv {

namespace {

namespace x86 = asmjit::x86;
using asmjit::BaseNode;
using asmjit::NodeType;
using asmjit::Operand;
using asmjit::RegGroup;

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint8_t kNoReg = 0xFF;
constexpr uint8_t kRead = 1;
constexpr uint8_t kWrite = 2;
constexpr uint32_t kMaxOps = 6;

// Spilled values are reached through these; they are nobody's home.
constexpr uint8_t kScratchGp[2] = {x86::Gp::kIdR11, x86::Gp::kIdR10};
constexpr uint8_t kScratchVec[2] = {15, 14};
// First fit tries registers in these orders: a value that lives across no
// call takes those calls clobber first, leaving the saved ones to values
// that do.
constexpr uint8_t kCalleeSavedGp[] = {x86::Gp::kIdBx,  x86::Gp::kIdR12, x86::Gp::kIdR13,
                                      x86::Gp::kIdR14, x86::Gp::kIdR15, x86::Gp::kIdBp};
constexpr uint8_t kVecRegs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
constexpr uint8_t kPlainGp[] = {x86::Gp::kIdAx,  x86::Gp::kIdCx,  x86::Gp::kIdDx,  x86::Gp::kIdSi, x86::Gp::kIdDi,
                                x86::Gp::kIdR8,  x86::Gp::kIdR9,  x86::Gp::kIdBx,  x86::Gp::kIdR12,
                                x86::Gp::kIdR13, x86::Gp::kIdR14, x86::Gp::kIdR15, x86::Gp::kIdBp};
constexpr uint8_t kCrossingGp[] = {x86::Gp::kIdBx, x86::Gp::kIdR12, x86::Gp::kIdR13, x86::Gp::kIdR14, x86::Gp::kIdR15,
                                   x86::Gp::kIdBp, x86::Gp::kIdAx,  x86::Gp::kIdCx,  x86::Gp::kIdDx,  x86::Gp::kIdSi,
                                   x86::Gp::kIdDi, x86::Gp::kIdR8,  x86::Gp::kIdR9};
static_assert(sizeof kPlainGp == sizeof kCrossingGp);

enum class Group : uint8_t { Gp, Vec };

// One virtual register a node reads or writes.
struct Access {
    uint32_t vreg;
    uint8_t flags;  // kRead | kWrite
    uint8_t fixed;  // the register the instruction needs it in, or kNoReg
};

// What the pass keeps of each node, in list order: its index is its place.
struct Item {
    BaseNode* node = nullptr;
    NodeType type = NodeType::kNone;  // the node's, kept here: later walks need not touch the node
    uint32_t first_access = 0;
    uint32_t end_access = 0;
    uint32_t fixed_gp = 0;  // registers the instruction itself takes
    uint32_t fixed_vec = 0;
    bool jump = false;  // ends its block with a jump to a label
    bool unconditional = false;
};

// Nodes entered only at the first and left only after the last.
struct Block {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t succ[2] = {kNone, kNone};
    uint32_t weight = 1;
};

// What the pass asks of each call.
struct InvokeFacts {
    uint32_t clobbered = 0;      // general registers in bits 0-15, vector ones in 16-31
    bool beyond_result = false;  // it clobbers some general register besides rax
};

// Positions a value is live over, both ends included.
struct Range {
    uint32_t vreg;
    uint32_t from;
    uint32_t to;
};

// Where a value lives, and what the assignment weighs it by.
struct Home {
    Group group = Group::Gp;
    bool used = false;   // some node reads or writes it
    bool stack = false;  // a frame area only addressed (newStack)
    bool crosses = false;  // lives across a call that clobbers more than its result
    uint8_t hint = kNoReg;     // the register a call or an instruction wants it in
    uint32_t partner = kNone;  // a value it is copied from or into
    uint8_t reg = kNoReg;  // kNoReg: it lives in its slot
    int32_t slot = -1;     // its frame slot (spill, save or area), from rsp
    uint64_t weight = 0;
    uint64_t length = 0;
    uint32_t first_range = 0;
    uint32_t range_count = 0;
};

// A move of a call's arguments or a function's parameters.
struct Move {
    enum Kind : uint8_t { Reg, Slot, Imm };
    Kind dst_kind;
    uint8_t dst_reg;
    int32_t dst_slot;
    Kind src_kind;
    uint8_t src_reg;
    int32_t src_slot;
    int64_t imm;
};

// A call's argument moves or a function's parameter moves, of one group.
struct Moves {
    static constexpr size_t kMax = 16;
    Move at[kMax];
    size_t count = 0;
    void add(const Move& m) { at[count++] = m; }
};

bool zero_idiom(asmjit::InstId id) {
    return id == x86::Inst::kIdXor || id == x86::Inst::kIdSub || id == x86::Inst::kIdXorps ||
           id == x86::Inst::kIdXorpd || id == x86::Inst::kIdPxor;
}

// What the instruction tables say of one operand, as far as the pass asks.
// No initializers: the memo's table stays unwritten until an entry is used.
struct OperandUse {
    uint32_t flags;   // asmjit::OpRWFlags
    uint8_t phys;     // the register the instruction fixes it to
    uint8_t rm_size;  // the width of a memory operand allowed in its place
    bool whole;       // a write covers the register's low eight bytes

    bool has(asmjit::OpRWFlags flag) const { return (flags & static_cast<uint32_t>(flag)) != 0; }
    bool reads() const { return has(asmjit::OpRWFlags::kRead); }
    bool writes() const { return has(asmjit::OpRWFlags::kWrite); }
    bool zero_extends() const { return has(asmjit::OpRWFlags::kZExt); }
    bool fixed() const { return phys != asmjit::BaseReg::kIdBad; }
};

struct InstUse {
    OperandUse op[kMaxOps];
};

// The tables' answers by instruction shape (id, options, each operand's
// signature, which operands name one register): a body asks for a few
// dozen shapes hundreds of times, and each query walks the tables anew.
class UseMemo {
public:
    const InstUse* find(const asmjit::InstNode* inst) {
        uint64_t key[4] = {};
        // Shapes past four operands are rare: they are asked for each time.
        if (inst->opCount() > 4) return fill(scratch_, inst, key);
        make_key(inst, key);
        uint64_t hash = key[0] * 0x9E3779B97F4A7C15ull ^ key[1] * 0xC2B2AE3D27D4EB4Full ^
                        key[2] * 0x165667B19E3779F9ull ^ key[3] * 0x27D4EB2F165667C5ull;
        // Left unwritten until used: a unit asking for few shapes touches few lines.
        if (!entries_) entries_.reset(new Entry[kSize]);
        size_t home = static_cast<size_t>(hash >> 57) & (kSize - 1);
        for (size_t probe = 0; probe < kProbes; ++probe) {
            size_t at = (home + probe) & (kSize - 1);
            if (!(used_[at >> 6] >> (at & 63) & 1)) return fill_at(at, inst, key);
            if (std::equal(key, key + 4, entries_[at].key)) return &entries_[at].use;
        }
        // Full round its home: the newest shape takes the home slot.
        return fill_at(home, inst, key);
    }

private:
    static constexpr size_t kSize = 128;
    static constexpr size_t kProbes = 8;
    struct Entry {
        uint64_t key[4];
        InstUse use;
    };
    std::unique_ptr<Entry[]> entries_;
    uint64_t used_[kSize / 64] = {};
    Entry scratch_;

    const InstUse* fill_at(size_t at, const asmjit::InstNode* inst, const uint64_t key[4]) {
        const InstUse* use = fill(entries_[at], inst, key);
        if (use) used_[at >> 6] |= 1ull << (at & 63);
        return use;
    }

    static void make_key(const asmjit::InstNode* inst, uint64_t key[4]) {
        uint32_t count = inst->opCount();
        uint64_t repeats = 0;
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t j = i + 1; j < count; ++j)
                if (inst->op(i).isReg() && inst->op(j).isReg() && inst->op(i).id() == inst->op(j).id())
                    repeats |= 1ull << (i * kMaxOps + j);
        key[0] = inst->id() | uint64_t{count} << 16 | repeats << 20;
        key[1] = static_cast<uint64_t>(inst->options());
        uint32_t sig[4] = {};
        for (uint32_t i = 0; i < count; ++i) sig[i] = inst->op(i).signature().bits();
        key[2] = sig[0] | uint64_t{sig[1]} << 32;
        key[3] = sig[2] | uint64_t{sig[3]} << 32;
    }

    static const InstUse* fill(Entry& entry, const asmjit::InstNode* inst, const uint64_t key[4]) {
        asmjit::InstRWInfo rw;
        if (asmjit::InstAPI::queryRWInfo(asmjit::Arch::kX64, inst->baseInst(), inst->operands(), inst->opCount(),
                                          &rw) != asmjit::kErrorOk)
            return nullptr;
        InstUse found{};
        for (uint32_t i = 0; i < inst->opCount(); ++i) {
            const asmjit::OpRWInfo& info = rw.operand(i);
            OperandUse& use = found.op[i];
            use.flags = static_cast<uint32_t>(info.opFlags());
            use.phys = static_cast<uint8_t>(info.physId());
            use.rm_size = static_cast<uint8_t>(info.rmSize());
            use.whole = info.writeByteMask() == 0xFF;
        }
        // Written only once answered: a refused shape leaves the entry as it was.
        entry.use = found;
        std::copy(key, key + 4, entry.key);
        return &entry.use;
    }
};

// Bit rows over positions: three per node (its reads, the clobbers of a
// call, its writes), so a value read last by a node and one it writes can
// share a register.
struct Rows {
    size_t words = 0;
    std::vector<uint64_t> bits;

    void init(size_t rows, size_t positions) {
        words = (positions + 63) / 64;
        bits.assign(rows * words, 0);
    }
    uint64_t* row(size_t r) { return bits.data() + r * words; }
};

bool any_set(const uint64_t* row, uint32_t from, uint32_t to) {
    uint32_t w0 = from >> 6, w1 = to >> 6;
    uint64_t head = ~0ull << (from & 63);
    uint64_t tail = ~0ull >> (63 - (to & 63));
    if (w0 == w1) return row[w0] & head & tail;
    if (row[w0] & head) return true;
    for (uint32_t w = w0 + 1; w < w1; ++w)
        if (row[w]) return true;
    return row[w1] & tail;
}

void set_span(uint64_t* row, uint32_t from, uint32_t to) {
    uint32_t w0 = from >> 6, w1 = to >> 6;
    uint64_t head = ~0ull << (from & 63);
    uint64_t tail = ~0ull >> (63 - (to & 63));
    if (w0 == w1) {
        row[w0] |= head & tail;
        return;
    }
    row[w0] |= head;
    for (uint32_t w = w0 + 1; w < w1; ++w) row[w] = ~0ull;
    row[w1] |= tail;
}

}  // namespace

// Every vector the pass fills, cleared for each body but never shrunk.
struct QuickRegisters::Buffers {
    std::vector<Item> items;
    std::vector<Access> accesses;
    std::vector<Home> homes;
    std::vector<Block> blocks;
    std::vector<uint32_t> invokes;
    std::vector<InvokeFacts> invoke_facts;
    std::vector<Range> ranges;
    std::vector<Range> found;
    std::vector<std::pair<uint32_t, uint32_t>> saves;
    std::vector<uint32_t> label_block;
    std::vector<uint64_t> gen, kill, live_in, live_out, live;
    std::vector<uint32_t> first_pred, preds, pred_fill, work;
    std::vector<uint8_t> queued;
    std::vector<uint32_t> open, order;
    std::vector<float> density;
    std::vector<uint8_t> saved;
    Rows occupied;
    std::vector<uint32_t> fixed_items;
    UseMemo uses;
};

namespace {

class QuickPass {
public:
    using Buffers = QuickRegisters::Buffers;

    QuickPass(x86::Compiler& cc, Buffers& b)
        : cc_(cc), b_(b), items_(b.items), accesses_(b.accesses), homes_(b.homes), blocks_(b.blocks),
          invokes_(b.invokes), invoke_facts_(b.invoke_facts), ranges_(b.ranges), saves_(b.saves) {
        items_.clear();
        accesses_.clear();
        homes_.clear();
        blocks_.clear();
        invokes_.clear();
        invoke_facts_.clear();
        ranges_.clear();
        saves_.clear();
    }

    Result<QuickEmit, std::string> run() {
        if (!collect() || !build_blocks()) return QuickEmit::Declined;
        liveness();
        build_ranges();
        assign();
        if (!lay_out_frame()) return QuickEmit::Declined;
        return emit();
    }

private:
    x86::Compiler& cc_;
    Buffers& b_;
    asmjit::FuncNode* func_ = nullptr;
    std::vector<Item>& items_;
    std::vector<Access>& accesses_;
    std::vector<Home>& homes_;
    std::vector<Block>& blocks_;
    std::vector<uint32_t>& invokes_;  // item indexes, in order
    std::vector<InvokeFacts>& invoke_facts_;  // one per invoke, in order
    std::vector<Range>& ranges_;      // grouped by register after build_ranges
    std::vector<std::pair<uint32_t, uint32_t>>& saves_;  // (invoke item, vreg), by item
    uint32_t stack_args_ = 0;
    int32_t frame_size_ = 0;
    std::vector<uint8_t> pushed_;

    // ---- what the body reads and writes ---------------------------------

    bool vreg_index(uint32_t id, uint32_t& index) {
        if (!Operand::isVirtId(id)) return false;
        index = Operand::virtIdToIndex(id);
        return index < homes_.size();
    }

    bool add_access(uint32_t id, uint8_t flags, uint8_t fixed, uint8_t hint = kNoReg) {
        uint32_t v;
        if (!vreg_index(id, v)) return false;
        Home& home = homes_[v];
        if (home.stack) return false;
        home.used = true;
        if (home.hint == kNoReg) home.hint = hint != kNoReg ? hint : fixed;
        for (size_t i = items_.back().first_access; i < accesses_.size(); ++i) {
            if (accesses_[i].vreg != v) continue;
            if (accesses_[i].fixed != fixed) return false;
            accesses_[i].flags |= flags;
            return true;
        }
        accesses_.push_back(Access{v, flags, fixed});
        return true;
    }

    bool collect() {
        const auto& vregs = cc_.virtRegs();
        homes_.resize(vregs.size());
        for (size_t i = 0; i < vregs.size(); ++i) {
            RegGroup group = vregs[i]->group();
            if (vregs[i]->isStack()) homes_[i].stack = true;
            else if (group == RegGroup::kVec && vregs[i]->type() == asmjit::RegType::kX86_Xmm) homes_[i].group = Group::Vec;
            else if (group != RegGroup::kGp) return false;
        }
        // Counted first: buffers grown to size at once touch less fresh
        // memory than ones doubled as they fill.
        size_t nodes = 0;
        for (BaseNode* node = cc_.firstNode(); node; node = node->next()) ++nodes;
        items_.reserve(nodes);
        accesses_.reserve(2 * nodes);
        for (BaseNode* node = cc_.firstNode(); node; node = node->next()) {
            items_.push_back(Item{});
            Item& item = items_.back();
            item.node = node;
            item.type = node->type();
            item.first_access = static_cast<uint32_t>(accesses_.size());
            bool ok = true;
            switch (item.type) {
                case NodeType::kSection:
                    ok = node->as<asmjit::SectionNode>()->id() == 0;
                    break;
                case NodeType::kFunc:
                    ok = !func_ && collect_func(node->as<asmjit::FuncNode>());
                    break;
                case NodeType::kLabel:
                case NodeType::kConstPool:
                case NodeType::kComment:
                case NodeType::kSentinel:
                case NodeType::kAlign:
                    break;
                case NodeType::kInst:
                case NodeType::kJump:
                    ok = collect_inst(item);
                    break;
                case NodeType::kInvoke:
                    ok = collect_invoke(node->as<asmjit::InvokeNode>());
                    break;
                case NodeType::kFuncRet:
                    ok = func_ && collect_ret(node->as<asmjit::FuncRetNode>());
                    break;
                default:
                    ok = false;
            }
            if (!ok) return false;
            items_.back().end_access = static_cast<uint32_t>(accesses_.size());
        }
        return func_ != nullptr && items_.size() < (kNone / 4);
    }

    bool collect_func(asmjit::FuncNode* func) {
        func_ = func;
        const asmjit::FuncDetail& detail = func->detail();
        if (detail.hasVarArgs() || func->argCount() > Moves::kMax) return false;
        for (uint32_t i = 0; i < func->argCount(); ++i) {
            const auto& pack = func->argPack(i);
            if (pack[1].isReg()) return false;
            if (!pack[0].isReg()) continue;
            const asmjit::FuncValue& value = detail.arg(i);
            if (!value.isReg()) return false;
            if (!add_access(pack[0].id(), kWrite, kNoReg, static_cast<uint8_t>(value.regId()))) return false;
        }
        return true;
    }

    bool collect_inst(Item& item) {
        auto* inst = item.node->as<asmjit::InstNode>();
        uint32_t count = inst->opCount();
        if (inst->hasExtraReg() || count > kMaxOps) return false;
        asmjit::InstControlFlow flow = x86::InstDB::infoById(inst->id()).controlFlow();
        if (flow == asmjit::InstControlFlow::kCall || flow == asmjit::InstControlFlow::kReturn) return false;
        // The frame's slots are addressed from rsp, which nothing else may move.
        if (inst->id() == x86::Inst::kIdPush || inst->id() == x86::Inst::kIdPop) return false;
        if (flow == asmjit::InstControlFlow::kJump || flow == asmjit::InstControlFlow::kBranch) {
            if (count != 1 || !inst->op(0).isLabel()) return false;
            if (item.type == NodeType::kJump && item.node->as<asmjit::JumpNode>()->hasAnnotation()) return false;
            item.jump = true;
            item.unconditional = flow == asmjit::InstControlFlow::kJump;
            return true;
        }
        const InstUse* use = b_.uses.find(inst);
        if (!use) return false;
        // `xor a, a` and its kin need nothing of `a`, unless they clear only
        // part of a general register.
        const OperandUse& first = use->op[0];
        bool same = count == 2 && zero_idiom(inst->id()) && inst->op(0).isReg() && inst->op(1).isReg() &&
                    inst->op(0).id() == inst->op(1).id() &&
                    (inst->op(0).as<asmjit::BaseReg>().group() == RegGroup::kVec || first.zero_extends() ||
                     first.whole);
        note_copy(inst);
        for (uint32_t i = 0; i < count; ++i) {
            const Operand& op = inst->op(i);
            const OperandUse& info = use->op[i];
            if (op.isReg()) {
                const auto& reg = op.as<asmjit::BaseReg>();
                uint32_t v;
                if (!vreg_index(reg.id(), v) || reg.type() == asmjit::RegType::kX86_GpbHi) return false;
                uint8_t flags = static_cast<uint8_t>((info.reads() ? kRead : 0) | (info.writes() ? kWrite : 0));
                // A write of part of a general register keeps the rest.
                if (info.writes() && homes_[v].group == Group::Gp && !info.zero_extends() && !info.whole)
                    flags |= kRead;
                if (same) flags = kWrite;
                uint8_t fixed = info.fixed() ? info.phys : kNoReg;
                if (fixed != kNoReg) (homes_[v].group == Group::Gp ? item.fixed_gp : item.fixed_vec) |= 1u << fixed;
                if (!add_access(reg.id(), flags, fixed)) return false;
            } else if (op.isMem()) {
                const auto& mem = op.as<x86::Mem>();
                if (info.has(asmjit::OpRWFlags::kMemPhysId) || info.has(asmjit::OpRWFlags::kMemBaseWrite) ||
                    info.has(asmjit::OpRWFlags::kMemIndexWrite))
                    return false;
                if (mem.hasBaseReg()) {
                    uint32_t v;
                    if (!vreg_index(mem.baseId(), v)) return false;
                    // A frame area is only addressed: it needs no register.
                    if (!homes_[v].stack && !add_access(mem.baseId(), kRead, kNoReg)) return false;
                }
                if (mem.hasIndexReg() && !add_access(mem.indexId(), kRead, kNoReg)) return false;
                if (mem.hasSegment()) return false;
            }
        }
        return true;
    }

    // A copy between two values: each is the other's partner, whose
    // register it tries first, so the copy may need no move.
    void note_copy(const asmjit::InstNode* inst) {
        asmjit::InstId id = inst->id();
        bool copies = id == x86::Inst::kIdMov || id == x86::Inst::kIdMovaps || id == x86::Inst::kIdMovapd ||
                      id == x86::Inst::kIdMovsd;
        if (!copies || inst->opCount() != 2 || !inst->op(0).isVirtReg() || !inst->op(1).isVirtReg()) return;
        uint32_t a, b;
        if (!vreg_index(inst->op(0).id(), a) || !vreg_index(inst->op(1).id(), b) || a == b) return;
        if (homes_[a].group != homes_[b].group) return;
        if (homes_[a].partner == kNone) homes_[a].partner = b;
        if (homes_[b].partner == kNone) homes_[b].partner = a;
    }

    bool collect_invoke(asmjit::InvokeNode* call) {
        const asmjit::FuncDetail& detail = call->detail();
        if (!call->target().isImm() || detail.hasVarArgs() || call->argCount() > Moves::kMax) return false;
        for (uint32_t i = 0; i < call->argCount(); ++i) {
            const Operand& arg = call->arg(i, 0);
            if (!call->arg(i, 1).isNone()) return false;
            const asmjit::FuncValue& value = detail.arg(i);
            if (value.isIndirect() || !(value.isReg() || value.isStack())) return false;
            bool vec_value = value.isReg() ? value.regType() == asmjit::RegType::kX86_Xmm
                                           : asmjit::TypeUtils::isFloat(value.typeId());
            // A double on the stack would need a store of its own width.
            if (vec_value && value.isStack()) return false;
            if (arg.isImm()) {
                if (vec_value) return false;
                continue;
            }
            uint32_t v;
            if (!arg.isVirtReg() || !vreg_index(arg.id(), v) || (homes_[v].group == Group::Vec) != vec_value) return false;
            uint8_t hint = value.isReg() ? static_cast<uint8_t>(value.regId()) : kNoReg;
            if (!add_access(arg.id(), kRead, kNoReg, hint)) return false;
        }
        if (!call->ret(1).isNone()) return false;
        const Operand& ret = call->ret(0);
        if (!ret.isNone()) {
            const asmjit::FuncValue& value = detail.ret(0);
            uint32_t v;
            if (!ret.isVirtReg() || !vreg_index(ret.id(), v) || !value.isReg()) return false;
            if ((homes_[v].group == Group::Vec) != (value.regType() == asmjit::RegType::kX86_Xmm)) return false;
            if (!add_access(ret.id(), kWrite, kNoReg, static_cast<uint8_t>(value.regId()))) return false;
        }
        invokes_.push_back(static_cast<uint32_t>(items_.size() - 1));
        uint32_t kept = detail.preservedRegs(RegGroup::kGp) | (1u << x86::Gp::kIdAx);
        invoke_facts_.push_back(InvokeFacts{clobber_mask(call), (~kept & 0xFFFFu) != 0});
        stack_args_ = std::max(stack_args_, detail.argStackSize());
        return true;
    }

    bool collect_ret(asmjit::FuncRetNode* ret) {
        if (!ret->op(1).isNone()) return false;
        const Operand& value = ret->op(0);
        if (value.isNone() || value.isImm()) return true;
        const asmjit::FuncValue& out = func_->detail().ret(0);
        uint32_t v;
        if (!value.isVirtReg() || !vreg_index(value.id(), v) || !out.isReg()) return false;
        if ((homes_[v].group == Group::Vec) != (out.regType() == asmjit::RegType::kX86_Xmm)) return false;
        return add_access(value.id(), kRead, kNoReg, static_cast<uint8_t>(out.regId()));
    }

    // ---- blocks and liveness --------------------------------------------

    static bool is_label(NodeType type) {
        return type == NodeType::kLabel || type == NodeType::kFunc || type == NodeType::kConstPool;
    }

    bool build_blocks() {
        std::vector<uint32_t>& label_block = b_.label_block;
        label_block.assign(cc_.code()->labelCount(), kNone);
        uint32_t start = 0;
        auto close = [&](uint32_t last) {
            Block block;
            block.first = start;
            block.last = last;
            blocks_.push_back(block);
            start = last + 1;
        };
        for (uint32_t k = 0; k < items_.size(); ++k) {
            NodeType type = items_[k].type;
            if (is_label(type)) {
                if (k > start) close(k - 1);
                uint32_t id = items_[k].node->as<asmjit::LabelNode>()->labelId();
                if (id >= label_block.size()) return false;
                label_block[id] = static_cast<uint32_t>(blocks_.size());
            }
            if (items_[k].jump || type == NodeType::kFuncRet) close(k);
        }
        if (start < items_.size()) close(static_cast<uint32_t>(items_.size() - 1));
        for (uint32_t b = 0; b < blocks_.size(); ++b) {
            Block& block = blocks_[b];
            const Item& last = items_[block.last];
            uint32_t next = b + 1 < blocks_.size() ? b + 1 : kNone;
            if (last.type == NodeType::kFuncRet) continue;
            if (!last.jump) {
                block.succ[0] = next;
                continue;
            }
            uint32_t id = last.node->as<asmjit::InstNode>()->op(0).id();
            if (id >= label_block.size() || label_block[id] == kNone) return false;
            block.succ[0] = label_block[id];
            if (!last.unconditional) block.succ[1] = next;
        }
        // A loop's blocks weigh more: a back edge lifts every block it spans.
        for (uint32_t b = 0; b < blocks_.size(); ++b)
            for (uint32_t s : blocks_[b].succ)
                if (s != kNone && s <= b)
                    for (uint32_t i = s; i <= b; ++i) blocks_[i].weight = std::min<uint32_t>(blocks_[i].weight * 8, 4096);
        return true;
    }

    size_t words_ = 0;

    void liveness() {
        words_ = (homes_.size() + 63) / 64;
        size_t n = blocks_.size();
        std::vector<uint64_t>& gen = b_.gen;
        std::vector<uint64_t>& kill = b_.kill;
        gen.assign(n * words_, 0);
        kill.assign(n * words_, 0);
        b_.live_in.assign(n * words_, 0);
        b_.live_out.assign(n * words_, 0);
        for (size_t b = 0; b < n; ++b) {
            uint64_t* g = &gen[b * words_];
            uint64_t* k = &kill[b * words_];
            for (uint32_t i = blocks_[b].first; i <= blocks_[b].last; ++i) {
                const Item& item = items_[i];
                for (uint32_t a = item.first_access; a < item.end_access; ++a) {
                    uint32_t v = accesses_[a].vreg;
                    if ((accesses_[a].flags & kRead) && !(k[v >> 6] >> (v & 63) & 1)) g[v >> 6] |= 1ull << (v & 63);
                }
                for (uint32_t a = item.first_access; a < item.end_access; ++a) {
                    uint32_t v = accesses_[a].vreg;
                    if (accesses_[a].flags & kWrite) k[v >> 6] |= 1ull << (v & 63);
                }
            }
        }
        // A worklist, last block first: a block is looked at again only
        // when what a successor starts with grew.
        std::vector<uint32_t>& first_pred = b_.first_pred;
        std::vector<uint32_t>& preds = b_.preds;
        first_pred.assign(n + 1, 0);
        for (const Block& block : blocks_)
            for (uint32_t s : block.succ)
                if (s != kNone) ++first_pred[s + 1];
        for (size_t b = 0; b < n; ++b) first_pred[b + 1] += first_pred[b];
        preds.resize(first_pred[n]);
        std::vector<uint32_t>& fill = b_.pred_fill;
        fill.assign(first_pred.begin(), first_pred.end() - 1);
        for (uint32_t b = 0; b < n; ++b)
            for (uint32_t s : blocks_[b].succ)
                if (s != kNone) preds[fill[s]++] = b;
        std::vector<uint32_t>& work = b_.work;
        std::vector<uint8_t>& queued = b_.queued;
        work.resize(n);
        for (uint32_t b = 0; b < n; ++b) work[b] = b;
        queued.assign(n, 1);
        while (!work.empty()) {
            uint32_t b = work.back();
            work.pop_back();
            queued[b] = 0;
            uint64_t* out = &b_.live_out[b * words_];
            uint64_t* in = &b_.live_in[b * words_];
            for (uint32_t s : blocks_[b].succ) {
                if (s == kNone) continue;
                const uint64_t* succ_in = &b_.live_in[s * words_];
                for (size_t w = 0; w < words_; ++w) out[w] |= succ_in[w];
            }
            const uint64_t* g = &gen[b * words_];
            const uint64_t* k = &kill[b * words_];
            bool changed = false;
            for (size_t w = 0; w < words_; ++w) {
                uint64_t now = g[w] | (out[w] & ~k[w]);
                changed = changed || now != in[w];
                in[w] = now;
            }
            if (!changed) continue;
            for (uint32_t i = first_pred[b]; i < first_pred[b + 1]; ++i)
                if (!queued[preds[i]]) {
                    queued[preds[i]] = 1;
                    work.push_back(preds[i]);
                }
        }
    }

    // One backward walk over the blocks in their order: a value live on
    // both sides of a block boundary keeps one range across it, so a value
    // live through many blocks makes one range, not one per block.
    void build_ranges() {
        std::vector<Range>& found = b_.found;
        found.clear();
        std::vector<uint32_t>& open = b_.open;
        open.assign(homes_.size(), 0);
        std::vector<uint64_t>& live = b_.live;
        live.assign(words_, 0);
        for (size_t b = blocks_.size(); b-- > 0;) {
            const Block& block = blocks_[b];
            // `live` holds what the next block starts with.
            uint32_t next_start = 3 * (block.last + 1);
            const uint64_t* out = &b_.live_out[b * words_];
            for (size_t w = 0; w < words_; ++w) {
                for (uint64_t bits = live[w] & ~out[w]; bits; bits &= bits - 1) {
                    uint32_t v = static_cast<uint32_t>(w * 64 + __builtin_ctzll(bits));
                    found.push_back(Range{v, next_start, open[v]});
                }
                for (uint64_t bits = out[w] & ~live[w]; bits; bits &= bits - 1)
                    open[w * 64 + __builtin_ctzll(bits)] = 3 * block.last + 2;
                live[w] = out[w];
            }
            for (uint32_t i = block.last + 1; i-- > block.first;) {
                const Item& item = items_[i];
                for (uint32_t a = item.first_access; a < item.end_access; ++a) {
                    const Access& access = accesses_[a];
                    uint32_t v = access.vreg;
                    homes_[v].weight += block.weight;
                    if (!(access.flags & kWrite)) continue;
                    uint64_t bit = 1ull << (v & 63);
                    if (live[v >> 6] & bit) {
                        found.push_back(Range{v, 3 * i + 2, open[v]});
                        live[v >> 6] &= ~bit;
                    } else {
                        found.push_back(Range{v, 3 * i + 2, 3 * i + 2});
                    }
                }
                for (uint32_t a = item.first_access; a < item.end_access; ++a) {
                    const Access& access = accesses_[a];
                    uint32_t v = access.vreg;
                    uint64_t bit = 1ull << (v & 63);
                    if (!(access.flags & kRead) || (live[v >> 6] & bit)) continue;
                    live[v >> 6] |= bit;
                    open[v] = 3 * i;
                }
            }
        }
        uint32_t entry = blocks_.empty() ? 0 : 3 * blocks_[0].first;
        for (size_t w = 0; w < words_; ++w)
            for (uint64_t bits = live[w]; bits; bits &= bits - 1) {
                uint32_t v = static_cast<uint32_t>(w * 64 + __builtin_ctzll(bits));
                found.push_back(Range{v, entry, open[v]});
            }
        // Grouped by register, each group's ranges in the order found.
        for (const Range& range : found) ++homes_[range.vreg].range_count;
        uint32_t at = 0;
        for (Home& home : homes_) {
            home.first_range = at;
            at += home.range_count;
            home.range_count = 0;
        }
        ranges_.resize(found.size());
        for (const Range& range : found) {
            Home& home = homes_[range.vreg];
            ranges_[home.first_range + home.range_count++] = range;
            home.length += range.to - range.from + 1;
        }
        // Ranges that touch across a block boundary, or meet round the one
        // instruction that reads and rewrites the value, become one: a value
        // live through many blocks is then checked in a few spans.
        for (Home& home : homes_) {
            if (home.range_count < 2) continue;
            Range* first = &ranges_[home.first_range];
            Range* end = first + home.range_count;
            std::sort(first, end, [](const Range& a, const Range& b) { return a.from < b.from; });
            Range* out = first;
            for (Range* r = first + 1; r < end; ++r) {
                if (r->from <= out->to + 2) out->to = std::max(out->to, r->to);
                else *++out = *r;
            }
            home.range_count = static_cast<uint32_t>(out - first + 1);
        }
    }

    // ---- homes -----------------------------------------------------------

    // Whether the clobber point (3k+1) of a call that clobbers registers
    // beyond its result lies inside the range: a stub that keeps them (a
    // cold path's) costs a value in a clobbered register only a save on
    // that path.
    bool covers_invoke(const Range& range) const {
        uint32_t first = range.from == 0 ? 0 : (range.from + 1) / 3;
        auto it = std::lower_bound(invokes_.begin(), invokes_.end(), first);
        for (; it != invokes_.end() && 3 * *it + 1 <= range.to; ++it)
            if (invoke_facts_[static_cast<size_t>(it - invokes_.begin())].beyond_result) return true;
        return false;
    }

    void assign() {
        size_t positions = 3 * items_.size();
        Rows& occupied = b_.occupied;
        occupied.init(32, positions);
        std::vector<uint32_t>& fixed_items = b_.fixed_items;
        fixed_items.clear();
        for (uint32_t k = 0; k < items_.size(); ++k)
            if (items_[k].fixed_gp | items_[k].fixed_vec) fixed_items.push_back(k);
        std::vector<uint32_t>& order = b_.order;
        order.clear();
        for (uint32_t v = 0; v < homes_.size(); ++v) {
            Home& home = homes_[v];
            if (!home.used || home.range_count == 0) continue;
            for (uint32_t r = 0; r < home.range_count && !home.crosses; ++r)
                home.crosses = covers_invoke(ranges_[home.first_range + r]);
            order.push_back(v);
        }
        // The busiest values per position held choose first.
        std::vector<float>& density = b_.density;
        density.assign(homes_.size(), 0.0f);
        for (uint32_t v : order)
            density[v] = static_cast<float>(homes_[v].weight) / static_cast<float>(homes_[v].length + 3);
        // Ties go by index, as a stable sort of the list in index order would
        // leave them (with no buffer to allocate).
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return density[a] != density[b] ? density[a] > density[b] : a < b;
        });
        for (uint32_t v : order) {
            Home& home = homes_[v];
            const uint8_t* order_of = home.group == Group::Vec ? kVecRegs : home.crosses ? kCrossingGp : kPlainGp;
            size_t listed = home.group == Group::Vec ? sizeof kVecRegs : sizeof kPlainGp;
            uint8_t candidates[18];
            size_t count = 0;
            bool hint_ok = home.group == Group::Vec ? home.hint < 14
                                                    : home.hint < 16 && home.hint != x86::Gp::kIdSp &&
                                                          home.hint != kScratchGp[0] && home.hint != kScratchGp[1];
            // The partner's register first; a value living across calls
            // takes a saved register before its hint.
            if (home.partner != kNone && homes_[home.partner].reg != kNoReg) candidates[count++] = homes_[home.partner].reg;
            if (hint_ok && !(home.crosses && home.group == Group::Gp)) candidates[count++] = home.hint;
            size_t preferred = count;
            for (size_t i = 0; i < listed; ++i) candidates[count++] = order_of[i];
            for (size_t c = 0; c < count; ++c) {
                bool again = false;
                for (size_t p = 0; p < preferred && p < c && !again; ++p) again = candidates[p] == candidates[c];
                if (again) continue;
                uint64_t* row = occupied.row((home.group == Group::Vec ? 16 : 0) + candidates[c]);
                bool free = true;
                for (uint32_t r = 0; r < home.range_count && free; ++r) {
                    const Range& range = ranges_[home.first_range + r];
                    free = !any_set(row, range.from, range.to) && !meets_fixed(v, home.group, candidates[c], range);
                }
                if (!free) continue;
                for (uint32_t r = 0; r < home.range_count; ++r) {
                    const Range& range = ranges_[home.first_range + r];
                    set_span(row, range.from, range.to);
                }
                home.reg = candidates[c];
                break;
            }
        }
    }

    // Whether an instruction inside the range needs the register for
    // another value: only the value an instruction fixes to a register may
    // live in it there, so moving the others in and out clobbers nothing.
    bool meets_fixed(uint32_t v, Group group, uint8_t reg, const Range& range) const {
        const std::vector<uint32_t>& fixed = b_.fixed_items;
        auto it = std::lower_bound(fixed.begin(), fixed.end(), range.from / 3);
        for (; it != fixed.end() && 3 * *it <= range.to; ++it) {
            const Item& item = items_[*it];
            uint32_t mask = group == Group::Vec ? item.fixed_vec : item.fixed_gp;
            if (!(mask >> reg & 1)) continue;
            const Access* own = find_access(item, v);
            if (!own || own->fixed != reg) return true;
        }
        return false;
    }

    // The registers a call clobbers, general ones in bits 0-15 and vector
    // ones in 16-31: what its convention does not keep, and the registers
    // its arguments and result are passed in (a stub that keeps every
    // register still takes its arguments in some).
    static uint32_t clobber_mask(const asmjit::InvokeNode* call) {
        const asmjit::FuncDetail& detail = call->detail();
        uint32_t mask = (~detail.preservedRegs(RegGroup::kGp) & 0xFFFFu) |
                        (~detail.preservedRegs(RegGroup::kVec) & 0xFFFFu) << 16;
        auto passes = [&](const asmjit::FuncValue& value) {
            if (!value.isReg() || value.regId() >= 16) return;
            mask |= 1u << (value.regId() + (value.regType() == asmjit::RegType::kX86_Xmm ? 16 : 0));
        };
        for (uint32_t i = 0; i < call->argCount(); ++i) passes(detail.arg(i));
        if (detail.hasRet()) passes(detail.ret(0));
        return mask;
    }

    static bool clobbers(uint32_t mask, Group group, uint8_t reg) {
        return mask >> (reg + (group == Group::Vec ? 16 : 0)) & 1;
    }

    bool lay_out_frame() {
        // Values in registers a call clobbers are saved around it.
        for (uint32_t v = 0; v < homes_.size(); ++v) {
            const Home& home = homes_[v];
            if (home.reg == kNoReg) continue;
            for (uint32_t r = 0; r < home.range_count; ++r) {
                const Range& range = ranges_[home.first_range + r];
                auto it = std::lower_bound(invokes_.begin(), invokes_.end(), range.from / 3);
                for (; it != invokes_.end() && 3 * *it + 1 <= range.to; ++it) {
                    if (3 * *it + 1 < range.from) continue;
                    if (clobbers(invoke_facts_[static_cast<size_t>(it - invokes_.begin())].clobbered, home.group, home.reg))
                        saves_.emplace_back(*it, v);
                }
            }
        }
        std::sort(saves_.begin(), saves_.end());
        std::vector<uint8_t>& saved = b_.saved;
        saved.assign(homes_.size(), 0);
        for (const auto& [at, v] : saves_) saved[v] = 1;
        int32_t top = static_cast<int32_t>((stack_args_ + 15) & ~15u);
        auto take = [&](int32_t size, int32_t align) {
            top = (top + align - 1) & ~(align - 1);
            int32_t at = top;
            top += size;
            return at;
        };
        const auto& vregs = cc_.virtRegs();
        for (uint32_t v = 0; v < homes_.size(); ++v) {
            Home& home = homes_[v];
            if (home.stack) {
                uint32_t align = std::max<uint32_t>(vregs[v]->alignment(), 1);
                if (align > 16) return false;
                home.slot = take(static_cast<int32_t>(std::max<uint32_t>(vregs[v]->virtSize(), 1)),
                                 static_cast<int32_t>(align));
            } else if (home.used && (home.reg == kNoReg || saved[v])) {
                home.slot = home.group == Group::Vec ? take(16, 16) : take(8, 8);
            }
        }
        // At most two spilled values of each kind per instruction.
        for (const Item& item : items_) {
            int gp = 0, vec = 0;
            if (item.type != NodeType::kInst) continue;
            for (uint32_t a = item.first_access; a < item.end_access; ++a) {
                const Access& access = accesses_[a];
                if (access.fixed != kNoReg || homes_[access.vreg].reg != kNoReg) continue;
                (homes_[access.vreg].group == Group::Vec ? vec : gp) += 1;
            }
            if (gp > 2 || vec > 2) return false;
        }
        uint32_t preserved = func_->detail().preservedRegs(RegGroup::kGp);
        uint32_t pushed = 0;
        for (const Home& home : homes_)
            if (home.used && home.reg != kNoReg && home.group == Group::Gp && (preserved >> home.reg & 1))
                pushed |= 1u << home.reg;
        for (uint8_t reg : kCalleeSavedGp)
            if (pushed >> reg & 1) pushed_.push_back(reg);
        int32_t size = (top + 15) & ~15;
        // The stack is 16-byte aligned at every call: the return address and
        // the pushes come first.
        if (pushed_.size() % 2 == 0) size += 8;
        frame_size_ = size;
        return true;
    }

    // ---- emission --------------------------------------------------------

    x86::Assembler* a_ = nullptr;

    static x86::Mem slot_mem(int32_t offset) { return x86::qword_ptr(x86::rsp, offset); }

    void load_slot(Group group, int32_t slot, uint8_t reg) {
        if (group == Group::Vec) a_->movups(x86::xmm(reg), x86::ptr(x86::rsp, slot));
        else a_->mov(x86::gpq(reg), slot_mem(slot));
    }

    void store_slot(Group group, int32_t slot, uint8_t reg) {
        if (group == Group::Vec) a_->movups(x86::ptr(x86::rsp, slot), x86::xmm(reg));
        else a_->mov(slot_mem(slot), x86::gpq(reg));
    }

    void load(const Home& home, uint8_t reg) { load_slot(home.group, home.slot, reg); }
    void store(const Home& home, uint8_t reg) { store_slot(home.group, home.slot, reg); }

    void copy(Group group, uint8_t dst, uint8_t src) {
        if (dst == src) return;
        if (group == Group::Vec) a_->movaps(x86::xmm(dst), x86::xmm(src));
        else a_->mov(x86::gpq(dst), x86::gpq(src));
    }

    // Puts the value of `home` into register `reg`.
    void fetch(const Home& home, uint8_t reg) {
        if (home.reg == kNoReg) load(home, reg);
        else copy(home.group, reg, home.reg);
    }

    // Puts register `reg` back into `home`.
    void put(const Home& home, uint8_t reg) {
        if (home.reg == kNoReg) store(home, reg);
        else copy(home.group, home.reg, reg);
    }

    // Moves that happen at once: stores first, then register to register,
    // then loads, so no move overwrites a register another still reads.
    void parallel(Moves& moves, Group group) {
        uint8_t scratch = group == Group::Vec ? kScratchVec[0] : kScratchGp[0];
        store_moves(moves, group, scratch);
        register_moves(moves, group, scratch);
        load_moves(moves, group);
    }

    void store_moves(const Moves& moves, Group group, uint8_t scratch) {
        for (size_t n = 0; n < moves.count; ++n) {
            const Move& m = moves.at[n];
            if (m.dst_kind != Move::Slot) continue;
            if (m.src_kind == Move::Reg) {
                store_slot(group, m.dst_slot, m.src_reg);
            } else if (m.src_kind == Move::Slot) {
                load_slot(group, m.src_slot, scratch);
                store_slot(group, m.dst_slot, scratch);
            } else if (m.imm >= INT32_MIN && m.imm <= INT32_MAX) {
                a_->mov(slot_mem(m.dst_slot), asmjit::imm(m.imm));
            } else {
                a_->mov(x86::gpq(scratch), asmjit::imm(m.imm));
                a_->mov(slot_mem(m.dst_slot), x86::gpq(scratch));
            }
        }
    }

    // A move whose target no other move still reads goes first; a cycle is
    // broken by parking one target's value in the scratch register.
    void register_moves(const Moves& moves, Group group, uint8_t scratch) {
        Moves pending;
        for (size_t n = 0; n < moves.count; ++n) {
            const Move& m = moves.at[n];
            if (m.dst_kind == Move::Reg && m.src_kind == Move::Reg && m.src_reg != m.dst_reg) pending.add(m);
        }
        while (pending.count > 0) {
            bool progress = false;
            for (size_t i = 0; i < pending.count && !progress; ++i) {
                uint8_t dst = pending.at[i].dst_reg;
                bool read_later = false;
                for (size_t j = 0; j < pending.count && !read_later; ++j)
                    read_later = j != i && pending.at[j].src_reg == dst;
                if (read_later) continue;
                copy(group, dst, pending.at[i].src_reg);
                pending.at[i] = pending.at[--pending.count];
                progress = true;
            }
            if (progress) continue;
            uint8_t dst = pending.at[0].dst_reg;
            copy(group, scratch, dst);
            for (size_t j = 0; j < pending.count; ++j)
                if (pending.at[j].src_reg == dst) pending.at[j].src_reg = scratch;
        }
    }

    void load_moves(const Moves& moves, Group group) {
        for (size_t n = 0; n < moves.count; ++n) {
            const Move& m = moves.at[n];
            if (m.dst_kind != Move::Reg) continue;
            if (m.src_kind == Move::Slot) load_slot(group, m.src_slot, m.dst_reg);
            else if (m.src_kind == Move::Imm) a_->mov(x86::gpq(m.dst_reg), asmjit::imm(m.imm));
        }
    }

    // A move into `dst` from where the value of operand `op` is.
    Move move_from(const Operand& op, Move::Kind dst_kind, uint8_t dst_reg, int32_t dst_slot) const {
        Move m{dst_kind, dst_reg, dst_slot, Move::Imm, 0, 0, 0};
        if (op.isImm()) {
            m.imm = op.as<asmjit::Imm>().value();
            return m;
        }
        const Home& home = homes_[Operand::virtIdToIndex(op.id())];
        if (home.reg != kNoReg) {
            m.src_kind = Move::Reg;
            m.src_reg = home.reg;
        } else {
            m.src_kind = Move::Slot;
            m.src_slot = home.slot;
        }
        return m;
    }

    void emit_prologue() {
        for (uint8_t reg : pushed_) a_->push(x86::gpq(reg));
        if (frame_size_) a_->sub(x86::rsp, frame_size_);
        Moves gp, vec;
        const asmjit::FuncDetail& detail = func_->detail();
        for (uint32_t i = 0; i < func_->argCount(); ++i) {
            const auto& pack = func_->argPack(i);
            if (!pack[0].isReg()) continue;
            const Home& home = homes_[Operand::virtIdToIndex(pack[0].id())];
            uint8_t src = static_cast<uint8_t>(detail.arg(i).regId());
            Move m{home.reg != kNoReg ? Move::Reg : Move::Slot, home.reg, home.slot, Move::Reg, src, 0, 0};
            (home.group == Group::Vec ? vec : gp).add(m);
        }
        parallel(gp, Group::Gp);
        parallel(vec, Group::Vec);
    }

    void emit_epilogue() {
        if (frame_size_) a_->add(x86::rsp, frame_size_);
        for (size_t i = pushed_.size(); i-- > 0;) a_->pop(x86::gpq(pushed_[i]));
        a_->ret();
    }

    void emit_ret(asmjit::FuncRetNode* ret) {
        const Operand& value = ret->op(0);
        if (!value.isNone()) {
            uint8_t out = static_cast<uint8_t>(func_->detail().ret(0).regId());
            if (value.isImm()) a_->mov(x86::gpq(out), value.as<asmjit::Imm>());
            else fetch(homes_[Operand::virtIdToIndex(value.id())], out);
        }
        emit_epilogue();
    }

    size_t next_save_ = 0;

    void emit_invoke(uint32_t k, asmjit::InvokeNode* call) {
        size_t first_save = next_save_;
        while (next_save_ < saves_.size() && saves_[next_save_].first == k) ++next_save_;
        for (size_t i = first_save; i < next_save_; ++i) {
            const Home& home = homes_[saves_[i].second];
            store(home, home.reg);
        }
        const asmjit::FuncDetail& detail = call->detail();
        Moves gp, vec;
        for (uint32_t i = 0; i < call->argCount(); ++i) {
            const asmjit::FuncValue& value = detail.arg(i);
            const Operand& arg = call->arg(i, 0);
            bool is_vec = !arg.isImm() && homes_[Operand::virtIdToIndex(arg.id())].group == Group::Vec;
            Move m = value.isReg() ? move_from(arg, Move::Reg, static_cast<uint8_t>(value.regId()), 0)
                                   : move_from(arg, Move::Slot, 0, value.stackOffset());
            (is_vec ? vec : gp).add(m);
        }
        parallel(gp, Group::Gp);
        parallel(vec, Group::Vec);
        a_->emit(x86::Inst::kIdCall, call->target());
        const Operand& ret = call->ret(0);
        if (!ret.isNone()) put(homes_[Operand::virtIdToIndex(ret.id())], static_cast<uint8_t>(detail.ret(0).regId()));
        for (size_t i = first_save; i < next_save_; ++i) {
            const Home& home = homes_[saves_[i].second];
            load(home, home.reg);
        }
    }

    const Access* find_access(const Item& item, uint32_t v) const {
        for (uint32_t a = item.first_access; a < item.end_access; ++a)
            if (accesses_[a].vreg == v) return &accesses_[a];
        return nullptr;
    }

    const Access& access_of(const Item& item, uint32_t v) const {
        for (uint32_t a = item.first_access;; ++a)
            if (accesses_[a].vreg == v) return accesses_[a];
    }

    // A move of a register onto itself that changes nothing: a 32-bit one
    // clears the upper half, so only whole-register copies qualify.
    static bool is_self_copy(asmjit::InstId id, const asmjit::Operand_* ops, uint32_t count) {
        if (count != 2 || !ops[0].isReg() || !ops[1].isReg() || ops[0] != ops[1]) return false;
        if (id == x86::Inst::kIdMov) return ops[0].as<asmjit::BaseReg>().type() == asmjit::RegType::kX86_Gpq;
        return id == x86::Inst::kIdMovaps || id == x86::Inst::kIdMovapd || id == x86::Inst::kIdMovsd;
    }

    // The operand of a spilled value the instruction can take as its slot
    // instead of a register loaded and stored around it, or none: the
    // instruction has no memory operand yet, the value appears once, the
    // operand allows memory, and a write covers the whole slot.
    struct InMemory {
        int operand = -1;
        uint32_t size = 0;
    };

    InMemory operand_in_memory(const Item& item, const asmjit::InstNode* inst) {
        uint32_t count = inst->opCount();
        bool spilled = false;
        for (uint32_t i = 0; i < count; ++i) {
            const Operand& op = inst->op(i);
            if (op.isMem()) return {};
            // Memory takes no 64-bit immediate beside it.
            if (op.isImm() && !op.as<asmjit::Imm>().isInt32()) return {};
            if (op.isReg() && homes_[Operand::virtIdToIndex(op.id())].reg == kNoReg) spilled = true;
        }
        if (!spilled) return {};
        const InstUse* use = b_.uses.find(inst);
        if (!use) return {};
        for (uint32_t i = 0; i < count; ++i) {
            const Operand& op = inst->op(i);
            if (!op.isReg()) continue;
            uint32_t v = Operand::virtIdToIndex(op.id());
            const Home& home = homes_[v];
            const OperandUse& info = use->op[i];
            if (home.reg != kNoReg || access_of(item, v).fixed != kNoReg || info.rm_size == 0) continue;
            bool once = true;
            for (uint32_t j = 0; j < count && once; ++j) once = j == i || !inst->op(j).isReg() || inst->op(j).id() != op.id();
            if (!once) continue;
            if (info.writes() && (home.group == Group::Vec || info.rm_size != 8)) continue;
            return InMemory{static_cast<int>(i), info.rm_size};
        }
        return {};
    }

    // The register a spilled value uses in one instruction.
    struct Scratch {
        uint32_t vreg;
        uint8_t reg;
        bool load;
        bool store;
    };

    void emit_inst(const Item& item) {
        auto* inst = item.node->as<asmjit::InstNode>();
        if (item.jump) {
            a_->emit(inst->id(), inst->op(0));
            return;
        }
        uint32_t count = inst->opCount();
        InMemory in_memory = operand_in_memory(item, inst);
        // Only the first `count` are written and read: no need to clear them.
        asmjit::Operand_ ops[kMaxOps];
        Scratch scratch[4];
        size_t scratches = 0;
        int gp_taken = 0, vec_taken = 0;
        auto scratch_for = [&](uint32_t v) -> Scratch& {
            for (size_t i = 0; i < scratches; ++i)
                if (scratch[i].vreg == v) return scratch[i];
            bool vec = homes_[v].group == Group::Vec;
            uint8_t reg = vec ? kScratchVec[vec_taken++] : kScratchGp[gp_taken++];
            scratch[scratches] = Scratch{v, reg, false, false};
            return scratch[scratches++];
        };
        // A register operand's physical register, with what must happen
        // around the instruction for a spilled or fixed one.
        uint8_t fixed_in[kMaxOps], fixed_out[kMaxOps];
        uint32_t fixed_vreg[kMaxOps];
        size_t fixed_count = 0;
        for (uint32_t i = 0; i < count; ++i) {
            ops[i] = inst->op(i);
            asmjit::Operand_& op = ops[i];
            if (op.isReg()) {
                const auto& reg = op.as<asmjit::BaseReg>();
                uint32_t v = Operand::virtIdToIndex(reg.id());
                const Home& home = homes_[v];
                uint8_t phys;
                const Access& access = access_of(item, v);
                if (access.fixed != kNoReg) {
                    phys = access.fixed;
                    fixed_vreg[fixed_count] = v;
                    fixed_in[fixed_count] = (access.flags & kRead) ? phys : kNoReg;
                    fixed_out[fixed_count] = (access.flags & kWrite) ? phys : kNoReg;
                    ++fixed_count;
                } else if (home.reg != kNoReg) {
                    phys = home.reg;
                } else if (static_cast<int>(i) == in_memory.operand) {
                    op = x86::ptr(x86::rsp, home.slot, in_memory.size);
                    continue;
                } else {
                    Scratch& s = scratch_for(v);
                    s.load = s.load || (access.flags & kRead);
                    s.store = s.store || (access.flags & kWrite);
                    phys = s.reg;
                }
                op = asmjit::BaseReg(reg.signature(), phys);
            } else if (op.isMem()) {
                auto& mem = op.as<x86::Mem>();
                if (mem.hasBaseReg()) {
                    uint32_t v = Operand::virtIdToIndex(mem.baseId());
                    const Home& home = homes_[v];
                    if (home.stack) {
                        mem.clearRegHome();
                        mem.setBaseId(x86::Gp::kIdSp);
                        mem.addOffsetLo32(home.slot);
                    } else if (home.reg != kNoReg) {
                        mem.setBaseId(home.reg);
                    } else {
                        Scratch& s = scratch_for(v);
                        s.load = true;
                        mem.setBaseId(s.reg);
                    }
                }
                if (mem.hasIndexReg()) {
                    uint32_t v = Operand::virtIdToIndex(mem.indexId());
                    const Home& home = homes_[v];
                    if (home.reg != kNoReg) {
                        mem.setIndexId(home.reg);
                    } else {
                        Scratch& s = scratch_for(v);
                        s.load = true;
                        mem.setIndexId(s.reg);
                    }
                }
            }
        }
        // A copy whose two values share a register needs no instruction.
        if (fixed_count == 0 && scratches == 0 && is_self_copy(inst->id(), ops, count)) return;
        for (size_t i = 0; i < scratches; ++i)
            if (scratch[i].load) load(homes_[scratch[i].vreg], scratch[i].reg);
        for (size_t i = 0; i < fixed_count; ++i)
            if (fixed_in[i] != kNoReg) fetch(homes_[fixed_vreg[i]], fixed_in[i]);
        a_->emitInst(inst->baseInst(), ops, count);
        for (size_t i = 0; i < fixed_count; ++i)
            if (fixed_out[i] != kNoReg) put(homes_[fixed_vreg[i]], fixed_out[i]);
        for (size_t i = 0; i < scratches; ++i)
            if (scratch[i].store) store(homes_[scratch[i].vreg], scratch[i].reg);
    }

    Result<QuickEmit, std::string> emit() {
        x86::Assembler a(cc_.code());
        a.addEncodingOptions(cc_.encodingOptions());
        a.addDiagnosticOptions(cc_.diagnosticOptions());
        a_ = &a;
        for (uint32_t k = 0; k < items_.size(); ++k) {
            BaseNode* node = items_[k].node;
            asmjit::Error err = asmjit::kErrorOk;
            switch (items_[k].type) {
                case NodeType::kFunc:
                    err = a.bind(node->as<asmjit::FuncNode>()->label());
                    if (!err) emit_prologue();
                    break;
                case NodeType::kLabel:
                    err = a.bind(node->as<asmjit::LabelNode>()->label());
                    // Code that runs on into the function's end returns.
                    if (!err && node == func_->exitNode()) emit_epilogue();
                    break;
                case NodeType::kConstPool: {
                    auto* pool = node->as<asmjit::ConstPoolNode>();
                    err = a.embedConstPool(pool->label(), pool->constPool());
                    break;
                }
                case NodeType::kAlign: {
                    auto* align = node->as<asmjit::AlignNode>();
                    err = a.align(align->alignMode(), align->alignment());
                    break;
                }
                case NodeType::kInst:
                    emit_inst(items_[k]);
                    break;
                case NodeType::kJump:
                    emit_inst(items_[k]);
                    break;
                case NodeType::kInvoke:
                    emit_invoke(k, node->as<asmjit::InvokeNode>());
                    break;
                case NodeType::kFuncRet:
                    emit_ret(node->as<asmjit::FuncRetNode>());
                    break;
                default:
                    break;
            }
            if (err) return fail(std::string(asmjit::DebugUtils::errorAsString(err)));
        }
        return QuickEmit::Emitted;
    }
};

}  // namespace

QuickRegisters::QuickRegisters() : buffers_(std::make_unique<Buffers>()) {}
QuickRegisters::~QuickRegisters() = default;

Result<QuickEmit, std::string> QuickRegisters::emit(asmjit::x86::Compiler& cc) {
    QuickPass pass(cc, *buffers_);
    return pass.run();
}

}  // namespace zorv
