// async_read_file(s) and async_write_file(s): the arguments are checked on
// the caller's thread, one task per call coordinates on the shared runtime,
// and every file operation is a job of its blocking pool, so the runtime's
// worker never waits on the disk.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/native_functions/async/file_jobs.hpp"
#include "interpreter/native_functions/async/natives.hpp"
#include "interpreter/promises.hpp"
#include "files/plain_io.hpp"

namespace zorv {

namespace {

using Args = std::span<const Value>;

// Selects the operation, the error wording and the success value, so reads and writes can share
// the single and batch code.
enum class FileOp : uint8_t { Read, Write };

// For a read of a.txt this gives "Failed to read file 'a.txt': " followed by the text for the
// error code.
std::string failure_text(FileOp op, const std::string& path, int code) {
    return std::string(op == FileOp::Read ? "Failed to read file '" : "Failed to write file '") + path +
           "': " + io_error_text(code);
}

// The batch form also names the zero-based position, as in "(index 2)" for the third path, which
// tells equal paths apart.
std::string item_failure_text(FileOp op, const std::string& path, size_t index, int code) {
    return std::string(op == FileOp::Read ? "Failed to read file '" : "Failed to write file '") + path +
           "' (index " + std::to_string(index) + "): " + io_error_text(code);
}

// A read resolves to its text; a write resolves to true and ignores `text`.
Value success_value(FileOp op, std::string text) {
    if (op == FileOp::Read) return value_string_from_owned(std::move(text));
    return Value::from_bool(true);
}

// Reads ignore the content.
FileJobResult run_operation(FileOp op, const std::string& path, std::string_view content) {
    if (op == FileOp::Read) return read_text_file(path);
    return write_whole_file(path, content);
}

// The single natives: one job; the path and content stay shared with the
// caller.
Value start_single(FileOp op, Value path, Value content) {
    return start_and_return([op, path, content](PromiseSender sender) {
        // The reply closure is stored in a std::function, which must be copyable, so the sender
        // sits behind a shared pointer.
        auto reply = std::make_shared<PromiseSender>(std::move(sender));
        run_file_job(
            [op, path, content] {
                // A read is started with a default Value as content, so text() is asked of it only
                // for a write.
                return run_operation(op, path.text(), op == FileOp::Write ? content.text() : std::string_view());
            },
            [op, path, reply](FileJobResult result) {
                if (!result) {
                    reply->send(PromiseOutcome::rejected(failure_text(op, path.text(), result.error())));
                } else {
                    reply->send(PromiseOutcome::resolved(success_value(op, std::move(result).value())));
                }
            });
    });
}

// One batch call: at most `limit` jobs in flight, started in index order,
// results by position; the first failure to complete settles the promise
// and nothing further starts (jobs in flight run on, unheard).
class FileBatch : public std::enable_shared_from_this<FileBatch> {
public:
    // Expects at least one path and a limit of at least 1: the promise is settled from finish_item
    // alone, so a batch that starts no job would never settle. Callers answer empty arrays before
    // they get here.
    FileBatch(FileOp op, std::vector<std::string> paths, std::vector<std::string> contents, size_t limit,
              PromiseSender sender)
        : op_(op),
          paths_(std::move(paths)),
          contents_(std::move(contents)),
          limit_(limit),
          results_(paths_.size()),
          sender_(std::move(sender)) {}

    // Reserves the first indices under the lock and starts them after releasing it, because
    // finish_item takes the same mutex. With 5 paths and a limit of 2, indices 0 and 1 are taken,
    // leaving next_ at 2 and in_flight_ at 2 before either job can finish.
    void start() {
        std::vector<size_t> first;
        {
            std::lock_guard lock(mutex_);
            while (next_ < limit_ && next_ < paths_.size()) first.push_back(take_next());
        }
        for (size_t index : first) start_item(index);
    }

private:
    // Call with mutex_ held. Counts the job as in flight before it is started, so the batch cannot
    // look finished in between.
    size_t take_next() {
        ++in_flight_;
        return next_++;
    }

