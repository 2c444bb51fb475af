#pragma once
// `let p = pop(q)` followed by `q = p[0]`: the collection a variable holds
// handed out with one element fewer, stored straight back. Both runtimes
// take the element out of the variable's own collection there, since
// nothing can read q between the call and its store.
#include <cstddef>
#include <string>

#include "parser/ast.hpp"

namespace zorv {

struct TakeShape {
    const st::Let* let = nullptr;  // `let p = builtin(q)`
    std::string builtin;           // pop, queue_dequeue or stack_pop
    std::string pair;              // p
    std::string collection;        // q
    // The statements of the shape: the let, `q = p[0]` and, when it
    // follows, one `let x = p[1]`.
    size_t length = 0;
    // No other statement of the list mentions p, so a p local to the list
    // may let go of its pair (which holds q's collection too) once the
    // shape is done.
    bool pair_dies = false;

    explicit operator bool() const noexcept { return let != nullptr; }
};

// The shape starting at statement `at` of the list, if any.
TakeShape take_shape_at(const StmtList& statements, size_t at);

}  // namespace zorv
