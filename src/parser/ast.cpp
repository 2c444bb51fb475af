// Special members, structural equality, the debug form of the syntax tree and
// the pool its expression nodes come from.
// Members are defined here because the header declares them while Stmt and
// Expr are still incomplete.
#include "parser/ast.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>

#include "support/debug_form.hpp"

namespace zorv {

// ---- the expression node pool ----------------------------------------------

namespace {

// The link sits in the first bytes of a block that holds no node, so the free lists need no memory
// of their own. Once a node is built in the block, the link is overwritten and must not be read.
struct FreeBlock {
    FreeBlock* next;
};

constexpr size_t block_bytes = sizeof(Expr);
// The first half lets a link fit inside a dead node. The second keeps alignment while next_ steps
// by block_bytes: if a slab's first block is aligned for Expr, so are all that follow it.
static_assert(block_bytes >= sizeof(FreeBlock) && block_bytes % alignof(Expr) == 0);

// Blocks of sizeof(Expr) carved from large slabs that are never given
// back; freed blocks wait on a list for reuse. Trees may be built on one
// thread and released on another, so the shared pool takes a lock, but
// only once per batch: each thread keeps a small cache in front of it.
class ExprPool {
public:
    // Unit of exchange between a thread's cache and the pool. The cache refills when empty and
    // returns one batch when it reaches two, so it is left with 64 blocks either way. A thread
    // that alternates between creating and freeing nodes near a limit therefore does not take the
    // lock each time.
    static constexpr size_t batch = 64;

    // Moves up to `batch` blocks onto `list`. Out of line, so the cache's
    // fast path in operator new stays a few instructions.
    [[gnu::noinline]] size_t take_batch(FreeBlock*& list) {
        // Held for the whole batch, including a possible add_slab, because the free list and the
        // next_/end_ range change together.
        std::lock_guard<std::mutex> guard(lock_);
        size_t n = 0;
        for (; n < batch; ++n) {
            // Returned blocks are used up before fresh memory is carved, so slabs are added only
            // when the free list is empty and the current slab is spent.
            FreeBlock* block = free_;
            if (block != nullptr) {
                free_ = block->next;
            } else {
                // Equality is enough because end_ lies a whole number of blocks after the slab's
                // start, so next_ lands on it exactly. Both begin as null, which makes the very
                // first request add a slab.
                if (next_ == end_) add_slab();
                block = reinterpret_cast<FreeBlock*>(next_);
                next_ += block_bytes;
            }
            // Pushing at the front reverses the order: of 64 freshly carved blocks, the last one
            // carved is the first the cache hands out.
            block->next = list;
            list = block;
        }
        // The loop has no early way out, so a normal return is a full batch of 64. Running out of
        // memory leaves through the exception from operator new in add_slab.
        return n;
    }

    // Takes back `count` blocks from the front of `list`.
    [[gnu::noinline]] void give_batch(FreeBlock*& list, size_t count) noexcept {
        std::lock_guard<std::mutex> guard(lock_);
        // Stops at the end of the list even when count is larger. Only the list pointer is
        // advanced for the caller, who must lower its own count to match.
        for (size_t i = 0; i < count && list != nullptr; ++i) {
            FreeBlock* block = list;
            // The cache's next link has to be read before the following line overwrites it with
            // the pool's list, or the rest of the cache would be lost.
            list = block->next;
            block->next = free_;
            free_ = block;
        }
    }

private:
    // Five doublings lead from the first size to the second: 64, 128, 256 and 512 KiB, 1 MiB, then
    // 2 MiB. From there each further slab stays at 2 MiB.
    static constexpr size_t first_slab_bytes = size_t{1} << 16;
    static constexpr size_t huge_page_bytes = size_t{1} << 21;