    // The job reads the batch's own copies of its path and content.
    void start_item(size_t index) {
        // Both closures own the batch, which keeps it alive after the task that created it has
        // returned. shared_from_this requires that a shared pointer already owns the object.
        std::shared_ptr<FileBatch> self = shared_from_this();
        run_file_job(
            [self, index] {
                // contents_ is empty for reads, so it may be indexed only for writes. The paths
                // and contents are const, so jobs read them without the lock.
                return run_operation(self->op_, self->paths_[index],
                                     self->op_ == FileOp::Write ? self->contents_[index] : std::string_view());
            },
            [self, index](FileJobResult result) { self->finish_item(index, std::move(result)); });
    }

    // Decides under the lock what comes next, then acts outside it. With 3 paths and a limit of 2,
    // the first success takes index 2 and keeps in_flight_ at 2, the second finds no path left and
    // lowers it to 1, and the third reaches 0 and resolves the promise.
    void finish_item(size_t index, FileJobResult result) {
        std::optional<size_t> following;
        std::optional<PromiseOutcome> outcome;
        {
            std::lock_guard lock(mutex_);
            // Results that arrive after a failure stop here, so the sender is not used a second
            // time and no further item starts.
            if (settled_) return;
            --in_flight_;
            if (!result) {
                settled_ = true;
                outcome = PromiseOutcome::rejected(item_failure_text(op_, paths_[index], index, result.error()));
            } else {
                // Each result goes into the slot of its own index, so completion order does not
                // affect the array.
                results_[index] = success_value(op_, std::move(result).value());
                if (next_ < paths_.size()) {
                    following = take_next();
                } else if (in_flight_ == 0) {
                    settled_ = true;
                    // No job is in flight and settled_ is set, so nothing reads results_ after
                    // this move.
                    outcome = PromiseOutcome::resolved(value_array(std::move(results_)));
                }
            }
        }
        // At most one of the two is set: a next item only while the batch is unsettled, an outcome
        // only when this call settled it.
        if (following) start_item(*following);
        if (outcome) sender_.send(std::move(*outcome));
    }

