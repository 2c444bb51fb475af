/*
 * Turns script arguments into lines of text and sends them to a capture buffer, standard output or
 * standard error, and routes the remaining io names to the byte-range and private-file groups.
 * Both printing paths first join their arguments, then append the newline in their own way. A
 * process-wide flag is set when a write meets a broken pipe; later writes consult it and fail at
 * once, and it is not reset here.
 */
#include "interpreter/native_functions/io/io.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "interpreter/mod.hpp"
#include "interpreter/native_functions/io/private.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

// Relaxed ordering is enough because the flag guards no other data; a thread that sees it late
// just makes one more failing write.
std::atomic<bool> g_stdout_closed{false};

const char* kStdoutClosedMessage = "Cannot write to standard output: Broken pipe (os error 32)";

// The display texts of the arguments joined with one space. A lone string
// is handed back as a view of its own text, without a copy.
Result<std::string_view, std::string> joined_display(std::span<const Value> args, std::string& storage) {
    // The returned view points into the argument or into storage, so both must outlive its use. No
    // arguments give an empty view, which prints as a blank line.
    if (args.size() == 1 && args[0].is(ValueTag::Str)) return std::string_view(args[0].text());
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) storage.push_back(' ');
        if (args[i].is(ValueTag::Str)) {
            storage += args[i].text();
            continue;
        }
        auto shown = value_to_display_string(args[i]);
        if (!shown) return fail(std::move(shown).error());
        storage += shown.value();
    }
    return std::string_view(storage);
}

NativeOutcome print_line(NativeContext& context, std::span<const Value> args) {
    std::string storage;
    auto line = joined_display(args, storage);
    if (!line) return native_failure(std::move(line).error());
    if (const CapturedOutputHandle& captured = context.captured_output) {
        // Text and newline are appended under one lock so that lines from concurrent printers do
        // not mix.
        std::lock_guard lock(captured->mutex);
        captured->text.append(line.value());
        captured->text.push_back('\n');
        return Value::null();
    }
    auto written = write_standard_output_line(line.value());
    if (!written) return native_failure(std::move(written).error());
    return Value::null();
}

// Standard error is unbuffered; whatever standard output still holds goes
// first so that a shared terminal or file shows lines in program order.
NativeOutcome eprint_line(std::span<const Value> args) {
    std::string storage;
    auto line = joined_display(args, storage);
    if (!line) return native_failure(std::move(line).error());
    // The newline is added to a copy so that the whole line goes out in a single fwrite.
    std::string text(line.value());
    text.push_back('\n');
    if (!g_stdout_closed.load(std::memory_order_relaxed)) std::fflush(stdout);
    // A standard error that cannot be written has nowhere to report to.
    std::fwrite(text.data(), 1, text.size(), stderr);
    return Value::null();
}

}  // namespace

Status<std::string> write_standard_output_line(std::string_view text) {
    if (g_stdout_closed.load(std::memory_order_relaxed)) return fail(std::string(kStdoutClosedMessage));
    flockfile(stdout);
    // The stream is locked by hand, so the unlocked calls put text and newline out as a unit. A
    // short write skips the newline.
    bool ok = fwrite_unlocked(text.data(), 1, text.size(), stdout) == text.size() &&
              putc_unlocked('\n', stdout) != EOF;
    // Saved before the next calls, which may change errno.
    int error = ok ? 0 : errno;
    // Clears the sticky error mark so that one failed write does not taint the stream's state for
    // later ones.
    if (!ok) clearerr_unlocked(stdout);
    funlockfile(stdout);
    if (ok) return Unit{};
    if (error == EPIPE) {
        g_stdout_closed.store(true, std::memory_order_relaxed);
        return fail(std::string(kStdoutClosedMessage));
    }
    return fail("Cannot write to standard output: " + std::string(std::strerror(error)) + " (os error " +
                std::to_string(error) + ")");
}

bool standard_output_closed() { return g_stdout_closed.load(std::memory_order_relaxed); }

NativeOutcome call_io_native(NativeContext& context, std::string_view name, std::span<const Value> args) {
    if (name == "print") return print_line(context, args);
    if (name == "eprint") return eprint_line(args);
    // A declined outcome tests false; a handled one, failure included, ends the search.
    if (auto outcome = call_io_byte_range_native(name, args)) return outcome;
    return call_io_private_native(name, args);
}

}  // namespace zorv
