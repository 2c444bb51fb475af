#pragma once
// The slots the common fused runs name are proved inside their chunk's
// count once, when the companion is made; each frame's window holds that
// many slots, so those runs read and write their slots without a test.
#include "vm/vm.hpp"

namespace zorv {

// Puts back the plain instruction (whose handler refuses a bad slot) at
// every run of those kinds that names a slot past the count.
void refuse_runs_past_slots(ChunkRuntime& runtime);

}  // namespace zorv
