// Array patterns bound into slots in one run: see unpack_runs.hpp.
#include "vm/unpack_runs.hpp"

#include "benchmarks/runtime_measurements.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

// The most room a spare may keep: the literals that take it are small, and
// a large array's room would otherwise live on in each of them.
constexpr size_t kMostSpareRoom = 8;

// The run's length from the Dup at `i`, or 0 where the code there is not
// such a binding: positions Int constants rising from 0 on, each name's
// slot one its frame holds (a past slot keeps its checked define).
uint32_t unpack_length(const ChunkRuntime& runtime, size_t i, uint32_t& names) {
    const std::vector<Instruction>& code = runtime.base_code;
    const BytecodeChunk& chunk = *runtime.chunk;
    int64_t last = -1;
    names = 0;
    for (; i + kUnpackNameLength < code.size() && code[i].op == Opcode::Dup; i += kUnpackNameLength, ++names) {
        if (names == kMostUnpackedNames) return 0;
        const Instruction& position = code[i + 1];
        if (position.op != Opcode::LoadConst || position.a >= runtime.constants.size()) return 0;
        const Value& constant = runtime.constants[position.a];
        if (!constant.is(ValueTag::Int) || constant.as_int() <= last) return 0;
        last = constant.as_int();
        const Instruction& part = code[i + 2];
        if (part.op != Opcode::CallNative || part.b != 2 || chunk.text(part) != kPatternItemNative) return 0;
        const Instruction& define = code[i + 3];
        if (define.op != Opcode::DefineLocal || define.a >= runtime.local_count) return 0;
        if (code[i + 4].op != Opcode::Pop) return 0;
    }
    if (names == 0 || i >= code.size() || code[i].op != Opcode::Pop) return 0;
    return names * kUnpackNameLength + 1;
}

}  // namespace

// Each name's call counts as a native call where runs are measured, so
// the runs are left out there.
void mark_unpack_runs(ChunkRuntime& runtime) {
    if (runtime_measurements_active()) return;
    for (size_t i = 0; i < runtime.base_code.size() && i < runtime.code.size(); ++i) {
        if (runtime.base_code[i].op != Opcode::Dup || !(runtime.code[i] == runtime.base_code[i])) continue;
        uint32_t names = 0;
        if (uint32_t length = unpack_length(runtime, i, names)) {
            runtime.code[i] = Instruction(static_cast<Opcode>(vm_kind::UnpackIntoSlots), names, 0, 0, length);
            i += length - 1;
        }
    }
}

// As the item part binds them: the item at the position, Null past the
// end or for a value that is no array. The positions rise, so an array
// only the stack holds hands each item over once.
bool unpack_into_slots(Vm& vm, const Instruction& run) {
    if (vm.stack.empty()) return false;
    const Instruction* name = vm.chunk->base_code.data() + (&run - vm.chunk->code.data());
    Value& value = vm.stack.back();
    bool array = value.is(ValueTag::Array);
    std::vector<Value>* owned = array && value.payload_is_unique() ? &value.mut_payload<ListObject>().items : nullptr;
    const std::vector<Value>* shared = array && !owned ? &value.items() : nullptr;
    for (uint32_t k = 0; k < run.a; ++k, name += kUnpackNameLength) {
        auto at = static_cast<uint64_t>(vm.chunk->constants[name[1].a].as_int());
        uint32_t slot = name[3].a;
        if (owned && at < owned->size()) {
            vm.locals[slot] = std::move((*owned)[at]);
        } else if (shared && at < shared->size()) {
            vm.locals[slot] = (*shared)[at];
        } else {
            vm.locals[slot] = Value::null();
        }
        vm.locals_init[slot] = 1;
    }
    // Its items gone or let go, a list of no set becomes the spare.
    if (owned && !vm.spare_list.has_object() && !value.payload<ListObject>().indexed_set &&
        owned->capacity() <= kMostSpareRoom) {
        owned->clear();
        vm.spare_list = std::move(value);
    }
    vm.stack.pop_back();
    return true;
}

}  // namespace zorv
