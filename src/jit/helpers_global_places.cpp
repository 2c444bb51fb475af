// The places of globals kept across helper calls: the token of a
// straight-line unit's entry, by which it keeps the places of its globals
// that earlier entries found (translate_global_words.cpp), and the known
// places found again after a slow path (translate_known_places.cpp).
// A place found under the same structure epoch is still the name's binding
// (or the chunk's builtin value); the rest of the token's conditions are
// those of the place helpers' own answers, taken for every name at once.
#include "jit/helpers.hpp"
#include "jit/known_places.hpp"
#include "vm/handlers.hpp"
#include "vm/vm.hpp"

using namespace zorv;

extern "C" {

int64_t jit_global_places_token(JitContext* ctx) {
    if (!ctx || !ctx->vm) return 0;
    Vm& vm = *ctx->vm;
    if (vm.debug_vm || vm.frames.empty() || !globals_private(vm) || vm.globals->environment.tracker()) return 0;
    // No name of the frame's own, and no cell: every name means a global.
    const CallFrame& frame = vm.frames.back();
    if (!frame.named_values.empty()) return 0;
    const CaptureMap* cells = frame.capture_cells();
    if (cells && !cells->empty()) return 0;
    return static_cast<int64_t>(vm.globals->environment.structure_epoch());
}

}  // extern "C"

// After a slow path's helper call: the known places as the VM's cache now
// answers them (where a global lies moves only when names are defined,
// rebound or shared, which such a call may have done).
extern "C" int64_t jit_global_places_again(JitContext* ctx, const JitPlaceList* list, const Value** words,
                                           int64_t mask) {
    auto bits = static_cast<uint64_t>(mask);
    for (size_t i = 0; i < list->asks.size() && i < 64; ++i) {
        if (!(bits >> i & 1)) continue;
        const JitPlaceList::Ask& ask = list->asks[i];
        const Value* place = ask.writes ? jit_global_binding_at(ctx, ask.name, ask.index, ask.global_only)
                                        : jit_global_value_at(ctx, ask.name, ask.index, ask.global_only);
        if (!place) return 0;
        words[i] = place;
    }
    return 1;
}