    // Slabs double from 64 KiB, so a small script touches little memory. At
    // the size of a huge page they are placed and flagged for one, where
    // the system offers them: a large tree then costs a handful of page
    // faults instead of hundreds per megabyte.
    void add_slab() {
        // Null means either that this slab is still below the huge page size or that the mapping
        // failed. Both cases fall through to the ordinary heap, so a refused mapping costs only
        // the page placement.
        char* slab = slab_bytes_ == huge_page_bytes ? map_huge_slab() : nullptr;
        // If this throws, next_, end_ and slab_bytes_ still have their old values, so a later call
        // can simply try again.
        if (slab == nullptr) slab = static_cast<char*>(::operator new(slab_bytes_));
        next_ = slab;
        // Rounds down to whole blocks and leaves the remainder unused. If a block took 96 bytes, a
        // 65536-byte slab would hold 682 of them, end_ would be 65472 bytes in, and the last 64
        // bytes would be skipped.
        end_ = slab + slab_bytes_ / block_bytes * block_bytes;
        // Doubles after the current slab is obtained, so slab_bytes_ is the size of the next one.
        // The test caps growth, and it also makes the equality with huge_page_bytes above hold for
        // every slab after the cap is reached.
        if (slab_bytes_ < huge_page_bytes) slab_bytes_ *= 2;
    }

