// The step of `for x in g` over a generator in a frame slot, made from
// compiled code as the VM's for step makes it: one resumption, the item a
// word of the site's kind, or handed to the VM on its stack when it is no
// such word, the loop's end, or the body's failure thrown at the loop.
#include "benchmarks/runtime_measurements.hpp"
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "vm/generator_relay.hpp"
#include "vm/generators.hpp"
#include "vm/vm.hpp"

using namespace zorv;

extern "C" int64_t jit_for_generator_step(JitContext* ctx, int64_t slot, int64_t* word, int64_t* site,
                                          int64_t expected) {
    if (!ctx || !ctx->vm || !ctx->value_stack || !word || slot < 0) return 2;
    Vm& vm = *ctx->vm;
    if (static_cast<uint64_t>(slot) >= vm.locals_count || !vm.locals[slot].is(ValueTag::BytecodeGenerator)) return 2;
    // The slot keeps the generator alive throughout, as the VM's step has it.
    add_runtime_counter(RuntimeCounter::VmGeneratorResumeAttempts);
    Value yielded;
    StepOutcome step = resume_uncounted(vm, vm.locals[slot], yielded);
    if (step == StepOutcome::Ended) return 0;
    if (step == StepOutcome::Failed) {
        std::string message = std::move(vm.run_error);
        ctx->pending_error = value_error(message);
        jit_side_exit(ctx, kJitExitError, std::move(message));
        return 0;
    }
    if (jit_site_word(ctx, site, expected, yielded, *word)) return 1;
    ctx->value_stack->push_back(std::move(yielded));
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}
