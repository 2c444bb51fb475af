// The output pumps. A pump waits on its pipe in 10 ms steps so that it sees
// the run's stop flag: after a kill it takes what is already in the pipe
// and ends, even when a descendant that left the group keeps the pipe open.
#include "process/output_pump.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "files/confined_path.hpp"
#include "support/secret_tokens.hpp"
#include "support/value_sharing.hpp"

namespace zorv {

namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr int kStepMs = 10;
// How long a stopped pump keeps taking bytes that are already there.
constexpr auto kDrainLimit = std::chrono::milliseconds(100);
constexpr std::string_view kRedacted = "[REDACTED]";

void sleep_step() {
    timespec left{0, kStepMs * 1'000'000L};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether `tail` is a proper prefix of a well-formed multi-byte character.
bool is_incomplete_character(std::string_view tail) {
    auto lead = static_cast<unsigned char>(tail[0]);
    size_t need = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (need == 0 || tail.size() >= need) return false;
    for (size_t i = 1; i < tail.size(); ++i) {
        if (!is_continuation(static_cast<unsigned char>(tail[i]))) return false;
    }
    if (tail.size() < 2) return true;
    auto second = static_cast<unsigned char>(tail[1]);
    if (lead == 0xE0) return second >= 0xA0;
    if (lead == 0xED) return second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90;
    if (lead == 0xF4) return second <= 0x8F;
    return true;
}

// The length of an incomplete character at the end of `text`, or 0.
size_t incomplete_tail(std::string_view text) {
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if (is_continuation(byte)) continue;
        return is_incomplete_character(text.substr(text.size() - back)) ? back : 0;
    }
    return 0;
}

Value stream_event(const std::string& stream, std::string_view data, uint64_t sequence, bool eof) {
    DictMap fields;
    dict_insert(fields, "stream", value_string_from_str(stream));
    dict_insert(fields, "data", value_string_from_owned(display_path(data)));
    dict_insert(fields, "sequence", Value::from_int(static_cast<int64_t>(sequence)));
    dict_insert(fields, "eof", Value::from_bool(eof));
    return value_struct("ProcessStreamEvent", std::move(fields));
}

// Where the released bytes of a streaming run go besides the capture.
struct OutputSink {
    std::optional<ChannelSender> channel;
    std::string stream;
    int file = -1;
    uint64_t budget = 0;
    uint64_t emitted = 0;
    uint64_t sequence = 0;
    bool truncated = false;
    std::shared_ptr<std::atomic<bool>> stop;

    ~OutputSink() {
        if (file >= 0) ::close(file);
    }

    // Offers the event until it is taken, the receiver is gone or the run
    // stopped while the channel stayed full.
    void send(Value event) {
        for (;;) {
            ChannelOffer answer = channel->offer(event);
            if (answer == ChannelOffer::Accepted) return;
            if (answer == ChannelOffer::Disconnected || stop->load()) {
                channel.reset();
                return;
            }
            sleep_step();
        }
    }

