// read_file_async, write_file_async and list_dir_async: the arguments are
// checked on the caller's thread, the work runs as one job on the shared
// runtime's blocking pool, and a Promise is answered at once.
#include <functional>
#include <memory>
#include <string>

#include "interpreter/async_runtime.hpp"
#include "interpreter/native_functions/filesystem/plain.hpp"
#include "interpreter/native_functions/filesystem/plain_steps.hpp"
#include "interpreter/promises.hpp"
#include "files/plain_io.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;

// Spawns the task that hands `work` to the blocking pool; the promise of
// its outcome is the answer.
Value start_file_task(std::string lost_message, std::function<PromiseOutcome()> work) {
    // Argument errors are returned before this point as plain failures; whatever goes wrong in the
    // job itself reaches the script as a rejected promise.
    PromiseChannel channel = new_promise_channel();
    // The task may run after this function has returned, and its reply callback needs the sender
    // as well, so both closures share ownership and hold no reference to a local.
    auto sender = std::make_shared<PromiseSender>(std::move(channel.sender));
    const RuntimeHandle& runtime = shared_runtime();
    spawn_on_runtime(runtime, [runtime, sender, lost_message = std::move(lost_message), work = std::move(work)] {
        // The rejection with the background-failure text is built ahead and handed over beside the
        // work. The outcome that comes back goes through the one callback to the sender.
        spawn_blocking_with_reply<PromiseOutcome>(runtime, work, PromiseOutcome::rejected(lost_message),
                                                  [sender](PromiseOutcome outcome) { sender->send(std::move(outcome)); });
    });
    // The receiving end goes into the promise while the task keeps the sending end, so this
    // returns without waiting for the file work.
    return pending_promise_value(std::move(channel.receiver));
}

// Gives the background-failure text the same label and path form as the errors of the file steps.
// It is built before the task starts.
std::string lost(std::string_view label, const std::string& path) {
    return std::string(label) + " '" + path + "': " + io_error_text(kBackgroundFailed);
}

NativeOutcome read_file_async(Args args) {
    if (args.empty() || !args[0].is(ValueTag::Str)) return native_failure("read_file requires a string path argument");
    // The span belongs to the caller and may be gone when the job runs, so the value is copied and
    // captured by value.
    Value path = args[0];
    return start_file_task(lost("Cannot read file", path.text()), [path] {
        // The same step as the synchronous read, so the size limit and the UTF-8 check are
        // identical.
        auto text = read_plain_text(path.text());
        if (!text) return PromiseOutcome::rejected(std::move(text).error());
        return PromiseOutcome::resolved(value_string_from_owned(std::move(text).value()));
    });
}

NativeOutcome write_file_async(Args args) {
    if (args.size() != 2 && args.size() != 3) {
        return native_failure("write_file requires 2 or 3 arguments: path, content/bytes, [overwrite]");
    }
    if (args.size() == 3 && !args[2].is(ValueTag::Bool)) {
        return native_failure("write_file optional overwrite flag must be a bool");
    }
    if (!args[0].is(ValueTag::Str) || !args[1].is(ValueTag::Str)) {
        return native_failure("write_file requires string arguments");
    }
    // The size test guards the index: with two arguments args[2] is not read and overwrite is
    // false.
    bool overwrite = args.size() == 3 && args[2].as_bool();
    Value path = args[0];
    Value content = args[1];
    return start_file_task(lost("Cannot write file", path.text()), [path, content, overwrite] {
        // The size and absence checks run inside the job, so an existing destination rejects the
        // promise and does not fail the call. The byte view stays valid because the closure holds
        // content.
        auto written = write_plain_checked("Cannot write file", path.text(), text_bytes(content.text()), overwrite);
        if (!written) return PromiseOutcome::rejected(std::move(written).error());
        return PromiseOutcome::resolved(Value::from_bool(true));
    });
}

NativeOutcome list_dir_async(Args args) {
    // Further arguments are ignored, as in list_dir_sync.
    if (args.empty() || !args[0].is(ValueTag::Str)) return native_failure("list_dir requires a string path argument");
    Value path = args[0];
    return start_file_task(lost("Cannot list directory", path.text()), [path] {
        auto names = list_plain_directory(path.text());
        if (!names) return PromiseOutcome::rejected(std::move(names).error());
        std::vector<Value> items;
        items.reserve(names->size());
        for (std::string& name : names.value()) items.push_back(value_string_from_owned(std::move(name)));
        return PromiseOutcome::resolved(value_array(std::move(items)));
    });
}

}  // namespace

NativeOutcome call_plain_async_native(std::string_view name, std::span<const Value> args) {
    // The names are distinct, so the order of these tests does not matter.
    if (name == "read_file_async") return read_file_async(args);
    if (name == "write_file_async") return write_file_async(args);
    if (name == "list_dir_async") return list_dir_async(args);
    return native_not_handled();
}

}  // namespace zorv
