#pragma once
// Reading a streaming response to its end on the calling thread, handing
// every event to a script callback.
#include <string>
#include <vector>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// The text of the pending bytes that can be decoded now; an incomplete
// sequence at the end stays pending unless `final`.
std::string decode_utf8_incrementally(std::vector<uint8_t>& pending, bool final);

// Ok(record) or Err(message); argument problems come back raised.
Value http_stream_collect(NativeContext& context, const Value& response, const Value& callback);

// Function, NativeFunction or BytecodeFunction: what a stream callback may be.
bool is_stream_callback(const Value& value);

}  // namespace zorv