    const FileOp op_;
    // Must stay declared before results_, because members are initialised in declaration order and
    // results_ takes its size from here.
    const std::vector<std::string> paths_;
    const std::vector<std::string> contents_;
    const size_t limit_;
    std::mutex mutex_;
    std::vector<Value> results_;  // guarded by mutex_
    size_t next_ = 0;             // guarded by mutex_
    size_t in_flight_ = 0;        // guarded by mutex_
    bool settled_ = false;        // guarded by mutex_
    PromiseSender sender_;        // used once, by whoever settles
};

Value start_batch(FileOp op, std::vector<std::string> paths, std::vector<std::string> contents, int64_t limit) {
    size_t count = paths.size();
    // The limit is capped by the number of paths: 3 paths with a limit of 256 give 3, and 10 paths
    // with a limit of 4 give 4. The cast relies on `limit` being positive.
    size_t workers = std::min<uint64_t>(std::max<size_t>(count, 1), static_cast<uint64_t>(limit));
    return start_and_return([op, paths = std::move(paths), contents = std::move(contents), workers](
                                PromiseSender sender) mutable {
        // The batch has to be owned by a shared pointer before start() runs, since start_item
        // calls shared_from_this. The vectors are moved out of the closure, so it can serve one
        // run only.
        auto batch =
            std::make_shared<FileBatch>(op, std::move(paths), std::move(contents), workers, std::move(sender));
        batch->start();
    });
}

// An empty batch has no job whose completion could settle a promise, so it gets one that is
// already resolved.
Value resolved_empty_array() { return resolved_promise_value(PromiseOutcome::resolved(value_array({}))); }

std::string index_message(std::string_view prefix, size_t index) {
    return std::string(prefix) + std::to_string(index) + " must be a string";
}

// A wrong call fails at once as a native failure, while a file error appears later as a rejection
// of the returned promise.
NativeOutcome read_file(Args args) {
    if (args.size() != 1) return async_arity_failure("async_read_file() expects 1 argument (path), got ", args.size());
    if (!args[0].is(ValueTag::Str)) return native_failure("async_read_file() requires a string path argument");
    return start_single(FileOp::Read, args[0], Value());
}

NativeOutcome write_file(Args args) {
    if (args.size() != 2) {
        return async_arity_failure("async_write_file() expects 2 arguments (path, content), got ", args.size());
    }
    if (!args[0].is(ValueTag::Str)) return native_failure("async_write_file() requires a string path argument");
    if (!args[1].is(ValueTag::Str)) return native_failure("async_write_file() requires a string content argument");
    return start_single(FileOp::Write, args[0], args[1]);
}

NativeOutcome read_files(const NativeContext& context, Args args) {
    if (args.size() != 1 && args.size() != 2) {
        return async_arity_failure(
            "async_read_files() expects 1 or 2 arguments (paths, optional concurrency_limit), got ", args.size());
    }
    if (!args[0].is(ValueTag::Array)) {
        return native_failure("async_read_files() first argument must be an array of string paths");
    }
    // The limit is checked before the empty-array shortcut, so an empty array with a limit of 0 is
    // still an error.
    auto limit = concurrency_limit_argument(context, "async_read_files", args, 1);
    if (!limit) return native_failure(std::move(limit).error());
    const std::vector<Value>& items = args[0].items();
    if (items.empty()) return resolved_empty_array();
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // The whole array is checked before the batch is made, so one wrong element means that no
        // file is read.
        if (!items[i].is(ValueTag::Str)) return native_failure(index_message("async_read_files() path at index ", i));
        paths.push_back(items[i].text());
    }
    return start_batch(FileOp::Read, std::move(paths), {}, limit.value());
}

NativeOutcome write_files(const NativeContext& context, Args args) {
    if (args.size() != 2 && args.size() != 3) {
        return async_arity_failure(
            "async_write_files() expects 2 or 3 arguments (paths, contents, optional concurrency_limit), got ",
            args.size());
    }
    if (!args[0].is(ValueTag::Array)) {
        return native_failure("async_write_files() first argument must be an array of string paths");
    }
    if (!args[1].is(ValueTag::Array)) {
        return native_failure("async_write_files() second argument must be an array of string contents");
    }
    const std::vector<Value>& path_items = args[0].items();
    const std::vector<Value>& content_items = args[1].items();
    // Equal lengths let the loop below use one index for both arrays, and let the emptiness test
    // look at the paths alone.
    if (path_items.size() != content_items.size()) {
        return native_failure("async_write_files() paths and contents arrays must have the same length (paths=" +
                              std::to_string(path_items.size()) + ", contents=" +
                              std::to_string(content_items.size()) + ")");
    }
    auto limit = concurrency_limit_argument(context, "async_write_files", args, 2);
    if (!limit) return native_failure(std::move(limit).error());
    if (path_items.empty()) return resolved_empty_array();
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    paths.reserve(path_items.size());
    contents.reserve(path_items.size());
    for (size_t i = 0; i < path_items.size(); ++i) {
        // Path comes before content at each index, so the error names the first bad position and,
        // if both are wrong there, the path. Nothing has been written at this point.
        if (!path_items[i].is(ValueTag::Str)) {
            return native_failure(index_message("async_write_files() path at index ", i));
        }
        if (!content_items[i].is(ValueTag::Str)) {
            return native_failure(index_message("async_write_files() content at index ", i));
        }
        paths.push_back(path_items[i].text());
        // The batch works on its own copies, so the job threads do not touch the script's arrays.
        contents.push_back(content_items[i].text());
    }
    return start_batch(FileOp::Write, std::move(paths), std::move(contents), limit.value());
}

}  // namespace

// The single natives take no context because they have no concurrency limit to look up.
NativeOutcome call_async_file_native(NativeContext& context, AsyncNative which, std::span<const Value> args) {
    switch (which) {
        case AsyncNative::AsyncReadFile: return read_file(args);
        case AsyncNative::AsyncReadFiles: return read_files(context, args);
        case AsyncNative::AsyncWriteFile: return write_file(args);
        case AsyncNative::AsyncWriteFiles: return write_files(context, args);
        default: return native_not_handled();
    }
}

}  // namespace zorv
