/*
 * Sets up the compiler a virtual machine uses and gives a compilation the ids of the helpers it
 * may call. `create` fixes the settings, targets the host and registers the helper addresses by
 * name; `declare_helpers` later turns the same symbol table into import declarations. The names
 * join the two steps, since an import's call address comes from the symbol registered under its
 * name.
 */
#include "jit/compiler.hpp"

#include "jit/codegen.hpp"

namespace zorv {

namespace {

// Reads one character per parameter: 'd' is a Double, anything else a Word. So params "dd" with
// result '-' give two Doubles and no result.
Signature signature_of(const HelperSymbol& helper) {
    Signature sig;
    for (const char* p = helper.params; *p; ++p) sig.params.push_back(*p == 'd' ? WordType::Double : WordType::Word);
    if (helper.result != '-') sig.result = helper.result == 'd' ? WordType::Double : WordType::Word;
    return sig;
}

Status<std::string> declare_one(JitModule& module, const HelperSymbol& helper, HelperRefs& refs) {
    auto id = module.declare(helper.name, Linkage::Import, signature_of(helper));
    if (!id.ok()) return fail("Failed to declare " + std::string(helper.name) + ": " + id.error());
    refs[helper.name] = *id;
    return Unit{};
}

}  // namespace

// Defined here, where codegen.hpp makes FunctionContext and JitModule complete: the unique_ptr
// members could not destroy them from the header's forward declarations.
JitCompiler::JitCompiler() = default;
JitCompiler::JitCompiler(JitCompiler&&) noexcept = default;
JitCompiler& JitCompiler::operator=(JitCompiler&&) noexcept = default;
JitCompiler::~JitCompiler() = default;

Result<JitCompiler, std::string> JitCompiler::create() {
    CodegenSettings settings;
    if (auto set = set_codegen_setting(settings, "opt_level", "speed"); !set.ok()) return fail(std::move(set).error());
    if (auto set = set_codegen_setting(settings, "is_pic", "false"); !set.ok()) return fail(std::move(set).error());
    auto host = host_isa_builder();
    if (!host.ok()) return fail("Failed to create ISA builder: " + host.error());
    auto isa = build_isa(*host, settings);
    if (!isa.ok()) return fail("Failed to create ISA: " + isa.error());
    JitCompiler compiler;
    compiler.module = std::make_unique<JitModule>(std::move(*isa));
    for (const HelperSymbol& helper : runtime_helper_symbols())
        compiler.module->register_symbol(helper.name, helper.address);
    compiler.codegen_context = std::make_unique<FunctionContext>();
    return compiler;
}

// The architecture only: SSE2 belongs to x86-64 itself, so the processor
// is asked (which reads the system's files) only when a compiler is made.
bool JitCompiler::host_supported() { return host_isa_builder().ok(); }

Result<HelperRefs, std::string> declare_helpers(JitCompiler& compiler, JitEntryKind entry) {
    HelperRefs refs;
    for (const HelperSymbol& helper : runtime_helper_symbols()) {
        // `entries` is a bit set, so one helper can serve several entry kinds; a helper without
        // this entry's bit gets no id in `refs`.
        if (!(helper.entries & entry)) continue;
        if (auto declared = declare_one(*compiler.module, helper, refs); !declared.ok())
            return fail(std::move(declared).error());
    }
    if (entry == kJitEntryScript)
        for (const HelperSymbol& name : unregistered_script_declarations())
            if (auto declared = declare_one(*compiler.module, name, refs); !declared.ok())
                return fail(std::move(declared).error());
    return refs;
}

}  // namespace zorv
