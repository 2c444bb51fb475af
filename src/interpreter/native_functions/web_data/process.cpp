// Process usage, rate-limit waits and outbound destination checks.
#include <chrono>
#include <cmath>
#include <thread>

#include "http_client/http_request_utils.hpp"
#include "interpreter/channels.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"
#include "process/usage.hpp"

namespace zorv {
namespace {

using Clock = std::chrono::steady_clock;

// The instant every rate-limit time is measured from, taken once.
Clock::time_point reference_instant() {
    static const Clock::time_point instant = Clock::now();
    return instant;
}

double milliseconds_since(Clock::time_point instant) {
    return std::chrono::duration<double, std::milli>(Clock::now() - instant).count();
}

Result<double, std::string> read_interval(const Value& value) {
    double interval = 0;
    if (value.is(ValueTag::Int)) interval = static_cast<double>(value.as_int());
    else if (value.is(ValueTag::Float)) interval = value.as_float();
    else return fail(std::string("expected interval milliseconds"));
    if (!std::isfinite(interval) || interval < 0 || interval > 60000) {
        return fail(std::string("interval must be finite and 0..60000 ms"));
    }
    return interval;
}

// The last permitted event's time held by the channel, -60000 when it holds
// none; anything else there is not a rate limiter's and is refused.
Result<double, std::string> last_event_time(ChannelLock& channel, double now) {
    std::optional<Value> held = channel.try_receive();
    if (!held) return -60000.0;
    if (held->is(ValueTag::Float)) {
        double at = held->as_float();
        if (std::isfinite(at) && at >= 0 && at <= now) return at;
    }
    return fail(std::string("invalid rate limiter channel state"));
}

// Under the channel's lock: wait until one interval has passed since the
// last event, then record this one.
Status<std::string> wait_and_record(ChannelLock& channel, double interval, Clock::time_point reference) {
    auto last = last_event_time(channel, milliseconds_since(reference));
    if (!last) return fail(std::move(last).error());
    double wait = *last + interval - milliseconds_since(reference);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
    switch (channel.try_send(Value::from_float(milliseconds_since(reference)))) {
        case ChannelOffer::Accepted: return Unit{};
        case ChannelOffer::Full: return fail(std::string("sending on a full channel"));
        case ChannelOffer::Disconnected: return fail(std::string("sending on a closed channel"));
    }
    return Unit{};
}

}  // namespace

WebDataResult web_data_process_usage(WebDataArgs) {
    auto usage = read_process_usage();
    if (!usage) return fail(std::move(usage).error());
    DictMap map;
    double cpu = usage->cpu_seconds;
    dict_insert(map, "cpu_seconds", std::isfinite(cpu) ? Value::from_float(cpu) : Value::null());
    dict_insert(map, "peak_rss_bytes", Value::from_int(static_cast<int64_t>(usage->peak_rss_bytes)));
    return Value::new_dict(std::move(map));
}

WebDataResult web_data_rate_limit_wait(WebDataArgs args) {
    if (!args[0].is(ValueTag::Channel)) return fail(std::string("expected rate-limit channel"));
    auto interval = read_interval(args[1]);
    if (!interval) return fail(std::move(interval).error());
    Clock::time_point reference = reference_instant();
    std::optional<ChannelLock> channel = ChannelLock::of(args[0]);
    if (!channel) return fail(std::string("expected rate-limit channel"));
    if (channel->poisoned()) {
        channel->release();
        return fail(std::string("rate limiter lock poisoned"));
    }
    Status<std::string> done = wait_and_record(*channel, *interval, reference);
    channel->release();
    if (!done) return fail(std::move(done).error());
    return Value::from_bool(true);
}

WebDataResult web_data_http_destination_check(WebDataArgs args) {
    auto url = expect_string_value(args[0]);
    if (!url) return fail(std::move(url).error());
    // The strict policy whatever the environment says, pinned, no redirects:
    // the check a script makes before it trusts a URL it was handed.
    auto client = build_policy_http_client_for_url(*url, std::chrono::seconds(15), true, true, false,
                                                   "HTTP destination check");
    bool ok = static_cast<bool>(client);
    DictMap map;
    dict_insert(map, "error", value_string_from_owned(ok ? std::string() : std::move(client).error()));
    dict_insert(map, "ok", Value::from_bool(ok));
    return Value::new_dict(std::move(map));
}

}  // namespace zorv
