// The register allocator's self-check, as a release build of asmjit has it.
//
// Debian's static asmjit is built without NDEBUG, so after every
// instruction it places, its local register allocator walks its whole
// register map to assert it is consistent: on short programs that walk is
// most of the time a compilation takes (a tenth of a float kernel's run).
// In a release build the check is an empty inline member. The archive emits
// it as a weak symbol, so this strong, empty definition is the one the
// allocator calls; the allocation itself is untouched.
#include <asmjit/core/api-config.h>

ASMJIT_BEGIN_NAMESPACE

struct RAAssignment {
    void verify() noexcept;
};

void RAAssignment::verify() noexcept {}

ASMJIT_END_NAMESPACE
