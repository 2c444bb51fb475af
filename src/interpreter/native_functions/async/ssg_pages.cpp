// The static-site page natives: a batch of page texts (or of source files)
// rendered into post_{i}.html files of one output directory, reported as a
// summary of bytes written. ssg_render_and_write_pages keeps up to c pages
// in flight on the shared runtime's blocking pool; ssg_read_render_and_write_pages
// hands the whole batch to one blocking job that spreads it over a cached
// data-parallel pool.
#include "interpreter/native_functions/async/ssg_pages.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "builtins/numbers.hpp"
#include "interpreter/async_runtime.hpp"
#include "interpreter/native_functions/async/natives.hpp"
#include "files/plain_io.hpp"
#include "lazy_libraries/parallel_library.hpp"
#include "process/env.hpp"
#include "support/html_escape.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr std::string_view kFooter = "</article></body></html>";
constexpr std::string_view kSegmentsWriteZero = "Failed to write rendered HTML segments";

std::string page_file_name(size_t i) { return "post_" + std::to_string(i) + ".html"; }

std::string page_header(size_t i) { return "<html><body><h1>Post " + std::to_string(i) + "</h1><article>"; }

// A process-wide map from page count to its list; entries are never
// removed. Left to leak: detached tasks may still read it at exit.
struct PageListCache {
    std::mutex mutex;
    std::map<size_t, PageTextList> lists;  // guarded by mutex
};

// The list is built outside the lock; a list another caller inserted
// meanwhile wins and ours is dropped.
PageTextList cached_page_list(PageListCache& cache, size_t n, std::string (*entry)(size_t)) {
    {
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.lists.find(n); found != cache.lists.end()) return found->second;
    }
    auto built = std::make_shared<std::vector<std::string>>();
    built->reserve(n);
    for (size_t i = 0; i < n; ++i) built->push_back(entry(i));
    std::lock_guard lock(cache.mutex);
    return cache.lists.try_emplace(n, std::move(built)).first->second;
}

}  // namespace

PageNameLists page_name_lists(size_t n) {
    static auto* names = new PageListCache;    // PAGE_NAME_CACHE
    static auto* headers = new PageListCache;  // PAGE_HEADER_CACHE
    return {cached_page_list(*names, n, page_file_name), cached_page_list(*headers, n, page_header)};
}

bool env_flag_enabled(std::string_view name) {
    std::optional<std::string> value = env_get(name);
    if (!value || !is_valid_utf8(*value)) return false;
    std::string word(trim_unicode_space(*value));
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return word != "0" && word != "no" && word != "off" && word != "false";
}

size_t ssg_page_concurrency(size_t n, int64_t limit) {
    size_t capped = limit < 1 ? 1 : static_cast<size_t>(limit);
    return std::max<size_t>(1, std::min(n, capped));
}

size_t ssg_batch_thread_count(size_t cpus, size_t concurrency) {
    return std::max<size_t>(1, std::min(std::max<size_t>(cpus, 1), concurrency));
}

