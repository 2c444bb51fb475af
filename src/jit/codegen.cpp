#include "jit/codegen.hpp"

#include <sys/platform/x86.h>

#include <utility>

#include "jit/quick_registers.hpp"

namespace zorv {

namespace {

asmjit::TypeId type_id(WordType type) {
    return type == WordType::Double ? asmjit::TypeId::kFloat64 : asmjit::TypeId::kInt64;
}

std::string generator_error(asmjit::Error err) {
    return asmjit::DebugUtils::errorAsString(err);
}

}  // namespace

void Signature::fill(asmjit::FuncSignatureBuilder& out) const {
    out.setRet(result ? type_id(*result) : asmjit::TypeId::kVoid);
    for (WordType param : params) out.addArg(type_id(param));
}

Status<std::string> set_codegen_setting(CodegenSettings& settings, std::string_view name, std::string_view value) {
    if (name == "opt_level") {
        if (value != "none" && value != "speed" && value != "speed_and_size")
            return fail(std::string("unknown value for opt_level: ") + std::string(value));
        settings.opt_level = std::string(value);
        return Unit{};
    }
    if (name == "is_pic") {
        if (value != "true" && value != "false")
            return fail(std::string("is_pic expects true or false, got ") + std::string(value));
        settings.is_pic = value == "true";
        return Unit{};
    }
    return fail(std::string("unknown setting: ") + std::string(name));
}

Result<asmjit::Environment, std::string> host_isa_builder() {
    asmjit::Environment host = asmjit::Environment::host();
    if (!host.isArchX64()) return fail(std::string("the host architecture is not x86-64"));
    return host;
}

// The C library probed the processor before main; asking the processor
// again costs a trap per query under a hypervisor (microseconds each).
Result<TargetIsa, std::string> build_isa(const asmjit::Environment& host, const CodegenSettings& settings) {
    // Compiled code uses SSE2 doubles, which every x86-64 processor has;
    // a processor that reports otherwise is not one we can target.
    if (!CPU_FEATURE_ACTIVE(SSE2)) return fail(std::string("the host processor lacks SSE2"));
    return TargetIsa{host, settings};
}

bool host_has_sse4_1() {
    static const bool has = CPU_FEATURE_ACTIVE(SSE4_1);
    return has;
}

// ---- FunctionContext ------------------------------------------------------

// Keeps the builder's first error as text instead of letting it go unseen.
class FunctionContext::ErrorSink : public asmjit::ErrorHandler {
public:
    explicit ErrorSink(std::optional<std::string>& slot) : slot_(slot) {}
    void handleError(asmjit::Error err, const char* message, asmjit::BaseEmitter*) override {
        if (!slot_) slot_ = message && *message ? std::string(message) : generator_error(err);
    }

private:
    std::optional<std::string>& slot_;
};

FunctionContext::FunctionContext() = default;
FunctionContext::~FunctionContext() { clear(); }

// The code holder and the body builder live as long as the context: each
// body resets them, which keeps the blocks their zones took, so a later
// body (or another round of the same) reuses memory already touched
// instead of allocating and faulting in fresh pages.
Status<std::string> FunctionContext::begin(const JitModule& module, const Signature& signature,
                                           bool log_machine_code) {
    clear();
    logger_.reset();
    if (!code_) code_ = std::make_unique<asmjit::CodeHolder>();
    if (asmjit::Error err = code_->init(module.isa().environment)) {
        std::string text = generator_error(err);
        clear();
        return fail(std::move(text));
    }
    sink_ = std::make_unique<ErrorSink>(error_);
    code_->setErrorHandler(sink_.get());
    if (log_machine_code) {
        logger_ = std::make_unique<asmjit::StringLogger>();
        code_->setLogger(logger_.get());
    }
    if (!compiler_) compiler_ = std::make_unique<BodyBuilder>();
    compiler_->names_listed = log_machine_code;
    if (asmjit::Error err = code_->attach(compiler_.get()); err && !error_) error_ = generator_error(err);
    if (!error_) {
        active_ = true;
        asmjit::FuncSignatureBuilder sig;
        signature.fill(sig);
        function_ = compiler_->addFunc(sig);
    }
    if (error_) {
        std::string text = *error_;
        clear();
        return fail(std::move(text));
    }
    return Unit{};
}

// Detaches the builder and drops the body, keeping both objects' memory.
void FunctionContext::clear() {
    function_ = nullptr;
    active_ = false;
    if (code_) code_->reset(asmjit::ResetPolicy::kSoft);
    sink_.reset();
    error_.reset();
}

std::string FunctionContext::listing() const {
    if (!active_) return {};
    asmjit::String text;
    asmjit::FormatOptions options;
    asmjit::Formatter::formatNodeList(text, options, compiler_.get());
    return std::string(text.data(), text.size());
}

std::string FunctionContext::machine_listing() const {
    if (!logger_) return {};
    return std::string(logger_->data(), logger_->dataSize());
}

// ---- JitModule ------------------------------------------------------------

JitModule::JitModule(TargetIsa isa) : isa_(std::move(isa)) {}

JitModule::~JitModule() = default;

void JitModule::register_symbol(std::string name, const void* address) {
    if (!symbols_.count(name)) symbol_order_.push_back(name);
    symbols_[std::move(name)] = address;
}

const void* JitModule::symbol(std::string_view name) const {
    auto it = symbols_.find(std::string(name));
    return it == symbols_.end() ? nullptr : it->second;
}

std::vector<std::string> JitModule::symbol_names() const { return symbol_order_; }

Result<FuncId, std::string> JitModule::declare(std::string_view name, Linkage linkage, const Signature& signature) {
    auto it = decl_ids_.find(std::string(name));
    if (it != decl_ids_.end()) {
        const Declaration& earlier = decls_[it->second];
        if (earlier.signature.params != signature.params || earlier.signature.result != signature.result)
            return fail("incompatible declaration of " + std::string(name) + ": the signature differs");
        if ((earlier.linkage == Linkage::Import) != (linkage == Linkage::Import))
            return fail("incompatible declaration of " + std::string(name) + ": the linkage differs");
        return it->second;
    }
    FuncId id = static_cast<FuncId>(decls_.size());
    decls_.push_back(Declaration{std::string(name), linkage, signature});
    decl_ids_.emplace(std::string(name), id);
    return id;
}

const void* JitModule::stub(uint64_t key, const std::function<bool(asmjit::x86::Assembler&)>& emit) {
    auto found = stubs_.find(key);
    if (found != stubs_.end() && code_memory_.runs(found->second)) return found->second;
    asmjit::CodeHolder code;
    if (code.init(isa_.environment) != asmjit::kErrorOk) return nullptr;
    asmjit::x86::Assembler a(&code);
    if (!emit(a)) return nullptr;
    auto placed = code_memory_.add(code);
    if (!placed.ok()) return nullptr;
    stubs_[key] = placed.value();
    return placed.value();
}

const void* JitModule::call_address(FuncId id) const {
    if (id >= decls_.size()) return nullptr;
    const Declaration& decl = decls_[id];
    if (decl.linkage == Linkage::Import) return symbol(decl.name);
    return decl.finalized ? decl.defined : nullptr;
}

namespace {

// Whether the operand is one of `regs` or addresses memory through one.
bool names_any(const asmjit::Operand& op, uint32_t regs) {
    if (op.isPhysReg()) {
        const asmjit::BaseReg& reg = op.as<asmjit::BaseReg>();
        return reg.group() == asmjit::RegGroup::kGp && (regs >> reg.id() & 1);
    }
    if (!op.isMem()) return false;
    const asmjit::x86::Mem& mem = op.as<asmjit::x86::Mem>();
    auto gp = [](asmjit::RegType type) {
        return type == asmjit::RegType::kX86_Gpq || type == asmjit::RegType::kX86_Gpd;
    };
    return (mem.hasBaseReg() && gp(mem.baseType()) && (regs >> mem.baseId() & 1)) ||
           (mem.hasIndexReg() && gp(mem.indexType()) && (regs >> mem.indexId() & 1));
}

// Whether every callee-saved register the allocated code names is one its
// function saves (or keeps for no caller). The generator's allocator can
// place a value in one by its own moves without counting it as used, and
// then the prologue leaves it unsaved.
bool saves_what_it_names(const asmjit::x86::Compiler& cc) {
    uint32_t unsaved = 0;
    for (const asmjit::BaseNode* node = cc.firstNode(); node; node = node->next()) {
        if (node->isFunc()) {
            const asmjit::FuncFrame& frame = node->as<asmjit::FuncNode>()->frame();
            // The stack pointer is kept by the frame itself, as is the
            // frame pointer when there is one.
            unsaved = frame.preservedRegs(asmjit::RegGroup::kGp) & ~frame.savedRegs(asmjit::RegGroup::kGp) &
                      ~(1u << asmjit::x86::Gp::kIdSp);
            if (frame.hasPreservedFP()) unsaved &= ~(1u << asmjit::x86::Gp::kIdBp);
            continue;
        }
        if (!unsaved || !node->isInst()) continue;
        const asmjit::InstNode* inst = node->as<asmjit::InstNode>();
        for (uint32_t i = 0; i < inst->opCount(); ++i)
            if (names_any(inst->op(i), unsaved)) return false;
    }
    return true;
}

}  // namespace

Status<std::string> JitModule::define(FuncId id, FunctionContext& context) {
    if (id >= decls_.size()) return fail(std::string("undeclared function"));
    Declaration& decl = decls_[id];
    if (decl.linkage == Linkage::Import) return fail("cannot define the import " + decl.name);
    if (decl.defined) return fail("duplicate definition of " + decl.name);
    if (!context.active()) return fail("no function is being built for " + decl.name);
    if (context.error_) return fail(*context.error_);
    BodyBuilder& cc = context.compiler();
    cc.endFunc();
    if (!context.registers_) context.registers_ = std::make_unique<QuickRegisters>();
    // Our own assignment first; a body it declines goes to the generator's.
    auto quick = context.registers_->emit(cc);
    if (!quick.ok()) return fail(context.error_ ? *context.error_ : std::move(quick).error());
    if (context.error_) return fail(*context.error_);
    if (quick.value() == QuickEmit::Declined) {
        if (asmjit::Error err = cc.finalize()) return fail(context.error_ ? *context.error_ : generator_error(err));
        if (!saves_what_it_names(cc)) return fail(std::string(kUnsavedRegisters));
    }
    auto entry = code_memory_.add(*context.code_);
    if (!entry.ok()) return fail(std::move(entry).error());
    decl.defined = entry.value();
    return Unit{};
}

Status<std::string> JitModule::finalize() {
    // Imports need no work here: a call takes its helper's address when
    // it is built, so a declared but never called name needs no symbol.
    for (Declaration& decl : decls_)
        if (decl.linkage != Linkage::Import && decl.defined) decl.finalized = true;
    return Unit{};
}

const void* JitModule::finalized_address(FuncId id) const {
    if (id >= decls_.size() || !decls_[id].finalized) return nullptr;
    return decls_[id].defined;
}

}  // namespace zorv
