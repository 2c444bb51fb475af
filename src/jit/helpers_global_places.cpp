// The places of globals kept across helper calls: the token of a
// straight-line unit's entry, by which it keeps the places of its globals
// that earlier entries found (translate_global_words.cpp), and the known
// places found again after a slow path (translate_known_places.cpp).
// A place found under the same slot key is still the name's binding
// (or the chunk's builtin value); the rest of the token's conditions are
// those of the place helpers' own answers, taken for every name at once.
#include <cstring>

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
    return static_cast<int64_t>(global_slot_key(vm, *vm.chunk));
}

}  // extern "C"

namespace {

// An array's items and count as compiled code reads them where it may
// (count 0: no array there, or, for a write, one another Value holds).
struct Measured {
    const Value* items = nullptr;
    uint64_t count = 0;
};

Measured measure_array(const Value* place, bool writes) {
    if (place->tag() != ValueTag::Array) return {};
    if (writes && place->object()->refs.load(std::memory_order_relaxed) != 1) return {};
    const std::vector<Value>& held = place->items();
    return {held.data(), held.size()};
}

// The place the VM's cache answers, the cache filled again first where it
// went stale (the helpers the slow paths call leave it so at times).
const Value* ask_place(JitContext* ctx, const JitPlaceList::Ask& ask) {
    auto ask_cache = [&] {
        return ask.writes ? jit_global_binding_at(ctx, ask.name, ask.index, ask.global_only)
                          : jit_global_value_at(ctx, ask.name, ask.index, ask.global_only);
    };
    if (const Value* place = ask_cache()) return place;
    if (!ctx || !ctx->vm || !ctx->vm->chunk || static_cast<size_t>(ask.index) >= ctx->vm->chunk->global_slots.size())
        return nullptr;
    resolved_global(*ctx->vm, static_cast<uint32_t>(ask.index));
    return ask_cache();
}

}  // namespace

// After a slow path's helper call: the known places as the VM's cache now
// answers them (where a global lies moves only when names are defined,
// rebound or shared, which such a call may have done), and the arrays
// there as they now are.
extern "C" int64_t jit_global_places_again(JitContext* ctx, const JitPlaceList* list, const Value** words,
                                           int64_t mask, int64_t arrays) {
    size_t count = list->asks.size();
    for (size_t i = 0; i < count && i < 64; ++i) {
        if (!(static_cast<uint64_t>(mask) >> i & 1)) continue;
        const Value* place = ask_place(ctx, list->asks[i]);
        if (!place) return 0;
        words[i] = place;
    }
    for (size_t i = 0; i < count && i < 64; ++i) {
        if (!(static_cast<uint64_t>(arrays) >> i & 1)) continue;
        Measured measured = measure_array(words[i], list->asks[i].writes);
        std::memcpy(words + count + 2 * i, &measured, sizeof measured);
    }
    return 1;
}

namespace {

// The generation sites take after helper calls: the one found last while
// the globals' token is the entry's still; else a new one, none kept so
// far standing, and no later token is asked.
int64_t check_places(JitContext* ctx, int64_t* block) {
    int64_t entry = block[kPlaceEntryToken];
    if (entry != 0) {
        int64_t token = jit_global_places_token(ctx);
        if (token != 0 && token == entry) {
            block[kPlaceToken] = token;
            return block[kPlaceValid] = block[kPlaceGeneration];
        }
        block[kPlaceEntryToken] = 0;
    }
    block[kPlaceToken] = 0;
    return block[kPlaceValid] = ++block[kPlaceGeneration];
}

// The place the VM's cache answers for the question (null where it cannot).
const Value* ask_cache(JitContext* ctx, const JitPlaceAsk& ask) {
    return ask.writes ? jit_global_binding_at(ctx, ask.name, ask.index, ask.global_only)
                      : jit_global_value_at(ctx, ask.name, ask.index, ask.global_only);
}

// The cache's answer, kept in the generation sites take, and for later
// entries under the token it stands for.
[[gnu::noinline]] const Value* keep_place(JitContext* ctx, int64_t* block, const JitPlaceSite& site, int64_t valid) {
    const Value* place = ask_cache(ctx, site.ask);
    if (!place) return nullptr;
    block[site.kept.place] = reinterpret_cast<int64_t>(place);
    block[site.kept.generation] = valid;
    if (site.kept.memo) *site.kept.memo = {reinterpret_cast<int64_t>(place), block[kPlaceToken]};
    return place;
}

}  // namespace

// With no entry token left, every helper call starts a new generation
// (check_places), so a site after one asks the cache again.
extern "C" const Value* jit_global_place_kept(JitContext* ctx, int64_t* block, const JitPlaceSite* site) {
    int64_t valid = block[kPlaceValid];
    if (valid == kPlacesUnchecked) valid = check_places(ctx, block);
    if (block[site->kept.generation] == valid) return reinterpret_cast<const Value*>(block[site->kept.place]);
    return keep_place(ctx, block, *site, valid);
}
