// The renderer thread: a process-wide limit of four renders, each on a
// detached thread of its own that answers once over a one-message channel,
// a caller that waits no longer than the render's timeout, a guard that
// turns any exception into an error, and the result record.
#include "interpreter/native_functions/pdf/thread.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "files/private_publish.hpp"
#include "support/value_sharing.hpp"

namespace zorv {
namespace {

using RenderResult = Result<PdfRenderOutput, std::string>;

std::atomic<uint32_t> g_renders_in_flight{0};
std::atomic<PdfRenderFunction> g_render_function{render_html_to_pdf};

// Compare-and-swap, so that no count above the limit is ever stored.
bool take_render_slot() {
    uint32_t seen = g_renders_in_flight.load();
    while (seen < kPdfRenderConcurrencyLimit) {
        if (g_renders_in_flight.compare_exchange_weak(seen, seen + 1)) return true;
    }
    return false;
}

void release_render_slot() { g_renders_in_flight.fetch_sub(1); }

// Room for the one answer; a sender whose receiver has given up drops it.
struct RenderChannel {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<RenderResult> message;
    bool receiver_gone = false;

    void send(RenderResult result) {
        std::lock_guard lock(mutex);
        if (receiver_gone) return;
        message.emplace(std::move(result));
        arrived.notify_one();
    }
};

struct RendererThread {
    PdfRenderJob job;
    std::shared_ptr<RenderChannel> channel;
    PdfRenderFunction render;
};

// Gives the slot back on every way out of the thread, unwinding included.
struct SlotRelease {
    SlotRelease() = default;
    SlotRelease(const SlotRelease&) = delete;
    SlotRelease& operator=(const SlotRelease&) = delete;
    ~SlotRelease() { release_render_slot(); }
};

RenderResult render_guarded(const RendererThread& thread) {
    try {
        return thread.render(thread.job);
    } catch (...) {
        return fail(std::string("pdf renderer failed safely"));
    }
}

// The inputs are freed before the slot is given back, so the limit also
// bounds the memory that abandoned renders hold.
void pdf_renderer_thread_main(std::unique_ptr<RendererThread> state) {
    SlotRelease release;
    std::unique_ptr<RendererThread> owned = std::move(state);
    RenderResult result = render_guarded(*owned);
    owned->channel->send(std::move(result));
    owned.reset();
}

}  // namespace

PdfRenderFunction set_pdf_render_function(PdfRenderFunction render) { return g_render_function.exchange(render); }

uint32_t pdf_renders_in_flight() { return g_renders_in_flight.load(); }

Result<PdfRenderOutput, std::string> run_pdf_renderer_thread(PdfRenderJob job) {
    if (!take_render_slot()) return fail(std::string("pdf renderer concurrency limit reached"));
    auto channel = std::make_shared<RenderChannel>();
    std::shared_ptr<std::atomic<bool>> cancelled = job.cancelled;
    std::chrono::milliseconds timeout = job.options.timeout;
    auto state = std::make_unique<RendererThread>(RendererThread{std::move(job), channel, g_render_function.load()});
    share_values();
    try {
        std::thread(pdf_renderer_thread_main, std::move(state)).detach();
    } catch (const std::system_error&) {
        release_render_slot();
        return fail(std::string("pdf renderer thread could not be started"));
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(channel->mutex);
    if (!channel->arrived.wait_until(lock, deadline, [&] { return channel->message.has_value(); })) {
        // Abandoned: the renderer stops at its next check and frees the slot.
        channel->receiver_gone = true;
        cancelled->store(true);
        return fail(std::string("pdf render deadline exceeded"));
    }
    return std::move(*channel->message);
}

Value build_pdf_result_record(PdfRenderOutput output, std::string_view input_sha256,
                              std::chrono::nanoseconds duration, bool include_pdf_bytes) {
    constexpr int64_t kNanosPerMilli = 1000000;
    int64_t duration_ms = duration.count() < 0 ? 0 : duration.count() / kNanosPerMilli;
    std::vector<Value> warnings;
    warnings.reserve(output.warnings.size());
    for (const std::string& warning : output.warnings) warnings.push_back(value_string_from_str(warning));
    DictMap map;
    dict_insert(map, "ok", Value::from_bool(true));
    dict_insert(map, "api_version", value_string_from_str(kPdfApiVersion));
    dict_insert(map, "renderer_version", value_string_from_str(kPdfRendererVersion));
    dict_insert(map, "input_sha256", value_string_from_str(input_sha256));
    dict_insert(map, "output_sha256", value_string_from_str(sha256_hex(std::span<const uint8_t>(output.pdf))));
    dict_insert(map, "bytes", Value::from_int(static_cast<int64_t>(output.pdf.size())));
    dict_insert(map, "pages", Value::from_int(static_cast<int64_t>(output.pages)));
    dict_insert(map, "page_width_mm", Value::from_float(static_cast<double>(output.page_width_mm)));
    dict_insert(map, "page_height_mm", Value::from_float(static_cast<double>(output.page_height_mm)));
    dict_insert(map, "warning_count", Value::from_int(static_cast<int64_t>(output.warning_count)));
    dict_insert(map, "warnings", value_array(std::move(warnings)));
    dict_insert(map, "render_duration_ms", Value::from_int(duration_ms));
    if (include_pdf_bytes) dict_insert(map, "pdf_bytes", value_bytes(std::move(output.pdf)));
    return Value::new_dict(std::move(map));
}

}  // namespace zorv
