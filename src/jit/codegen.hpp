#pragma once
// Our own thin layer over the machine-code generator: named settings, the
// host target, and one module of declared, defined and finalized
// functions. The translation builds bodies through `FunctionContext`; the
// rest of the JIT sees only these records. This is the one header that
// pulls in the generator, so only files of this folder include it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <asmjit/x86.h>

#include "jit/body_builder.hpp"
#include "jit/code_arena.hpp"
#include "support/result.hpp"

namespace zorv {

// The two value types that cross a compiled signature.
enum class WordType : uint8_t { Word, Double };

// Parameters and result of a compiled function or helper, in the host's
// default calling convention.
struct Signature {
    std::vector<WordType> params;
    std::optional<WordType> result;

    // Fills a generator signature (it points into its own storage, so it
    // is filled in place rather than returned).
    void fill(asmjit::FuncSignatureBuilder& out) const;
};

struct CodegenSettings {
    std::string opt_level = "none";
    bool is_pic = false;
};

// Sets a named setting; an unknown name or value comes back as its text.
Status<std::string> set_codegen_setting(CodegenSettings& settings, std::string_view name, std::string_view value);

// What the module compiles for: the host's environment and features.
struct TargetIsa {
    asmjit::Environment environment;
    CodegenSettings settings;
};

// The host target, or why the host cannot be targeted.
Result<asmjit::Environment, std::string> host_isa_builder();
Result<TargetIsa, std::string> build_isa(const asmjit::Environment& host, const CodegenSettings& settings);

// Whether the host has SSE4.1 (roundsd, pextrq), read from the features the
// C library found at start-up.
bool host_has_sse4_1();

enum class Linkage : uint8_t { Import, Local, Export };
using FuncId = uint32_t;

// Why JitModule::define refused a body whose allocation uses a
// callee-saved register the function does not save.
inline constexpr std::string_view kUnsavedRegisters = "a callee-saved register is used unsaved";

class JitModule;
class QuickRegisters;

// The one function being built: its code buffer and body builder, kept
// from one body to the next. Reset before every compilation and cleared
// after each definition.
class FunctionContext {
public:
    FunctionContext();
    ~FunctionContext();
    FunctionContext(const FunctionContext&) = delete;
    FunctionContext& operator=(const FunctionContext&) = delete;

    // Starts a body of the given signature for the module's target; with
    // `log_machine_code` the final instructions are kept as text.
    Status<std::string> begin(const JitModule& module, const Signature& signature, bool log_machine_code = false);
    void clear();
    bool active() const noexcept { return active_; }

    BodyBuilder& compiler() { return *compiler_; }
    asmjit::FuncNode* function() { return function_; }
    // The first error the builder reported since `begin`, if any.
    const std::optional<std::string>& error() const noexcept { return error_; }
    // A listing of the body built so far.
    std::string listing() const;
    // The machine code of the last definition, when it was logged.
    std::string machine_listing() const;

private:
    friend class JitModule;
    class ErrorSink;

    std::unique_ptr<asmjit::CodeHolder> code_;
    std::unique_ptr<BodyBuilder> compiler_;
    std::unique_ptr<ErrorSink> sink_;
    std::unique_ptr<asmjit::StringLogger> logger_;
    std::unique_ptr<QuickRegisters> registers_;
    asmjit::FuncNode* function_ = nullptr;
    bool active_ = false;
    std::optional<std::string> error_;
};

// Every declaration and definition of a run, the executable memory, and
// the symbols that imports resolve to. Code stays valid until the module
// is dropped: nothing is ever removed.
class JitModule {
public:
    explicit JitModule(TargetIsa isa);
    ~JitModule();
    JitModule(const JitModule&) = delete;
    JitModule& operator=(const JitModule&) = delete;

    const TargetIsa& isa() const noexcept { return isa_; }

    void register_symbol(std::string name, const void* address);
    const void* symbol(std::string_view name) const;
    std::vector<std::string> symbol_names() const;

    // The same name again with the same signature and a compatible
    // linkage gives the same id.
    Result<FuncId, std::string> declare(std::string_view name, Linkage linkage, const Signature& signature);
    const Signature& signature(FuncId id) const { return decls_[id].signature; }
    // Where a call to a declared function goes; null for an import whose
    // symbol was never registered or a function not yet finalized.
    const void* call_address(FuncId id) const;

    // Compiles the body in `context` as the function `id`, its registers
    // assigned by ours (quick_registers.hpp) or, for a body ours declines,
    // by the generator's allocator; such a body that names a callee-saved
    // register its function does not save is refused with kUnsavedRegisters
    // (nothing is added to the code memory).
    Status<std::string> define(FuncId id, FunctionContext& context);
    // Makes every defined function callable.
    Status<std::string> finalize();
    // Functions defined while the code is held share pages and become
    // executable at the last release, with one protection change (see
    // CodeArena); none of them may run before it.
    void hold_code() { code_memory_.hold(); }
    Status<std::string> release_code() { return code_memory_.release(); }
    // Whether defined code at `at` can run: false once a held run's
    // protection change failed, and how many such runs there were.
    bool code_runs(const void* at) const { return code_memory_.runs(at); }
    size_t lost_code_runs() const noexcept { return code_memory_.lost_runs(); }
    const void* finalized_address(FuncId id) const;

    // A small piece of code units call (a packed or a cold call's stub),
    // made by `emit` on first use under the family's `key`, in the
    // module's code memory: made while a unit is built, it shares the
    // unit's pages and its one protection change. Null when it cannot be
    // made; one whose run never turned executable is made again.
    const void* stub(uint64_t key, const std::function<bool(asmjit::x86::Assembler&)>& emit);

private:
    struct Declaration {
        std::string name;
        Linkage linkage;
        Signature signature;
        const void* defined = nullptr;  // in executable memory, once defined
        bool finalized = false;
    };

    TargetIsa isa_;
    // Code pages (never writable and executable at once).
    CodeArena code_memory_;
    std::unordered_map<std::string, const void*> symbols_;
    std::vector<std::string> symbol_order_;
    std::vector<Declaration> decls_;
    std::unordered_map<std::string, FuncId> decl_ids_;
    std::unordered_map<uint64_t, const void*> stubs_;
};

}  // namespace zorv