namespace {

// ---- writing one page ------------------------------------------------------------------

std::string page_failure(std::string_view verb, std::string_view path, size_t index, std::string_view error) {
    return "Failed to " + std::string(verb) + " file '" + std::string(path) + "' (index " + std::to_string(index) +
           "): " + std::string(error);
}

Result<FileDescriptor, std::string> create_page_file(std::string_view path) {
    auto opened = open_plain(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened) return fail(io_error_text(opened.error()));
    return FileDescriptor(opened.value());
}

// Header, body and footer go to the system as three segments, never joined;
// a partial write continues with what is left. Interrupted calls are not
// retried.
Status<std::string> write_page_segments(int fd, std::string_view header, std::string_view body) {
    std::string_view segments[3] = {header, body, kFooter};
    size_t first = 0;
    while (first < 3) {
        iovec vectors[3];
        int count = 0;
        for (size_t k = first; k < 3; ++k) {
            vectors[count].iov_base = const_cast<char*>(segments[k].data());
            vectors[count].iov_len = segments[k].size();
            ++count;
        }
        ssize_t n = ::writev(fd, vectors, count);
        if (n < 0) return fail(io_error_text(errno));
        if (n == 0) return fail(std::string(kSegmentsWriteZero));
        size_t left = static_cast<size_t>(n);
        while (first < 3 && left >= segments[first].size()) {
            left -= segments[first].size();
            ++first;
        }
        if (first < 3) segments[first].remove_prefix(left);
    }
    return Unit{};
}

// A close that fails may have lost written bytes, so it fails the page.
Status<std::string> close_page_file(FileDescriptor& file) {
    if (::close(file.release()) != 0 && errno != EINTR) return fail(io_error_text(errno));
    return Unit{};
}

Status<std::string> finish_page_file(FileDescriptor& file, std::string_view header, std::string_view body) {
    if (auto written = write_page_segments(file.get(), header, body); !written) return written;
    return close_page_file(file);
}

uint64_t page_bytes(std::string_view header, std::string_view body) {
    return header.size() + body.size() + kFooter.size();
}

// One page of ssg_render_and_write_pages; `owner` keeps the views alive.
struct PageSource {
    std::shared_ptr<const void> owner;
    std::string_view path;
    std::string_view header;
    std::string_view text;
};

using PageDone = std::function<void(Result<uint64_t, std::string>)>;

// Creates the file on the blocking pool, then hands all three segments to a
// background write; `done` runs once that write reached the file, or as
// soon as it is queued when ZORV_SSG_SKIP_FLUSH is on (its failure then
// goes unreported, and the file may still be in writing).
void write_page_file(PageSource page, PageDone done) {
    bool skip_flush = env_flag_enabled("ZORV_SSG_SKIP_FLUSH");
    spawn_blocking(shared_runtime(), [page = std::move(page), done = std::move(done), skip_flush] {
        auto created = create_page_file(page.path);
        if (!created) return done(fail(std::move(created).error()));
        auto file = std::make_shared<FileDescriptor>(std::move(created).value());
        auto body = std::make_shared<std::string>(escape_html_text(page.text));
        uint64_t total = page_bytes(page.header, *body);
        if (!skip_flush) {
            auto finished = finish_page_file(*file, page.header, *body);
            return done(finished ? Result<uint64_t, std::string>(total) : fail(std::move(finished).error()));
        }
        spawn_blocking(shared_runtime(), [page, file, body] { (void)finish_page_file(*file, page.header, *body); });
        done(total);
    });
}

// ---- ssg_render_and_write_pages ------------------------------------------------------------

struct RenderBatch {
    std::vector<StrRef> pages;
    std::shared_ptr<const std::vector<std::string>> paths;
    PageTextList headers;
    size_t concurrency = 1;

