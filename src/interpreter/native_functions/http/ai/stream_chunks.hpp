#pragma once
// What both runtimes' ai_stream_chat share: the exchange up to its checked
// response, the chunks taken from the decoded answer, their delivery to a
// callback the runtime supplies, and the result dictionary.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/native_functions/http/ai/ai.hpp"

namespace zorv {

// One chunk of a decoded answer and the choice it came from.
struct StreamChunk {
    std::string text;
    Value payload;  // {"choices": [element]}, plus "usage" on the last element
};

std::vector<StreamChunk> extract_stream_delta_text(const Value& decoded);

// What the callback answered: go on or stop; a failure is the Err side.
enum class StreamAnswer : uint8_t { GoOn, Stop };
using StreamCallbackOutcome = Result<StreamAnswer, Value>;
// Calls the script's callback in the runtime's own way.
using StreamCallbackCall = std::function<StreamCallbackOutcome(std::string_view text, const Value& payload)>;

// The callback's returned value read as an answer: Error or ErrorObject
// fails, false stops, anything else goes on.
StreamCallbackOutcome stream_callback_answer(Value returned);

// The delivered chunk texts, or the callback's failure unchanged.
Result<std::vector<Value>, Value> deliver_stream_chunks(const AiProviderResponse& response,
                                                        const StreamCallbackCall& call);

// A completed exchange whose response passed the status and decode tests.
struct StreamChatExchange {
    AiOptions options;
    AiProviderResponse response;
};

// Options, messages, request body and the exchange itself; the Err side is
// the native's outcome (a raised error or an Err value).
Result<StreamChatExchange, Value> run_ai_stream_exchange(const Value& prompt_or_messages, const Value& options);

// Ok({status, model, chunks, text, headers, usage?, finish_reason, provider,
// json}); without delivered chunks they are taken from the answer.
Value build_ai_stream_chat_result(const AiOptions& options, const AiProviderResponse& response,
                                  std::optional<std::vector<Value>> chunks);

std::string unknown_error_text();

}  // namespace zorv