    static char* map_huge_slab() {
#if defined(MADV_HUGEPAGE)
        // mmap promises only page alignment. Mapping twice the wanted size guarantees that an
        // aligned 2 MiB stretch lies somewhere inside, and the surplus on both sides is then
        // unmapped.
        const size_t span = 2 * huge_page_bytes;
        void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
        // Rounds start up to the next multiple of 2 MiB; the mask works because the size is a
        // power of two. For example, a start of 0x7f0000300000 gives 0x7f0000400000, and an
        // already aligned start stays as it is.
        const uintptr_t aligned = (start + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
        // Cuts off the part before the aligned address, 1 MiB in that example. The test is needed
        // because munmap rejects a length of zero.
        if (aligned > start) munmap(mapped, aligned - start);
        const uintptr_t tail = aligned + huge_page_bytes;
        // Cuts off what follows the slab. In the same example the slab ends at 0x7f0000600000 and
        // the mapping at 0x7f0000700000, so 1 MiB goes back. With an aligned start the whole
        // second half does.
        if (start + span > tail) munmap(reinterpret_cast<void*>(tail), start + span - tail);
        // Only advice, so the result is not checked: if the kernel declines, the slab works the
        // same on pages of normal size.
        madvise(reinterpret_cast<void*>(aligned), huge_page_bytes, MADV_HUGEPAGE);
        return reinterpret_cast<char*>(aligned);
#else
        // Without the flag there is nothing to gain from an aligned mapping, and add_slab takes
        // the heap path at every size.
        return nullptr;
#endif
    }

    size_t slab_bytes_ = first_slab_bytes;
    // Guards every other member. take_batch and give_batch lock it; add_slab relies on its caller
    // already holding it.
    std::mutex lock_;
    FreeBlock* free_ = nullptr;
    // The uncarved rest of the newest slab runs from next_ up to end_. Older slabs need no record,
    // since they are fully carved before a new one is added and are never released.
    char* next_ = nullptr;
    char* end_ = nullptr;
};

// Never destroyed: nodes may outlive every static object.
ExprPool& expr_pool() {
    // Created on the first call, and the language makes that initialisation safe between threads.
    // Code that builds nodes during static initialisation therefore finds a ready pool, whatever
    // the order of source files.
    static ExprPool* pool = new ExprPool;
    return *pool;
}

// A thread's blocks in hand; what is left goes back to the pool when the
// thread ends.
struct ExprCache {
    FreeBlock* list = nullptr;
    // Kept equal to the length of list. operator new tests this count and not the pointer, so
    // whoever changes one must change the other.
    size_t count = 0;
    ~ExprCache() {
        // Returns everything in hand, not just a batch. Blocks first taken by other threads may be
        // among them, as the pool keeps no record of who took what.
        expr_pool().give_batch(list, count);
        list = nullptr;
        count = 0;
    }
};

// One cache per thread, so taking or freeing a node needs no lock unless the cache is empty or
// full.
thread_local ExprCache expr_cache;

}  // namespace

void* Expr::operator new(size_t size) {
    // Pool blocks fit exactly one Expr. Any other size, such as that of a larger derived class,
    // goes to the global heap, and operator delete makes the same test so that each block returns
    // to where it came from.
    if (size != sizeof(Expr)) return ::operator new(size);
    ExprCache& cache = expr_cache;
    // The slow path, reached once per 64 nodes at most. Afterwards list holds at least one block,
    // which the lines below depend on.
    if (cache.count == 0) cache.count = expr_pool().take_batch(cache.list);
    // The block freed last is handed out first, so its memory is likely still in the processor's
    // cache.
    FreeBlock* block = cache.list;
    cache.list = block->next;
    --cache.count;
    return block;
}

void Expr::operator delete(void* raw, size_t size) noexcept {
    if (raw == nullptr) return;
    // Must mirror the test in operator new. A heap block put on the free list would later be
    // handed out as pool storage, and a pool block must never reach the global delete.
    if (size != sizeof(Expr)) return ::operator delete(raw);
    ExprCache& cache = expr_cache;
    auto* block = static_cast<FreeBlock*>(raw);
    // The node's destructor has already run, so its storage can be overwritten with the link.
    block->next = cache.list;
    cache.list = block;
    // With 127 blocks in hand, one more free makes 128; 64 go to the pool and 64 stay. Without
    // this limit, a thread that only releases trees built elsewhere would hoard their blocks until
    // it ends.
    if (++cache.count >= 2 * ExprPool::batch) {
        expr_pool().give_batch(cache.list, ExprPool::batch);
        cache.count -= ExprPool::batch;
    }
}

// ---- special members and equality -----------------------------------------

Expr::Expr(const Expr&) = default;
// The noexcept matters for speed: a growing std::vector moves its elements only if the move cannot
// throw, and otherwise copies those that can be copied.
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(const Expr&) = default;
Expr& Expr::operator=(Expr&&) noexcept = default;
Expr::~Expr() = default;
// A defaulted comparison covers all members, so a field added in the header takes part in equality
// without an edit here. The debug writers below list their fields by hand and do need one.
bool Expr::operator==(const Expr&) const = default;

Stmt::Stmt(const Stmt&) = default;
Stmt::Stmt(Stmt&&) noexcept = default;
Stmt& Stmt::operator=(const Stmt&) = default;
Stmt& Stmt::operator=(Stmt&&) noexcept = default;
Stmt::~Stmt() = default;
bool Stmt::operator==(const Stmt&) const = default;

bool InterpolationPart::operator==(const InterpolationPart&) const = default;
bool ArrayElement::operator==(const ArrayElement&) const = default;

// A pair compares its value only: a spread's `value` slot is unused.
bool DictEntry::operator==(const DictEntry& other) const {
    // The key is compared for both forms, because a spread keeps its expression in key. A spread
    // and a pair are never equal, even with the same key.
    if (is_spread != other.is_spread || !(key == other.key)) return false;
    return is_spread || value == other.value;
}

namespace ex {
bool Function::operator==(const Function&) const = default;
bool Call::operator==(const Call&) const = default;
bool Tag::operator==(const Tag&) const = default;
bool StructInstance::operator==(const StructInstance&) const = default;
bool MethodCall::operator==(const MethodCall&) const = default;
}  // namespace ex

namespace st {
bool FuncDef::operator==(const FuncDef&) const = default;
bool Match::operator==(const Match&) const = default;
bool If::operator==(const If&) const = default;
bool Loop::operator==(const Loop&) const = default;
bool For::operator==(const For&) const = default;
bool While::operator==(const While&) const = default;
bool TryExcept::operator==(const TryExcept&) const = default;
bool Block::operator==(const Block&) const = default;
bool Export::operator==(const Export&) const = default;
bool StructDef::operator==(const StructDef&) const = default;
bool Spawn::operator==(const Spawn&) const = default;
bool Test::operator==(const Test&) const = default;
bool TestSetup::operator==(const TestSetup&) const = default;
bool TestTeardown::operator==(const TestTeardown&) const = default;
bool TestGroup::operator==(const TestGroup&) const = default;
}  // namespace st

// ---- debug form: shared pieces ---------------------------------------------

namespace {

void write_texts(DebugWriter& out, const std::vector<std::string>& texts) {
    out.open_list();
    for (const std::string& t : texts) out.text(t);
    out.close_list();
}

void write_opt_text(DebugWriter& out, const OptBox<std::string>& text) {
    if (!text) return out.none();
    out.open_some();
    out.text(*text);
    out.close_some();
}

void write_opt_type(DebugWriter& out, const OptType& type) {
    if (!type) return out.none();
    out.open_some();
    write_type_debug(out, *type);
    out.close_some();
}

void write_opt_types(DebugWriter& out, const std::vector<OptType>& types) {
    out.open_list();
    // An unset type still writes a none entry, so each type keeps its position in the list.
    for (const OptType& t : types) write_opt_type(out, t);
    out.close_list();
}

void write_exprs(DebugWriter& out, const std::vector<Expr>& exprs) {
    out.open_list();
    for (const Expr& e : exprs) write_expr_debug(out, e);
    out.close_list();
}

void write_opt_expr(DebugWriter& out, const std::optional<Expr>& expr) {
    if (!expr) return out.none();
    out.open_some();
    write_expr_debug(out, *expr);
    out.close_some();
}

void write_opt_stmts(DebugWriter& out, const std::optional<StmtList>& body) {
    // Absent and empty stay distinct: no else branch gives none, while an else branch without
    // statements gives some around an empty list.
    if (!body) return out.none();
    out.open_some();
    write_program_debug(out, *body);
    out.close_some();
}

// Variants with exactly one unnamed child expression: Name(child).
void write_wrapped(DebugWriter& out, const char* name, const Expr& child) {
    out.open_tuple(name);
    write_expr_debug(out, child);
    out.close_tuple();
}

void write_string_node(DebugWriter& out, const char* name, const std::string& text) {
    out.open_tuple(name);
    out.text(text);
    out.close_tuple();
}

// ---- debug form: expressions -----------------------------------------------

void write_part(DebugWriter& out, const InterpolationPart& part) {
    if (const auto* text = std::get_if<std::string>(&part.value)) {
        return write_string_node(out, "Text", *text);
    }
    // A part that is not text must be the boxed expression; std::get throws for anything else.
    write_wrapped(out, "Expr", *std::get<Box<Expr>>(part.value));
}

void write_element(DebugWriter& out, const ArrayElement& element) {
    write_wrapped(out, element.is_spread ? "Spread" : "Single", *element.expr);
}

void write_entry(DebugWriter& out, const DictEntry& entry) {
    // A spread's expression is read from key; its value slot is not looked at.
    if (entry.is_spread) return write_wrapped(out, "Spread", *entry.key);
    out.open_tuple("Pair");
    write_expr_debug(out, *entry.key);
    if (entry.value) {
        write_expr_debug(out, **entry.value);
    } else {
        out.none();  // only a hand-built entry lacks its value
    }
    out.close_tuple();
}

struct ExprWriter {
    // A reference, so the writers made for nested nodes all append to the same output. Children go
    // back through write_expr_debug or write_program_debug, which start a new visit. std::visit
    // needs an overload for every node kind, so a new kind does not compile until it is handled
    // here.
    DebugWriter& out;