    std::mutex mutex;
    size_t next = 0;       // guarded by mutex: the next page to start
    size_t finished = 0;   // guarded by mutex
    int64_t checksum = 0;  // guarded by mutex
    PromiseSender sender;  // guarded by mutex; used once settled
};

void start_render_page(const std::shared_ptr<RenderBatch>& batch, size_t i);

// Runs on the runtime's worker: counts the page, then starts the next one
// or settles the batch; the first failure in completion order settles it
// and nothing new starts.
void render_page_finished(const std::shared_ptr<RenderBatch>& batch, size_t i, Result<uint64_t, std::string> outcome) {
    PromiseSender settle;
    std::optional<PromiseOutcome> settled_with;
    std::optional<size_t> start_next;
    {
        std::lock_guard lock(batch->mutex);
        if (!batch->sender) return;  // settled already: its sender was taken
        if (!outcome) {
            settled_with = PromiseOutcome::rejected(page_failure("write", (*batch->paths)[i], i, outcome.error()));
        } else {
            batch->checksum += static_cast<int64_t>(outcome.value());
            ++batch->finished;
            if (batch->finished == batch->pages.size()) {
                DictMap summary;
                dict_insert(summary, "checksum", Value::from_int(batch->checksum));
                dict_insert(summary, "files", Value::from_int(static_cast<int64_t>(batch->pages.size())));
                settled_with = PromiseOutcome::resolved(Value::new_dict(std::move(summary)));
            } else if (batch->next < batch->pages.size()) {
                start_next = batch->next++;
            }
        }
        if (settled_with) settle = std::move(batch->sender);
    }
    // Waiters run on send, so it happens outside the batch's lock.
    if (settled_with) settle.send(std::move(*settled_with));
    if (start_next) start_render_page(batch, *start_next);
}

void start_render_page(const std::shared_ptr<RenderBatch>& batch, size_t i) {
    PageSource page{batch, (*batch->paths)[i], (*batch->headers)[i], batch->pages[i]->text};
    write_page_file(std::move(page), [batch, i](Result<uint64_t, std::string> outcome) {
        spawn_on_runtime(shared_runtime(), [batch, i, outcome = std::move(outcome)]() mutable {
            render_page_finished(batch, i, std::move(outcome));
        });
    });
}

// Pages 0 to c-1 start at once; each completion starts the next in index
// order, so c = 1 writes them one after another.
void ssg_render_and_write_pages_task(const std::shared_ptr<RenderBatch>& batch) {
    size_t first_wave;
    {
        std::lock_guard lock(batch->mutex);
        first_wave = batch->concurrency;
        batch->next = first_wave;
    }
    for (size_t i = 0; i < first_wave; ++i) start_render_page(batch, i);
}

// The owned output paths: directory + "/" + file name, the slash always
// inserted; the file-name list is released, the header list kept.
std::pair<std::shared_ptr<const std::vector<std::string>>, PageTextList> build_page_output_paths(
    const std::string& dir, size_t n) {
    PageNameLists lists = page_name_lists(n);
    auto paths = std::make_shared<std::vector<std::string>>();
    paths->reserve(n);
    for (const std::string& name : *lists.file_names) {
        std::string path;
        path.reserve(dir.size() + 1 + name.size());
        path.append(dir).append("/").append(name);
        paths->push_back(std::move(path));
    }
    return {std::move(paths), std::move(lists.headers)};
}

Value empty_render_summary() {
    DictMap summary;
    dict_insert(summary, "checksum", Value::from_int(0));
    dict_insert(summary, "files", Value::from_int(0));
    return resolved_promise_value(PromiseOutcome::resolved(Value::new_dict(std::move(summary))));
}

NativeOutcome render_and_write_pages(const NativeContext& context, std::span<const Value> args) {
    constexpr std::string_view name = "ssg_render_and_write_pages";
    if (args.size() < 2 || args.size() > 3) {
        return async_arity_failure(
            "ssg_render_and_write_pages() expects 2 or 3 arguments (source_pages, output_dir, optional "
            "concurrency_limit), got ",
            args.size());
    }
    if (!args[0].is(ValueTag::Array)) {
        return native_failure("ssg_render_and_write_pages() first argument must be an array of string source pages");
    }
    if (!args[1].is(ValueTag::Str)) {
        return native_failure("ssg_render_and_write_pages() second argument must be a string output_dir");
    }
    auto limit = concurrency_limit_argument(context, name, args, 2);
    if (!limit) return native_failure(std::move(limit).error());
    std::string dir = args[1].text();
    const std::vector<Value>& sources = args[0].items();
    if (sources.empty()) return empty_render_summary();

    auto batch = std::make_shared<RenderBatch>();
    batch->pages.reserve(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!sources[i].is(ValueTag::Str)) {
            return native_failure("ssg_render_and_write_pages() source page at index " + std::to_string(i) +
                                  " must be a string");
        }
        batch->pages.push_back(sources[i].shared_text());
    }
    std::tie(batch->paths, batch->headers) = build_page_output_paths(dir, sources.size());
    batch->concurrency = ssg_page_concurrency(sources.size(), limit.value());
    return start_and_return([batch](PromiseSender sender) {
        {
            std::lock_guard lock(batch->mutex);
            batch->sender = std::move(sender);
        }
        ssg_render_and_write_pages_task(batch);
    });
}

// ---- ssg_read_render_and_write_pages ---------------------------------------------------------

struct ReadBatch {
    std::vector<std::string> sources;
    std::string dir;
    PageNameLists lists;
    size_t concurrency = 1;
    bool profiling = false;
};

// What a run of pages yields: the three sums, or the failure that ended it.
struct PageBatchResult {
    uint64_t bytes = 0;
    uint64_t read_ns = 0;
    uint64_t render_write_ns = 0;
    std::optional<std::string> failure;
};

// The lower half's failure wins, so the lowest failing run is reported.
PageBatchResult combine_page_runs(const PageBatchResult& lower, const PageBatchResult& upper) {
    if (lower.failure) return lower;
    if (upper.failure) return upper;
    return {lower.bytes + upper.bytes, lower.read_ns + upper.read_ns, lower.render_write_ns + upper.render_write_ns,
            std::nullopt};
}

uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since);
    return static_cast<uint64_t>(ns.count());
}

