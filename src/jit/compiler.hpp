#pragma once
// The one object through which a virtual machine turns bytecode into
// machine code: the generator's module for the whole run (code stays valid
// while the compiler lives), the function being built, and the loop tier's
// bookkeeping. Made on first need; used by its VM's thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jit/helper_symbols.hpp"
#include "jit/known_places.hpp"
#include "jit/exit_plan.hpp"
#include "jit/global_samples.hpp"
#include "jit/leaf_calls.hpp"
#include "jit/site_kinds.hpp"
#include "jit/text_runs.hpp"
#include "support/result.hpp"

namespace zorv {

class FunctionContext;  // codegen.hpp
class JitModule;        // codegen.hpp

// Declared helpers of one compilation, by name.
using HelperRefs = std::unordered_map<std::string, uint32_t>;

struct JitCompiler {
    std::unique_ptr<FunctionContext> codegen_context;
    std::unique_ptr<JitModule> module;
    std::unordered_map<uint64_t, uint64_t> loop_hit_counts;
    std::unordered_map<uint64_t, const void*> compiled_loops;
    std::unordered_set<uint64_t> failed_loop_targets;
    // The kind each call result, element read and name load last gave, by
    // (chunk, instruction): code is compiled for that kind, and a site that
    // meets another records it for the next compilation. The map keeps its
    // entries in place, so compiled code holds their addresses.
    std::map<std::pair<const void*, size_t>, int64_t> site_kinds;
    // The sites whose Int is the default, not a kind any value gave: a
    // later compilation's sample still decides them.
    std::set<std::pair<const void*, size_t>> guessed_sites;
    // Field positions of the struct element sites, kept in place the same way.
    std::map<std::pair<const void*, size_t>, JitFieldSite> field_sites;
    // The plans of every side exit compiled so far, in place for the code.
    std::deque<JitExitPlan> exit_plans;
    // Leaf callees by (chunk, argument kinds), in place for the code, and
    // how a name is guessed to a callee (set by the VM).
    JitLeafTable leaves;
    JitCalleeLookup callee_lookup;
    JitCompiledCallee callee_compiled;
    JitGlobalSample global_sample;
    // The key objects of the receivers method leaf calls were compiled
    // for, held so that their addresses name no other text later.
    std::deque<std::vector<StrRef>> receiver_shapes;
    // Straight-line units' globals' places kept from entry to entry (place,
    // token), in place for the code.
    std::vector<std::unique_ptr<std::array<int64_t, 2>>> place_memos;
    // What the helper that finds a unit's known places again reads (see
    // known_places.hpp), in place for the code.
    std::deque<JitPlaceList> place_lists;
    // The builtins compiled code calls, by name, in place for the code.
    std::map<std::string, Value> natives;
    // What the helpers of the text runs compiled so far read, in place for the code.
    std::deque<JitTextRun> text_runs;
    // The text (or null) constants struct literals take as fields, as the
    // Values the code hands over, in place for it.
    std::deque<Value> literal_constants;
    // Numbers the module symbols of compiled units: traces name units as
    // the source does, but two units may share a name ("<lambda>").
    uint64_t next_unit = 0;

    JitCompiler();
    JitCompiler(JitCompiler&&) noexcept;
    JitCompiler& operator=(JitCompiler&&) noexcept;
    ~JitCompiler();

    // Settings, host target and a module with every helper registered;
    // either all of it or the reason it cannot be had.
    static Result<JitCompiler, std::string> create();
    // Whether `create` can succeed on this host, without making the module
    // or registering a helper: the run command asks before any code is hot.
    static bool host_supported();
};

// Declares the helpers a compilation entry may call (and, for scripts, the
// unregistered guard names); a refusal fails that compilation only.
Result<HelperRefs, std::string> declare_helpers(JitCompiler& compiler, JitEntryKind entry);

}  // namespace zorv
