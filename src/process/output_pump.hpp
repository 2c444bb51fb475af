#pragma once
// Output pumps: one thread per output pipe of a child process. A pump reads
// its pipe to the end, hides secret values (also when one is split across
// reads), keeps what fits the capture limit and, when asked, streams the
// same bytes to a file and to a Channel as ProcessStreamEvent values.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "interpreter/channels.hpp"
#include "support/result.hpp"

namespace zorv {

// The streaming redaction state of one pump. A value shorter than
// kShortestFreeTextSecret is masked only where it stands as a whole token.
class StreamRedactor {
public:
    explicit StreamRedactor(const std::vector<std::string>& values);
    bool active() const { return !values_.empty(); }
    void push(std::string_view bytes) { pending_.append(bytes); }
    // The bytes that can be released now; with `final` everything pending.
    std::string redact(bool final);

private:
    enum class Fit { No, Yes, Undecided };
    bool may_continue_a_value(std::string_view rest) const;
    Fit fits_at(std::string_view text, size_t p, const std::string& value, bool final) const;
    std::vector<std::string> values_;  // longest first
    std::string pending_;
    std::optional<unsigned char> before_pending_;  // the input byte just released before it
};

// What a finished pump leaves for the runner.
struct PumpResult {
    std::string bytes;
    bool truncated = false;
    // Set when an `end_at_cap` pump stopped at its limit; read while it runs.
    std::atomic<bool> capped{false};
    std::optional<std::string> error;
};

// A capture limit that keeps every byte.
inline constexpr uint64_t kUncappedOutput = UINT64_MAX;

struct PumpSetup {
    int fd = -1;  // owned by the pump from the start on
    std::string stream;  // "stdout" or "stderr"
    uint64_t max_output_bytes = 0;
    // Stop reading, and close the pipe, once more than the limit came.
    bool end_at_cap = false;
    std::optional<ChannelSender> channel;
    std::optional<std::string> path;
    std::vector<std::string> redact_values;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<int> wake_fd;  // an eventfd bumped when the pump ends, or null
};

// A started pump: finished once the runner holds the only reference to
// the result.
struct PumpHandle {
    std::thread thread;
    std::shared_ptr<PumpResult> result;
    bool finished() const { return result.use_count() == 1; }
};

// Starts the pump thread, or the reason the thread could not start (the
// pipe is then closed).
Result<PumpHandle, std::string> start_output_pump(PumpSetup setup);

}  // namespace zorv
