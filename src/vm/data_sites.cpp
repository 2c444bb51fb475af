// Data sites of a chunk's loop code: each FieldGet, FieldSet and
// MakeStruct gets its own cache, element writes that cannot fail their
// mutability check are marked, and the common struct field sequences
// become single runs of the loop.
#include <string>
#include <string_view>

#include "vm/field_access.hpp"
#include "vm/local_runs.hpp"
#include "vm/struct_type_ids.hpp"

namespace zorv {

bool is_arg_parser_method_name(std::string_view name) {
    return name == "help" || name == "parse" || name == "add_argument";
}

namespace {

uint32_t new_field_site(ChunkRuntime& runtime, const StrRef& name) {
    FieldCache cache;
    cache.arg_parser_name = is_arg_parser_method_name(name->text);
    runtime.field_caches.push_back(std::move(cache));
    return static_cast<uint32_t>(runtime.field_caches.size() - 1);
}

// One key object per field name across the process, so that structs of a
// type built by different literals (in any chunk or VM) share their keys
// and a site's cache keeps hitting while it sees all of them. The object
// is immortal: copying or freeing a struct's table changes no key's count.
StrRef shared_field_key(const StrRef& name) { return immortal_text_value(ValueTag::Str, name->text).shared_text(); }

// The table a literal starts from: its fields in source order with Null
// values, a repeated name kept once, at its first place, holding the value
// written last (as a dictionary literal's repeated key does).
StructSite new_struct_site(const BytecodeChunk& chunk, const Instruction& ins) {
    StructSite site;
    site.type_name = chunk.text(ins);
    site.type_id = struct_type_id(site.type_name);
    const std::vector<StrRef>& fields = chunk.list(ins);
    site.prototype.reserve(fields.size());
    for (const StrRef& name : fields) {
        if (site.prototype.find(name->text)) {
            uint32_t entry = 0;
            while (site.prototype.entries()[entry].key->text != name->text) ++entry;
            for (uint32_t& earlier : site.entry_of) {
                if (earlier == entry) earlier = kDroppedField;
            }
            site.entry_of.push_back(entry);
            site.in_order = false;
            continue;
        }
        site.entry_of.push_back(static_cast<uint32_t>(site.prototype.size()));
        site.prototype.insert_or_assign(shared_field_key(name), Value::null());
    }
    return site;
}

Instruction field_run(uint8_t kind, uint32_t a, uint32_t b, const Instruction& field) {
    return Instruction(static_cast<Opcode>(kind), a, b, field.a, field.b);
}

bool slot_mutable(const BytecodeChunk& chunk, uint32_t slot) {
    return slot >= chunk.local_binding_kinds.size() || chunk.local_binding_kinds[slot] == BindingKind::Mutable;
}

// The run starting at a LoadLocal, or the LoadLocal itself.
Instruction field_run_at(const BytecodeChunk& chunk, const std::vector<Instruction>& base, size_t i) {
    auto op_at = [&](size_t k) { return k < base.size() ? base[k].op : Opcode::Nop; };
    const Instruction& load = base[i];
    if (op_at(i + 1) == Opcode::FieldGet && base[i + 1].b) {
        // A next instruction the run may take along (a call, a method's
        // FieldGet, a store) is tested for; any other, never.
        Opcode next = op_at(i + 2);
        bool joins = next == Opcode::Call || next == Opcode::FieldGet || next == Opcode::StoreLocal ||
                     next == Opcode::DefineLocal;
        return field_run(joins ? vm_kind::LocalField : vm_kind::LocalFieldRead, load.a, 0, base[i + 1]);
    }
    // The loop code holds a plain StoreLocal only for a mutable slot in range.
    if (op_at(i + 1) == Opcode::FieldSet && base[i + 1].b && op_at(i + 2) == Opcode::StoreLocal &&
        base[i + 2].a == load.a && op_at(i + 3) == Opcode::Pop) {
        return field_run(vm_kind::LocalFieldSet, load.a, 0, base[i + 1]);
    }
    if (op_at(i + 1) != Opcode::IndexGetInPlace) return load;
    uint32_t container = base[i + 1].a;
    if (op_at(i + 2) == Opcode::FieldGet && base[i + 2].b) {
        return field_run(vm_kind::LocalIndexField, load.a, container, base[i + 2]);
    }
    bool write_back = op_at(i + 2) == Opcode::FieldSet && base[i + 2].b && op_at(i + 3) == Opcode::LoadLocal &&
                      base[i + 3].a == load.a && op_at(i + 4) == Opcode::IndexSetInPlace &&
                      base[i + 4].a == container && op_at(i + 5) == Opcode::Pop;
    if (write_back && slot_mutable(chunk, container)) {
        return field_run(vm_kind::LocalIndexFieldSet, load.a, container, base[i + 2]);
    }
    return load;
}

// The loads an element run reads its index from where it lies: a local,
// a constant, or a global (`tasks[current].f`), whose load the runs check
// again when they execute.
bool plain_index_load(Opcode op) {
    return op == Opcode::LoadLocal || op == Opcode::LoadConst || op == Opcode::LoadGlobal || op == Opcode::LoadVar;
}

// `g[i].f = v` inside a function, the run starting at its IndexGet:
// the global's element is written where it lies.
Instruction global_element_run_at(const std::vector<Instruction>& base, size_t i) {
    auto op_at = [&](size_t k) { return k < base.size() ? base[k].op : Opcode::Nop; };
    const Instruction& field = base[i + 1 < base.size() ? i + 1 : i];
    if (op_at(i + 1) != Opcode::FieldSet || !field.b) return base[i];
    const Instruction& load = base[i + 2];
    const Instruction& store = i + 5 < base.size() ? base[i + 5] : base[i];
    bool by_var = op_at(i + 2) == Opcode::LoadVar && op_at(i + 5) == Opcode::StoreVar;
    bool by_global = op_at(i + 2) == Opcode::LoadGlobal && op_at(i + 5) == Opcode::StoreGlobal;
    bool reload = plain_index_load(op_at(i + 3));
    if (!(by_var || by_global) || load.a != store.a || !reload || op_at(i + 4) != Opcode::IndexSet ||
        op_at(i + 6) != Opcode::Pop) {
        return base[i];
    }
    return Instruction(static_cast<Opcode>(vm_kind::GlobalElementFieldSet), load.a, by_global ? 1 : 0, field.a,
                       field.b);
}

// Whether `store` writes the global that `load` read, as the compiler
// stores an updated container back.
bool stores_loaded_global(const Instruction& load, const Instruction& store) {
    if (load.a != store.a) return false;
    return (load.op == Opcode::LoadVar && store.op == Opcode::StoreVar) ||
           (load.op == Opcode::LoadGlobal && store.op == Opcode::StoreGlobal);
}

// The runs starting at the load of a global array followed by a plain
// index load: `g[i].f` and `g[i]` are read where the element lies, and
// `g[i] = v` and `g[i].f = v` write it there, so the array is never
// pushed and its count never touched. `code` already holds the runs found
// at later positions.
Instruction global_index_run_at(const std::vector<Instruction>& base, const std::vector<Instruction>& code,
                                size_t i) {
    auto op_at = [&](size_t k) { return k < base.size() ? base[k].op : Opcode::Nop; };
    if (!plain_index_load(op_at(i + 1))) return base[i];
    uint32_t a = base[i].a, b = base[i + 1].a;
    if (op_at(i + 2) == Opcode::IndexGet && op_at(i + 3) == Opcode::FieldGet && base[i + 3].b) {
        return Instruction(static_cast<Opcode>(vm_kind::GlobalIndexField), a, b, base[i + 3].a, base[i + 3].b);
    }
    if (op_at(i + 2) == Opcode::IndexSet && op_at(i + 4) == Opcode::Pop && stores_loaded_global(base[i], base[i + 3])) {
        return Instruction(static_cast<Opcode>(vm_kind::GlobalIndexSet), a, b);
    }
    const Instruction& field_run = i + 2 < code.size() ? code[i + 2] : base[i];
    if (static_cast<uint8_t>(field_run.op) == vm_kind::GlobalElementFieldSet && field_run.a == a &&
        field_run.b == (base[i].op == Opcode::LoadGlobal) && base[i + 5] == base[i + 1]) {
        return Instruction(static_cast<Opcode>(vm_kind::GlobalIndexFieldSet), a, b, field_run.c, field_run.d);
    }
    if (op_at(i + 2) == Opcode::IndexGet) return Instruction(static_cast<Opcode>(vm_kind::GlobalIndexGet), a, b);
    return base[i];
}

// `g.m(x)`: the receiver loaded again for the FieldGet of a call, which
// the run answers from the global itself.
Instruction global_method_run_at(const std::vector<Instruction>& base, size_t i) {
    if (i + 2 >= base.size() || base[i + 1].op != Opcode::FieldGet || !base[i + 1].b || base[i + 2].op != Opcode::Call) {
        return base[i];
    }
    return Instruction(static_cast<Opcode>(vm_kind::GlobalMethod), base[i].a, base[i].op == Opcode::LoadVar);
}

// Whether a store of a slot or a global and its Pop follow the literal
// at `i` (`x = T { ... }`), where the loop may refill x's record.
bool stored_by_next(const std::vector<Instruction>& base, size_t i) {
    if (i + 2 >= base.size() || base[i + 2].op != Opcode::Pop) return false;
    return base[i + 1].op == Opcode::StoreLocal || base[i + 1].op == Opcode::StoreVar;
}

// `g[i].f op g[i].h`: the same global and index loads, nothing between.
bool same_element_pair(const ChunkRuntime& runtime, size_t i) {
    const std::vector<Instruction>& base = runtime.base_code;
    if (i + 8 >= base.size() || static_cast<uint8_t>(runtime.code[i + 4].op) != vm_kind::GlobalIndexField) return false;
    return base[i + 4] == base[i] && base[i + 5] == base[i + 1] && arith_code(base[i + 8].op) >= 0;
}

}  // namespace

void mark_global_field_runs(ChunkRuntime& runtime) {
    const std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    for (size_t i = 0; i + 5 < code.size(); ++i) {
        if (static_cast<uint8_t>(code[i].op) != vm_kind::GlobalIndexField) continue;
        if (same_element_pair(runtime, i)) {
            bool stored = i + 10 < code.size() && static_cast<uint8_t>(code[i + 9].op) == vm_kind::GlobalIndexFieldSet &&
                          base[i + 9] == base[i] && base[i + 10] == base[i + 1];
            code[i].op = static_cast<Opcode>(stored ? vm_kind::GlobalFieldUpdate : vm_kind::GlobalFieldPairArith);
            continue;
        }
        Opcode load = base[i + 4].op;
        bool operand = (load == Opcode::LoadLocal || load == Opcode::LoadConst) && code[i + 4] == base[i + 4];
        if (operand && static_cast<uint8_t>(code[i + 5].op) == vm_kind::StackCompareJump) {
            code[i].op = static_cast<Opcode>(vm_kind::GlobalFieldCompareJump);
        }
    }
}

void mark_global_element_arith(ChunkRuntime& runtime) {
    const std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    for (size_t i = 0; i + 3 < code.size(); ++i) {
        if (static_cast<uint8_t>(code[i].op) != vm_kind::GlobalIndexGet) continue;
        int arith = arith_code(base[i + 3].op);
        if (arith < 0) continue;
        const Instruction& step = code[i + 3];
        uint32_t store = 0;
        if (static_cast<uint8_t>(step.op) == vm_kind::ArithStorePop) {
            store = step.d + 1;
        } else if (!(step == base[i + 3])) {
            continue;
        }
        code[i] = Instruction(static_cast<Opcode>(vm_kind::GlobalIndexArith), code[i].a, code[i].b,
                              static_cast<uint32_t>(arith), store);
    }
}

void add_data_sites(const BytecodeChunk& chunk, ChunkRuntime& runtime) {
    std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    runtime.field_caches.assign(1, FieldCache{});
    for (size_t i = 0; i < base.size(); ++i) {
        Instruction& ins = base[i];
        bool same = code[i] == ins;
        if ((ins.op == Opcode::FieldGet || ins.op == Opcode::FieldSet) && ins.a < chunk.names.size()) {
            ins.b = new_field_site(runtime, chunk.names[ins.a]);
        } else if (ins.op == Opcode::MakeStruct) {
            runtime.struct_sites.push_back(new_struct_site(chunk, ins));
            ins.c = static_cast<uint32_t>(runtime.struct_sites.size());
            ins.d = stored_by_next(base, i);
        } else if (ins.op == Opcode::IndexSetInPlace) {
            ins.b = ins.a < chunk.local_count && slot_mutable(chunk, ins.a);
        }
        if (same) code[i] = ins;
    }
    for (size_t i = 0; i < base.size(); ++i) {
        if (base[i].op == Opcode::LoadLocal && code[i] == base[i]) code[i] = field_run_at(chunk, base, i);
        if (base[i].op == Opcode::IndexGet && code[i] == base[i]) code[i] = global_element_run_at(base, i);
    }
    for (size_t i = 0; i < base.size(); ++i) {
        bool global_load = base[i].op == Opcode::LoadGlobal || base[i].op == Opcode::LoadVar;
        if (global_load && code[i] == base[i]) code[i] = global_index_run_at(base, code, i);
        if (global_load && code[i] == base[i]) code[i] = global_method_run_at(base, i);
    }
}

size_t refind_field(const DictMap& fields, FieldCache& cache, const StrRef& name) {
    const auto& entries = fields.entries();
    size_t at = cache.position;
    // A struct made by another literal of the type keeps the same order
    // under other key objects: the text decides, then the cache follows.
    // The cached hashes go first, so a method's name (no field of the
    // struct) is told apart from the field there without comparing texts.
    if (at >= entries.size() || entries[at].hash != name->hash() || entries[at].key->text != name->text) {
        const Value* found = record_field(fields, name);
        if (!found) return kNoField;
        auto offset = reinterpret_cast<const char*>(found) - reinterpret_cast<const char*>(entries.data());
        at = static_cast<size_t>(offset) / sizeof(entries[0]);
    }
    cache.position = static_cast<uint32_t>(at);
    cache.key = entries[at].key;
    return at;
}

}  // namespace zorv