    std::optional<std::string> write_file(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(file, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return os_error_text(errno);
            if (n == 0) return std::string("failed to write whole buffer");
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return std::nullopt;
    }

    std::optional<std::string> emit(std::string_view bytes) {
        if (emitted >= budget) {
            truncated = true;
            return std::nullopt;
        }
        uint64_t n = std::min<uint64_t>(bytes.size(), budget - emitted);
        if (n < bytes.size()) truncated = true;
        emitted += n;
        bytes = bytes.substr(0, static_cast<size_t>(n));
        if (file >= 0) {
            if (auto failed = write_file(bytes)) return failed;
        }
        if (channel) send(stream_event(stream, bytes, sequence++, false));
        return std::nullopt;
    }

    void finish() {
        if (channel) send(stream_event(stream, "", sequence, true));
    }
};

void capture(PumpResult& result, std::string_view bytes, uint64_t limit) {
    if (result.bytes.size() >= limit) {
        if (!bytes.empty()) result.truncated = true;
        return;
    }
    uint64_t room = limit - result.bytes.size();
    if (bytes.size() > room) result.truncated = true;
    result.bytes.append(bytes.substr(0, static_cast<size_t>(std::min<uint64_t>(room, bytes.size()))));
}

// Waits for bytes; 0 at end of stream (or once a stopped run has nothing
// left to take), -1 with errno on a read error. The pipe is non-blocking,
// so flowing output costs one read per chunk and no poll.
ssize_t read_chunk(const PumpSetup& setup, char* buffer) {
    for (;;) {
        ssize_t n = ::read(setup.fd, buffer, kReadSize);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -1;
        if (setup.stop->load()) return 0;
        pollfd waiting{setup.fd, POLLIN, 0};
        ::poll(&waiting, 1, kStepMs);
    }
}

std::optional<std::string> release(PumpResult& result, std::optional<OutputSink>& sink, std::string_view bytes,
                                   uint64_t limit) {
    if (bytes.empty()) return std::nullopt;
    if (sink) {
        if (auto failed = sink->emit(bytes)) return failed;
    }
    capture(result, bytes, limit);
    return std::nullopt;
}

// The pump's whole life; the error text on failure.
std::optional<std::string> pump_stream(const PumpSetup& setup, PumpResult& result) {
    StreamRedactor redactor(setup.redact_values);
    std::optional<OutputSink> sink;
    if (setup.path || setup.channel) {
        sink.emplace();
        sink->channel = setup.channel;
        sink->stream = setup.stream;
        sink->budget = setup.max_output_bytes;
        sink->stop = setup.stop;
    }
    if (setup.path) {
        if (setup.path->find('\0') != std::string::npos) return std::string("file name contained an unexpected NUL byte");
        sink->file = ::open(setup.path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (sink->file < 0) return os_error_text(errno);
    }
    // Only address space: pages are touched as output arrives, and growing
    // by doubling would fault in and copy twice the capture.
    // An uncapped pump grows as output comes: there is no size to expect.
    if (setup.max_output_bytes != kUncappedOutput) result.bytes.reserve(static_cast<size_t>(setup.max_output_bytes));
    char buffer[kReadSize];
    std::optional<std::chrono::steady_clock::time_point> stopped;
    ::fcntl(setup.fd, F_SETFL, ::fcntl(setup.fd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        if (setup.stop->load()) {
            // A descendant that left the group may keep writing: bounded.
            auto now = std::chrono::steady_clock::now();
            if (!stopped) stopped = now;
            if (now - *stopped >= kDrainLimit) break;
        }
        ssize_t n = read_chunk(setup, buffer);
        if (n < 0) return os_error_text(errno);
        if (n == 0) break;
        std::string_view chunk(buffer, static_cast<size_t>(n));
        if (!redactor.active()) {
            if (auto failed = release(result, sink, chunk, setup.max_output_bytes)) return failed;
        } else {
            redactor.push(chunk);
            std::string out = redactor.redact(false);
            if (auto failed = release(result, sink, out, setup.max_output_bytes)) return failed;
        }
        if (setup.end_at_cap && result.truncated) {
            result.capped.store(true);
            break;
        }
    }
    if (redactor.active()) {
        std::string out = redactor.redact(true);
        if (auto failed = release(result, sink, out, setup.max_output_bytes)) return failed;
    }
    if (sink) {
        sink->finish();
        if (sink->truncated) result.truncated = true;
    }
    return std::nullopt;
}

void run_pump(PumpSetup setup, std::shared_ptr<PumpResult> result) {
    if (auto failed = pump_stream(setup, *result)) result->error = std::move(failed);
    ::close(setup.fd);
    setup.channel.reset();
    std::shared_ptr<int> wake = std::move(setup.wake_fd);
    result.reset();  // finished before the runner is woken
    if (wake) ::eventfd_write(*wake, 1);
}

}  // namespace

StreamRedactor::StreamRedactor(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        if (!value.empty()) values_.push_back(value);
    }
    std::stable_sort(values_.begin(), values_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

bool StreamRedactor::may_continue_a_value(std::string_view rest) const {
    for (const std::string& value : values_) {
        if (value.size() > rest.size() && std::string_view(value).substr(0, rest.size()) == rest) return true;
    }
    return false;
}

// Undecided while a short value ends the pending bytes: the next byte
// tells whether it stands alone.
StreamRedactor::Fit StreamRedactor::fits_at(std::string_view text, size_t p, const std::string& value,
                                            bool final) const {
    if (!text.substr(p).starts_with(value)) return Fit::No;
    std::optional<unsigned char> before = p > 0 ? std::optional<unsigned char>(text[p - 1]) : before_pending_;
    size_t end = p + value.size();
    if (end == text.size() && !final) {
        if (value.size() >= kShortestFreeTextSecret) return Fit::Yes;
        return masks_secret_between(value.size(), before, std::nullopt) ? Fit::Undecided : Fit::No;
    }
    std::optional<unsigned char> after;
    if (end < text.size()) after = static_cast<unsigned char>(text[end]);
    return masks_secret_between(value.size(), before, after) ? Fit::Yes : Fit::No;
}

std::string StreamRedactor::redact(bool final) {
    std::string out;
    std::string_view text(pending_);
    size_t p = 0;
    while (p < text.size()) {
        std::string_view rest = text.substr(p);
        if (!final && may_continue_a_value(rest)) break;
        const std::string* match = nullptr;
        bool undecided = false;
        for (const std::string& value : values_) {
            Fit fit = fits_at(text, p, value, final);
            if (fit == Fit::No) continue;
            if (fit == Fit::Undecided) undecided = true;
            if (fit == Fit::Yes) match = &value;
            break;
        }
        if (undecided) break;
        if (match != nullptr) {
            out += kRedacted;
            p += match->size();
        } else {
            out.push_back(text[p]);
            ++p;
        }
    }
    size_t cut = final ? 0 : incomplete_tail(out);
    size_t kept_from = p - cut;  // held-back bytes were copied plain
    if (kept_from > 0) before_pending_ = static_cast<unsigned char>(text[kept_from - 1]);
    if (cut > 0) out.resize(out.size() - cut);
    pending_.erase(0, kept_from);
    return out;
}

Result<PumpHandle, std::string> start_output_pump(PumpSetup setup) {
    auto result = std::make_shared<PumpResult>();
    int fd = setup.fd;
    share_values();
    try {
        std::thread thread(run_pump, std::move(setup), result);
        return PumpHandle{std::move(thread), std::move(result)};
    } catch (const std::system_error& error) {
        ::close(fd);
        return fail(std::string(error.what()));
    }
}

}  // namespace zorv