// The whole file into `buffer` (emptied first, its capacity kept), the
// file's size taken as a hint; a file that grows past it is still read to
// its end.
Status<int> read_source_file(const std::string& path, std::string& buffer) {
    constexpr size_t kSlack = 64;  // room for the read that finds the end
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(opened.error());
    FileDescriptor file(opened.value());
    buffer.clear();
    struct stat st {};
    size_t expected = ::fstat(file.get(), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    size_t target = expected + kSlack;
    for (;;) {
        size_t used = buffer.size();
        if (used == target) target = used * 2;
        buffer.resize(target);
        ssize_t n = ::read(file.get(), buffer.data() + used, target - used);
        if (n < 0) {
            int error = errno;
            buffer.resize(used);
            if (error == EINTR) continue;
            return fail(error);
        }
        buffer.resize(used + static_cast<size_t>(n));
        if (n == 0) return Unit{};
    }
}

// Creates the output file and writes the page; the bytes written. A source
// that is not UTF-8 text is written as it is.
Result<uint64_t, std::string> render_page_file(const std::string& path, std::string_view header,
                                               const std::string& source) {
    auto created = create_page_file(path);
    if (!created) return fail(std::move(created).error());
    std::string escaped;
    std::string_view body = source;
    if (is_valid_utf8(source)) {
        escaped = escape_html_text(source);
        body = escaped;
    }
    auto written = finish_page_file(created.value(), header, body);
    if (!written) return fail(std::move(written).error());
    return page_bytes(header, body);
}

struct PageLoop {
    const ReadBatch& batch;
    size_t path_capacity;
    std::atomic<bool>& stop;
};

// One contiguous run of pages, in index order; its path and read buffers
// serve every page of the run. A failure sets the stop flag; a run that
// finds the flag set starts nothing more.
PageBatchResult render_page_run(const PageLoop& loop, size_t begin, size_t end) {
    PageBatchResult sums;
    if (loop.stop.load(std::memory_order_relaxed)) return sums;
    const ReadBatch& batch = loop.batch;
    std::string path;
    path.reserve(loop.path_capacity);
    std::string source;
    for (size_t i = begin; i != end; ++i) {
        path.assign(batch.dir).append("/").append((*batch.lists.file_names)[i]);
        auto t0 = batch.profiling ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        if (auto read = read_source_file(batch.sources[i], source); !read) {
            loop.stop.store(true, std::memory_order_relaxed);
            sums.failure = page_failure("read", batch.sources[i], i, io_error_text(read.error()));
            return sums;
        }
        std::chrono::steady_clock::time_point t1;
        if (batch.profiling) {
            sums.read_ns += elapsed_ns(t0);
            t1 = std::chrono::steady_clock::now();
        }
        auto written = render_page_file(path, (*batch.lists.headers)[i], source);
        if (!written) {
            loop.stop.store(true, std::memory_order_relaxed);
            sums.failure = page_failure("write", path, i, written.error());
            return sums;
        }
        if (batch.profiling) sums.render_write_ns += elapsed_ns(t1);
        sums.bytes += written.value();
        if (loop.stop.load(std::memory_order_relaxed)) return sums;
    }
    return sums;
}

// The pages in runs on the pool; the sums of the runs are combined in index
// order, so the first failure by index is the batch's.
PageBatchResult render_pages_in_runs(ParallelPool* pool, const PageLoop& loop, size_t n) {
    std::mutex mutex;
    std::vector<std::pair<size_t, PageBatchResult>> runs;
    parallel_for_ranges(pool, n, [&](size_t begin, size_t end) {
        PageBatchResult sums = render_page_run(loop, begin, end);
        std::lock_guard lock(mutex);
        runs.emplace_back(begin, std::move(sums));
    });
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    PageBatchResult total;
    for (const auto& run : runs) total = combine_page_runs(total, run.second);
    return total;
}

size_t available_cpu_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return static_cast<size_t>(CPU_COUNT(&set));
}

constexpr std::string_view kReadNative = "ssg_read_render_and_write_pages()";

// SSG_POOL_CACHE: one arena per thread count, kept (and leaked) until the
// process ends. A lock that cannot be taken fails the call.
Result<std::shared_ptr<ParallelPool>, std::string> batch_pool(size_t threads) {
    static auto* mutex = new std::mutex;
    static auto* pools = new std::map<size_t, std::shared_ptr<ParallelPool>>;
    auto lock_failure = [](const std::system_error& e) {
        return std::string(kReadNative) + " thread-pool cache lock failed: " + e.what();
    };
    try {
        std::lock_guard lock(*mutex);
        if (auto found = pools->find(threads); found != pools->end()) return found->second;
    } catch (const std::system_error& e) {
        return fail(lock_failure(e));
    }
    auto built = start_parallel_pool(static_cast<int>(threads));
    if (!built) return fail(std::string(kReadNative) + " failed to initialize thread pool: " + built.error());
    try {
        std::lock_guard lock(*mutex);
        return pools->try_emplace(threads, std::move(*built)).first->second;
    } catch (const std::system_error& e) {
        return fail(lock_failure(e));
    }
}