    void operator()(const ex::Identifier& n) { write_string_node(out, "Identifier", n.name); }
    void operator()(const ex::Int& n) {
        out.open_tuple("Int");
        out.integer(n.value);
        out.close_tuple();
    }
    void operator()(const ex::Float& n) {
        out.open_tuple("Float");
        out.floating(n.value);
        out.close_tuple();
    }
    void operator()(const ex::String& n) { write_string_node(out, "String", n.value); }
    void operator()(const ex::InterpolatedString& n) {
        out.open_tuple("InterpolatedString");
        out.open_list();
        for (const InterpolationPart& p : n.parts) write_part(out, p);
        out.close_list();
        out.close_tuple();
    }
    void operator()(const ex::Bool& n) {
        out.open_tuple("Bool");
        out.flag(n.value);
        out.close_tuple();
    }
    void operator()(const ex::Function& n) {
        // Field order is part of the produced text. It differs from FuncDef below, which puts
        // is_async before return_type, so the two cannot share one helper without changing the
        // output.
        out.open_struct("Function");
        out.field("params");
        write_texts(out, n.params);
        out.field("param_types");
        write_opt_types(out, n.param_types);
        out.field("return_type");
        write_opt_type(out, n.return_type);
        out.field("body");
        write_program_debug(out, n.body);
        out.field("is_generator");
        out.flag(n.is_generator);
        out.field("is_async");
        out.flag(n.is_async);
        out.close_struct();
    }
    void operator()(const ex::UnaryOp& n) {
        out.open_struct("UnaryOp");
        out.field("op");
        out.text(n.op);
        out.field("operand");
        write_expr_debug(out, *n.operand);
        out.close_struct();
    }
    void operator()(const ex::BinaryOp& n) {
        out.open_struct("BinaryOp");
        out.field("left");
        write_expr_debug(out, *n.left);
        out.field("op");
        out.text(n.op);
        out.field("right");
        write_expr_debug(out, *n.right);
        out.close_struct();
    }
    void operator()(const ex::Call& n) {
        out.open_struct("Call");
        out.field("function");
        write_expr_debug(out, *n.function);
        out.field("args");
        write_exprs(out, n.args);
        out.close_struct();
    }
    void operator()(const ex::Tag& n) {
        out.open_tuple("Tag");
        out.text(n.name);
        // The argument list is written even when empty, so a tag without arguments still shows an
        // empty list after its name.
        write_exprs(out, n.args);
        out.close_tuple();
    }
    void operator()(const ex::StructInstance& n) {
        out.open_struct("StructInstance");
        out.field("name");
        out.text(n.name);
        out.field("fields");
        out.open_list();
        for (const auto& [name, value] : n.fields) {
            out.open_pair();
            out.text(name);
            write_expr_debug(out, value);
            out.close_pair();
        }
        out.close_list();
        out.close_struct();
    }
    void operator()(const ex::FieldAccess& n) {
        out.open_struct("FieldAccess");
        out.field("object");
        write_expr_debug(out, *n.object);
        out.field("field");
        out.text(n.field);
        out.close_struct();
    }
    void operator()(const ex::ArrayLiteral& n) {
        out.open_tuple("ArrayLiteral");
        out.open_list();
        for (const ArrayElement& e : n.elements) write_element(out, e);
        out.close_list();
        out.close_tuple();
    }
    void operator()(const ex::DictLiteral& n) {
        out.open_tuple("DictLiteral");
        out.open_list();
        for (const DictEntry& e : n.entries) write_entry(out, e);
        out.close_list();
        out.close_tuple();
    }
    void operator()(const ex::IndexAccess& n) {
        out.open_struct("IndexAccess");
        out.field("object");
        write_expr_debug(out, *n.object);
        out.field("index");
        write_expr_debug(out, *n.index);
        out.close_struct();
    }
    void operator()(const ex::Spread& n) { write_wrapped(out, "Spread", *n.expr); }
    void operator()(const ex::Ok& n) { write_wrapped(out, "Ok", *n.expr); }
    void operator()(const ex::Err& n) { write_wrapped(out, "Err", *n.expr); }
    void operator()(const ex::Some& n) { write_wrapped(out, "Some", *n.expr); }
    void operator()(const ex::None&) { out.bare("None"); }
    void operator()(const ex::Try& n) { write_wrapped(out, "Try", *n.expr); }
    void operator()(const ex::Yield& n) {
        out.open_tuple("Yield");
        // The value is optional and boxed, hence the double dereference. write_opt_expr takes an
        // optional that holds the expression directly and does not fit here.
        if (n.value) {
            out.open_some();
            write_expr_debug(out, **n.value);
            out.close_some();
        } else {
            out.none();
        }
        out.close_tuple();
    }
    void operator()(const ex::Await& n) { write_wrapped(out, "Await", *n.expr); }
    void operator()(const ex::MethodCall& n) {
        out.open_struct("MethodCall");
        out.field("object");
        write_expr_debug(out, *n.object);
        out.field("method");
        out.text(n.method);
        out.field("args");
        write_exprs(out, n.args);
        out.close_struct();
    }
};

// ---- debug form: statements ------------------------------------------------

// Statements whose only field is a named `body`.
void write_body_node(DebugWriter& out, const char* name, const StmtList& body) {
    out.open_struct(name);
    out.field("body");
    write_program_debug(out, body);
    out.close_struct();
}

// Statements made of a named text and a named statement list.
void write_named_list_node(DebugWriter& out, const char* name, const std::string& text,
                           const char* list_field, const StmtList& list) {
    out.open_struct(name);
    out.field("name");
    out.text(text);
    out.field(list_field);
    write_program_debug(out, list);
    out.close_struct();
}

struct StmtWriter {
    // Works like ExprWriter, with one overload per statement kind and a shared output. Expressions
    // inside a statement are passed to write_expr_debug, and nested bodies to write_program_debug.
    DebugWriter& out;

