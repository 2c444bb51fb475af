#pragma once
// The Image value: a format name and a decoded picture shared, under one
// lock, by every copy of the value; and the methods scripts call on it.
// Both runtimes dispatch their Image method calls here.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "images/image_buffer.hpp"
#include "interpreter/value.hpp"

namespace zorv {

// A new Image value owning the picture.
Value new_image_value(std::string format, PixelBuffer pixels);

// A field of an Image receiver (format, width, height), or an Error value.
Value image_field(const Value& object, const std::string& field);

// Runs `method` on an Image receiver: its result, or an Error value for a
// failure; nothing when the receiver is not an Image made here. The
// caller checks the write capability before `save`.
std::optional<Value> call_image_method(const Value& receiver, std::string_view method, std::span<const Value> args);

}  // namespace zorv