// The whole batch on one blocking-pool thread, which waits while the
// cached pool does the pages.
Result<PageBatchResult, std::string> render_pages_batch_job(const ReadBatch& batch) {
    size_t n = batch.sources.size();
    if (batch.lists.file_names->size() != n || batch.lists.headers->size() != n) {
        return fail(std::string(kReadNative) + " internal SSG batch shape mismatch (sources=" + std::to_string(n) +
                    ", output_suffixes=" + std::to_string(batch.lists.file_names->size()) +
                    ", prefixes=" + std::to_string(batch.lists.headers->size()) + ")");
    }
    auto pool = batch_pool(ssg_batch_thread_count(available_cpu_count(), batch.concurrency));
    if (!pool) return fail(std::move(pool).error());
    std::atomic<bool> stop{false};
    PageLoop loop{batch, batch.dir.size() + batch.lists.file_names->back().size() + 1, stop};
    PageBatchResult result = render_pages_in_runs(pool->get(), loop, n);
    if (result.failure) return fail(std::move(*result.failure));
    return result;
}

double ns_to_ms(uint64_t ns) { return static_cast<double>(ns) / 1000000.0; }

Value read_summary(int64_t checksum, size_t files, double read_ms, double render_write_ms) {
    DictMap summary;
    dict_insert(summary, "checksum", Value::from_int(checksum));
    dict_insert(summary, "files", Value::from_int(static_cast<int64_t>(files)));
    dict_insert(summary, "read_ms", Value::from_float(read_ms));
    dict_insert(summary, "render_write_ms", Value::from_float(render_write_ms));
    return Value::new_dict(std::move(summary));
}

void ssg_read_render_and_write_pages_task(std::shared_ptr<const ReadBatch> batch, PromiseSender sender) {
    auto reply = std::make_shared<PromiseSender>(std::move(sender));
    spawn_blocking(shared_runtime(), [batch = std::move(batch), reply] {
        PromiseOutcome outcome;
        try {
            auto done = render_pages_batch_job(*batch);
            if (!done) {
                outcome = PromiseOutcome::rejected(std::move(done).error());
            } else {
                outcome = PromiseOutcome::resolved(read_summary(static_cast<int64_t>(done->bytes),
                                                                batch->sources.size(), ns_to_ms(done->read_ns),
                                                                ns_to_ms(done->render_write_ns)));
            }
        } catch (const std::exception& e) {
            outcome = PromiseOutcome::rejected(std::string(kReadNative) + " blocking task failed: " + e.what());
        }
        reply->send(std::move(outcome));
    });
}

NativeOutcome read_render_and_write_pages(const NativeContext& context, std::span<const Value> args) {
    constexpr std::string_view name = "ssg_read_render_and_write_pages";
    if (args.size() < 2 || args.size() > 3) {
        return async_arity_failure(
            "ssg_read_render_and_write_pages() expects 2 or 3 arguments (source_paths, output_dir, optional "
            "concurrency_limit), got ",
            args.size());
    }
    if (!args[0].is(ValueTag::Array)) {
        return native_failure(
            "ssg_read_render_and_write_pages() first argument must be an array of string source paths");
    }
    if (!args[1].is(ValueTag::Str)) {
        return native_failure("ssg_read_render_and_write_pages() second argument must be a string output_dir");
    }
    auto limit = concurrency_limit_argument(context, name, args, 2);
    if (!limit) return native_failure(std::move(limit).error());
    auto batch = std::make_shared<ReadBatch>();
    batch->dir = args[1].text();
    const std::vector<Value>& sources = args[0].items();
    batch->sources.reserve(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!sources[i].is(ValueTag::Str)) {
            return native_failure("ssg_read_render_and_write_pages() source path at index " + std::to_string(i) +
                                  " must be a string");
        }
        batch->sources.push_back(sources[i].text());
    }
    if (sources.empty()) return resolved_promise_value(PromiseOutcome::resolved(read_summary(0, 0, 0.0, 0.0)));
    batch->lists = page_name_lists(sources.size());
    batch->profiling = env_flag_enabled("ZORV_BENCH_SSG_PROFILE_ASYNC");
    batch->concurrency = ssg_page_concurrency(sources.size(), limit.value());
    return start_and_return([batch = std::shared_ptr<const ReadBatch>(std::move(batch))](PromiseSender sender) {
        ssg_read_render_and_write_pages_task(batch, std::move(sender));
    });
}

}  // namespace

NativeOutcome call_ssg_native(NativeContext& context, AsyncNative which, std::span<const Value> args) {
    if (which == AsyncNative::SsgRenderAndWritePages) return render_and_write_pages(context, args);
    return read_render_and_write_pages(context, args);
}

}  // namespace zorv