    void operator()(const st::Let& n) {
        out.open_struct("Let");
        out.field("pattern");
        write_pattern_debug(out, n.pattern);
        out.field("value");
        write_expr_debug(out, n.value);
        // The label in the output is "mutable", although the member is is_mutable: mutable is a
        // C++ keyword and cannot name a field.
        out.field("mutable");
        out.flag(n.is_mutable);
        out.field("type_annotation");
        write_opt_type(out, n.type_annotation);
        out.close_struct();
    }
    void operator()(const st::Const& n) {
        out.open_struct("Const");
        out.field("name");
        out.text(n.name);
        out.field("value");
        write_expr_debug(out, n.value);
        out.field("type_annotation");
        write_opt_type(out, n.type_annotation);
        out.close_struct();
    }
    void operator()(const st::Assign& n) {
        out.open_struct("Assign");
        out.field("target");
        write_expr_debug(out, n.target);
        out.field("value");
        write_expr_debug(out, n.value);
        out.close_struct();
    }
    void operator()(const st::FuncDef& n) {
        out.open_struct("FuncDef");
        out.field("name");
        out.text(n.name);
        out.field("params");
        write_texts(out, n.params);
        out.field("param_types");
        write_opt_types(out, n.param_types);
        out.field("is_async");
        out.flag(n.is_async);
        out.field("return_type");
        write_opt_type(out, n.return_type);
        out.field("body");
        write_program_debug(out, n.body);
        out.field("is_generator");
        out.flag(n.is_generator);
        out.close_struct();
    }
    void operator()(const st::EnumDef& n) {
        out.open_struct("EnumDef");
        out.field("name");
        out.text(n.name);
        out.field("variants");
        write_texts(out, n.variants);
        out.close_struct();
    }
    void operator()(const st::Match& n) {
        out.open_struct("Match");
        out.field("value");
        write_expr_debug(out, n.value);
        out.field("cases");
        out.open_list();
        // Cases keep their stored order, each as a pair of label text and body. The default branch
        // is not among them and is written as a field of its own, none when absent.
        for (const auto& [label, body] : n.cases) {
            out.open_pair();
            out.text(label);
            write_program_debug(out, body);
            out.close_pair();
        }
        out.close_list();
        out.field("default");
        write_opt_stmts(out, n.default_case);
        out.close_struct();
    }
    void operator()(const st::ExprStmt& n) {
        out.open_tuple("ExprStmt");
        write_expr_debug(out, n.expr);
        out.close_tuple();
    }
    void operator()(const st::Return& n) {
        out.open_tuple("Return");
        write_opt_expr(out, n.value);
        out.close_tuple();
    }
    void operator()(const st::If& n) {
        out.open_struct("If");
        out.field("condition");
        write_expr_debug(out, n.condition);
        out.field("then_branch");
        write_program_debug(out, n.then_branch);
        out.field("else_branch");
        write_opt_stmts(out, n.else_branch);
        out.close_struct();
    }
    void operator()(const st::Loop& n) {
        out.open_struct("Loop");
        out.field("condition");
        // Optional here, unlike in While, so a loop without a condition shows none.
        write_opt_expr(out, n.condition);
        out.field("body");
        write_program_debug(out, n.body);
        out.close_struct();
    }
    void operator()(const st::For& n) {
        out.open_struct("For");
        out.field("var");
        out.text(n.var);
        out.field("iterable");
        write_expr_debug(out, n.iterable);
        out.field("body");
        write_program_debug(out, n.body);
        out.close_struct();
    }
    void operator()(const st::While& n) {
        out.open_struct("While");
        out.field("condition");
        write_expr_debug(out, n.condition);
        out.field("body");
        write_program_debug(out, n.body);
        out.close_struct();
    }
    void operator()(const st::Break&) { out.bare("Break"); }
    void operator()(const st::Continue&) { out.bare("Continue"); }
    void operator()(const st::TryExcept& n) {
        out.open_struct("TryExcept");
        out.field("try_block");
        write_program_debug(out, n.try_block);
        out.field("except_var");
        out.text(n.except_var);
        out.field("except_block");
        write_program_debug(out, n.except_block);
        out.close_struct();
    }
    void operator()(const st::Block& n) {
        out.open_tuple("Block");
        write_program_debug(out, n.body);
        out.close_tuple();
    }
    void operator()(const st::Import& n) {
        out.open_struct("Import");
        out.field("module");
        out.text(n.module);
        out.field("symbols");
        // No symbol list gives none, while a list that is present but empty gives some around an
        // empty list, so the two forms can be told apart in the output.
        if (n.symbols) {
            out.open_some();
            write_texts(out, *n.symbols);
            out.close_some();
        } else {
            out.none();
        }
        out.close_struct();
    }
    void operator()(const st::Export& n) {
        out.open_struct("Export");
        out.field("stmt");
        // The exported statement is a full node of its own and is written in its normal form
        // inside the wrapper.
        write_stmt_debug(out, *n.stmt);
        out.close_struct();
    }
    void operator()(const st::StructDef& n) {
        out.open_struct("StructDef");
        out.field("name");
        out.text(n.name);
        out.field("fields");
        out.open_list();
        for (const auto& [name, type] : n.fields) {
            out.open_pair();
            out.text(name);
            write_opt_type(out, type);
            out.close_pair();
        }
        out.close_list();
        out.field("methods");
        // Methods are ordinary statements, so they are printed by the same function as a program
        // or a body.
        write_program_debug(out, n.methods);
        out.close_struct();
    }
    void operator()(const st::Spawn& n) { write_body_node(out, "Spawn", n.body); }
    void operator()(const st::Test& n) { write_named_list_node(out, "Test", n.name, "body", n.body); }
    void operator()(const st::TestSetup& n) { write_body_node(out, "TestSetup", n.body); }
    void operator()(const st::TestTeardown& n) { write_body_node(out, "TestTeardown", n.body); }
    void operator()(const st::TestGroup& n) {
        write_named_list_node(out, "TestGroup", n.name, "tests", n.tests);
    }
};

}  // namespace

void write_expr_debug(DebugWriter& out, const Expr& expr) { std::visit(ExprWriter{out}, expr.node); }

void write_stmt_debug(DebugWriter& out, const Stmt& stmt) { std::visit(StmtWriter{out}, stmt.node); }

void write_pattern_debug(DebugWriter& out, const Pattern& pattern) {
    // No default case: a kind added to the enum would write nothing until it gets a case here,
    // though compilers can warn about the gap.
    switch (pattern.kind) {
    case Pattern::Kind::Identifier:
        return write_string_node(out, "Identifier", pattern.name);
    case Pattern::Kind::Array:
        out.open_struct("Array");
        out.field("elements");
        out.open_list();
        // Array elements are patterns themselves, so nesting is handled by recursion. Dict
        // patterns hold plain key names and need none.
        for (const Pattern& p : pattern.elements) write_pattern_debug(out, p);
        out.close_list();
        out.field("rest");
        write_opt_text(out, pattern.rest);
        return out.close_struct();
    case Pattern::Kind::Dict:
        out.open_struct("Dict");
        out.field("keys");
        write_texts(out, pattern.keys);
        out.field("rest");
        write_opt_text(out, pattern.rest);
        return out.close_struct();
    case Pattern::Kind::Ignore:
        return out.bare("Ignore");
    }
}

void write_program_debug(DebugWriter& out, const StmtList& program) {
    // Used for the whole program and for every nested body alike, so an empty body is an empty
    // list and not none.
    out.open_list();
    for (const Stmt& s : program) write_stmt_debug(out, s);
    out.close_list();
}

std::string program_debug_compact(const StmtList& program) {
    // The flag is the only difference from the pretty form below. Both walk the tree through the
    // same writers, so a change to a node's fields shows up in both.
    DebugWriter out(false);
    write_program_debug(out, program);
    return out.take();
}

std::string program_debug_pretty(const StmtList& program) {
    DebugWriter out(true);
    write_program_debug(out, program);
    return out.take();
}

}  // namespace zorv
