// A provider body becomes one value: a JSON document as parsed, or an event
// stream folded into the shape of a non-streamed chat answer, so callers
// read "choices" and "usage" the same way either way.
#include <string>
#include <vector>

#include "support/ascii_case.hpp"
#include "builtins/json.hpp"
#include "interpreter/native_functions/http/ai/ai.hpp"

namespace zorv {
namespace {

constexpr std::string_view kWhitespace = " \t\n\r\f\v";

// The result is a view into the argument and must not outlive it. For " a b \n", start is 1 and
// end is 3, so three characters, "a b", remain; text of whitespace alone gives an empty view.
std::string_view trim_whitespace(std::string_view text) {
    size_t start = text.find_first_not_of(kWhitespace);
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(kWhitespace);
    return text.substr(start, end - start + 1);
}

// "content-type", else the exact key "Content-Type"; a non-Str is none.
std::string content_type_of(const Value& headers) {
    if (!headers.is(ValueTag::Dict)) return {};
    const Value* found = headers.dict().find("content-type");
    if (!found) found = headers.dict().find("Content-Type");
    if (!found || !found->is(ValueTag::Str)) return {};
    // Lowercased so that looks_like_event_stream can search for one spelling, whatever case the
    // server used.
    return ascii_lower_text(found->text());
}

// The header is searched for a substring, so "text/event-stream; charset=utf-8" matches too.
// Without it the body decides: a "data:" at the start of any line is enough, which also covers
// streams that open with another field such as "event:".
bool looks_like_event_stream(std::string_view body, const Value& headers) {
    if (content_type_of(headers).find("text/event-stream") != std::string::npos) return true;
    if (body.starts_with("data:")) return true;
    return body.find("\ndata:") != std::string_view::npos;
}

// What the stream has folded so far.
struct EventStreamFold {
    // Data lines of the event being read, held until a blank line or the end of the body closes
    // it.
    std::vector<std::string> pending;
    // Choices of all events so far, in order of arrival.
    std::vector<Value> choices;
    // The usage entry of the latest event that had one; unset until then.
    std::optional<Value> usage;
};

enum class StreamStep { GoOn, Ended };

// Folds the pending event's data into the accumulation.
Result<StreamStep, std::string> decode_event_stream(EventStreamFold& fold) {
    // Blank lines with no data before them, such as two in a row, close nothing.
    if (fold.pending.empty()) return StreamStep::GoOn;
    std::string joined;
    for (size_t i = 0; i < fold.pending.size(); ++i) {
        // An event may spread its data over several lines; the event stream format joins them with
        // a newline.
        if (i > 0) joined += '\n';
        joined += fold.pending[i];
    }
    // Cleared before parsing, so the next event starts empty whatever this one turns out to be.
    fold.pending.clear();
    std::string_view data = trim_whitespace(joined);
    // The end marker is not JSON, so it has to be recognised before the parser sees it.
    if (data == "[DONE]") return StreamStep::Ended;
    auto parsed = parse_json_text(data);
    if (!parsed) return fail("event-stream JSON decode error: " + parsed.error());
    const Value& event = parsed.value();
    // Valid JSON that is no dictionary, such as a bare number, is skipped, while text that does
    // not parse fails the whole stream.
    if (!event.is(ValueTag::Dict)) return StreamStep::GoOn;
    if (const Value* choices = event.dict().find("choices"); choices && choices->is(ValueTag::Array)) {
        // Choices are appended as they are, not merged by index: two events with one choice each
        // give an array of two.
        for (const Value& choice : choices->items()) fold.choices.push_back(choice);
    }
    if (const Value* usage = event.dict().find("usage")) fold.usage = *usage;
    return StreamStep::GoOn;
}

// Splits the body into lines, gathers "data:" lines into the pending event and folds it at each
// blank line. For "data: {...}", a blank line and "data: [DONE]", the first event is folded at the
// blank line and the marker is met after the loop. Lines with other fields are ignored.
Result<Value, std::string> fold_event_stream(std::string_view body) {
    EventStreamFold fold;
    bool ended = false;
    size_t pos = 0;
    while (!ended && pos < body.size()) {
        size_t newline = body.find('\n', pos);
        std::string_view line = body.substr(pos, newline == std::string_view::npos ? std::string_view::npos
                                                                                    : newline - pos);
        // Moving to body.size() after a last line without a newline is what ends the loop.
        pos = newline == std::string_view::npos ? body.size() : newline + 1;
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) {
            auto step = decode_event_stream(fold);
            if (!step) return fail(std::move(step).error());
            ended = step.value() == StreamStep::Ended;
        } else if (line.starts_with("data:")) {
            line.remove_prefix(5);
            size_t start = line.find_first_not_of(kWhitespace);
            // A "data:" line with nothing after it still adds an empty string, so it keeps its
            // place in the joined text.
            fold.pending.emplace_back(start == std::string_view::npos ? std::string_view{} : line.substr(start));
        }
    }
    // The body may stop without a closing blank line, so what is still pending is folded here.
    // Once the end marker was met, nothing after it is read.
    if (!ended) {
        auto step = decode_event_stream(fold);
        if (!step) return fail(std::move(step).error());
    }
    DictMap folded;
    // Always present, as an empty array when no event had choices, whereas usage is added only if
    // one was seen.
    dict_insert(folded, "choices", value_array(std::move(fold.choices)));
    if (fold.usage) dict_insert(folded, "usage", std::move(*fold.usage));
    return Value::new_dict(std::move(folded));
}

}  // namespace

// JSON is tried first, so a body that is a whole JSON document is returned as such even if its
// header announces an event stream. When the body looks like no stream either, the caller gets the
// error of the JSON parse.
Result<Value, std::string> decode_ai_response_body(std::string_view body, const Value& headers) {
    auto parsed = parse_json_text(body);
    if (parsed) return std::move(parsed).value();
    if (!looks_like_event_stream(body, headers)) return fail(std::move(parsed).error());
    return fold_event_stream(body);
}

}  // namespace zorv
