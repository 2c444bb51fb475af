// Creation of an interpreter, attachment of shared globals, source lines
// and the one way an error value becomes the pending completion.
#include "interpreter/mod.hpp"

#include "builtins/registry.hpp"

namespace zorv {

Interpreter::Interpreter(CapabilityFlags caps) : capabilities(caps) {
    register_builtins(environment);
}

Interpreter::Interpreter(CapabilityFlags caps, Environment prepared)
    : environment(std::move(prepared)), capabilities(caps) {}

Interpreter::Interpreter(Interpreter&&) noexcept = default;
Interpreter& Interpreter::operator=(Interpreter&&) noexcept = default;
Interpreter::~Interpreter() = default;

// The interpreter then runs on its own copy; the handle stays for the
// operations that write back to the shared globals.
void Interpreter::attach_shared_globals(const SharedEnvironmentHandle& shared) {
    shared_globals = shared;
    std::lock_guard lock(shared->mutex);
    environment = shared->environment.clone();
}

// Keeps the lines of the running source for error excerpts.
void Interpreter::set_source(std::optional<std::string> path, std::string_view source) {
    source_path = std::move(path);
    source_lines.clear();
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        size_t stop = end;
        if (stop > start && source[stop - 1] == '\r' && end < source.size()) --stop;
        source_lines.emplace_back(source.substr(start, stop - start));
        start = end + 1;
    }
}

void Interpreter::record_error_if_any(const Value& value) {
    if (is_raised_error(value)) pending = value;
}

}  // namespace zorv
