// Image methods. Each takes the picture's lock for its whole length; a
// method that transforms the picture works on the locked buffer and hands
// back a new Image with the same format, so only set_pixel changes what
// other copies of the value see.
#include "interpreter/image_methods.hpp"

#include <cmath>
#include <mutex>
#include <new>

#include "images/image_codec.hpp"
#include "images/image_ops.hpp"

namespace zorv {

namespace {

// Carries out script method calls on image values. A call first has its arguments checked, without
// the lock; then with_lock takes the record's mutex and passes the locked buffer to the method in
// a Call. Methods that transform the picture return through image_result, which wraps the new
// pixels in a record of their own or turns a failure into an error value, while set_pixel writes
// into the shared buffer. The format method is answered without the lock, from a string set when
// the record is built.
struct ImageRecord final : ImageObject {
    PixelBuffer pixels;     // guarded by mutex
    bool poisoned = false;  // guarded by mutex: a holder failed midway
};

ImageRecord* record_of(const Value& value) {
    if (!value.is(ValueTag::Image)) return nullptr;
    // The payload is reached as const, but locking the mutex and writing pixels need a mutable
    // record. The dynamic_cast gives null for an ImageObject of another concrete type, which
    // callers treat like a value that is no image.
    return dynamic_cast<ImageRecord*>(const_cast<ImageObject*>(&value.payload<ImageObject>()));
}

using Args = std::span<const Value>;

// ---- argument conversions ----------------------------------------------------

std::optional<float> numeric_f32(const Value& v) {
    // Whole numbers beyond 2^24 can lose precision here: 16777217 becomes 16777216.
    if (v.is(ValueTag::Int)) return static_cast<float>(v.as_int());
    if (v.is(ValueTag::Float)) return static_cast<float>(v.as_float());
    return std::nullopt;
}

uint32_t f32_to_u32(float v) {
    // Written as a negated comparison so that NaN also lands here, along with zero and negatives;
    // converting NaN or an out-of-range float to an integer is undefined.
    if (!(v > 0)) return 0;
    // 4294967040 is the largest float below 2^32, so anything above it cannot fit and is clamped.
    // Fractions are cut: 2.9 gives 2.
    if (v > 4294967040.0f) return 4294967295u;
    return static_cast<uint32_t>(v);
}

int32_t f32_to_i32(float v) {
    if (std::isnan(v)) return 0;
    // 2147483520 is the largest float below 2^31. The lower limit, -2^31, is itself exact as a
    // float and fits, so it goes through the plain cast.
    if (v > 2147483520.0f) return 2147483647;
    if (v < -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// Refuses where f32_to_u32 would clamp: a Float, even 3.0, or a negative Int gives nothing, and
// the pixel methods report that as an error.
std::optional<uint32_t> u32_argument(const Value& v) {
    if (!v.is(ValueTag::Int) || v.as_int() < 0 || v.as_int() > 4294967295LL) return std::nullopt;
    return static_cast<uint32_t>(v.as_int());
}

Value needs_u32(std::string_view method, std::string_view param) {
    return value_error(std::string(method) + " requires " + std::string(param) + " to be a non-negative integer");
}

// ---- the methods -------------------------------------------------------------

struct Call {
    const ImageRecord& receiver;
    PixelBuffer& pixels;  // the locked buffer
    Args args;
};

Value image_result(const ImageRecord& receiver, std::string_view method, ImageResult made) {
    if (!made) return value_error(std::string(method) + ": " + made.error());
    return new_image_value(receiver.format, std::move(*made));
}

Value outside_bounds(std::string_view method, uint32_t x, uint32_t y, const PixelBuffer& p) {
    return value_error(std::string(method) + " coordinates (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") are outside image bounds " + std::to_string(p.width) + "x" + std::to_string(p.height));
}

// x and y of get_pixel and set_pixel, checked before the lock is taken.
std::optional<Value> point_error(std::string_view method, Args args, uint32_t& x, uint32_t& y) {
    // Indexing is allowed because check_arguments has already required two arguments for get_pixel
    // and five or six for set_pixel. Bounds are left to the methods themselves, which compare
    // against the locked buffer.
    std::optional<uint32_t> px = u32_argument(args[0]);
    if (!px) return needs_u32(method, "x");
    std::optional<uint32_t> py = u32_argument(args[1]);
    if (!py) return needs_u32(method, "y");
    x = *px, y = *py;
    return std::nullopt;
}

Value get_pixel(Call& c, uint32_t x, uint32_t y) {
    if (x >= c.pixels.width || y >= c.pixels.height) return outside_bounds("get_pixel", x, y, c.pixels);
    uint8_t rgba[4];
    read_rgba8(c.pixels, x, y, rgba);
    std::vector<Value> items;
    for (uint8_t channel : rgba) items.push_back(Value::from_int(channel));
    return value_array(std::move(items));
}

Value set_pixel(Call& c, uint32_t x, uint32_t y, const uint8_t given[4], bool with_alpha) {
    if (x >= c.pixels.width || y >= c.pixels.height) return outside_bounds("set_pixel", x, y, c.pixels);
    uint8_t rgba[4];
    // The current pixel is read first so that a call without alpha keeps the old one. Setting 10,
    // 20, 30 on a pixel with alpha 128 writes 10, 20, 30, 128.
    read_rgba8(c.pixels, x, y, rgba);
    for (int i = 0; i < (with_alpha ? 4 : 3); ++i) rgba[i] = given[i];
    write_rgba8(c.pixels, x, y, rgba);
    return Value::from_bool(true);
}

Value resize(Call& c) {
    std::optional<float> w = numeric_f32(c.args[0]), h = numeric_f32(c.args[1]);
    if (!w || !h) return value_error("resize requires numeric width and height");
    // Sizes are truncated and clamped, not refused: 99.9 becomes 99 and -4 becomes 0. A zero size
    // is passed on to the resize step.
    uint32_t width = f32_to_u32(*w), height = f32_to_u32(*h);
    // A third argument other than the string "fit" is ignored without an error, and the requested
    // width and height are then used as they are.
    bool fit = c.args.size() >= 3 && c.args[2].is(ValueTag::Str) && c.args[2].text() == "fit";
    if (fit) std::tie(width, height) = fit_within(c.pixels.width, c.pixels.height, width, height);
    return image_result(c.receiver, "resize", resize_lanczos3(c.pixels, width, height));
}

Value crop(Call& c) {
    uint32_t box[4];
    for (int i = 0; i < 4; ++i) {
        std::optional<float> v = numeric_f32(c.args[i]);
        if (!v) return value_error("crop requires numeric x, y, width, and height");
        // A negative value turns into 0 without changing the others, so x -5 with width 10 asks
        // for x 0 and width 10.
        box[i] = f32_to_u32(*v);
    }
    return image_result(c.receiver, "crop", crop_image(c.pixels, box[0], box[1], box[2], box[3]));
}

Value rotate(Call& c, int32_t degrees) {
    if (degrees != 90 && degrees != 180 && degrees != 270) {
        return value_error("rotate only supports 90, 180, or 270 degrees");
    }
    // Passes the number of quarter turns: 90, 180 and 270 give 1, 2 and 3. The degrees were
    // truncated by the caller, so 90.9 is accepted as 90, while 0, 360 and -90 have been refused
    // above.
    return image_result(c.receiver, "rotate", rotate_image(c.pixels, degrees / 90));
}

Value flip(Call& c) {
    std::string_view direction = c.args[0].text();
    if (direction != "horizontal" && direction != "vertical") {
        return value_error("flip direction must be 'horizontal' or 'vertical'");
    }
    return image_result(c.receiver, "flip", flip_image(c.pixels, direction == "horizontal"));
}

int32_t brightness_delta(const Value& factor) {
    double f = factor.is(ValueTag::Int) ? static_cast<double>(factor.as_int()) : factor.as_float();
    // Scales the factor by 50 and truncates toward zero: 1.5 gives 75 and 0.01 gives 0. The checks
    // below keep the cast within int32_t range.
    double product = f * 50.0;
    if (std::isnan(product)) return 0;
    if (product >= 2147483647.0) return 2147483647;
    if (product <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(product);
}

Value save(Call& c) {
    Status<std::string> saved = save_image_file(c.pixels, c.args[0].text());
    if (!saved) return value_error("Failed to save image: " + saved.error());
    return Value::from_bool(true);
}

// Runs `body` on the locked buffer; a poisoned lock or a failure on the way
// gives its message instead.
template <typename Body>
Value with_lock(ImageRecord& record, std::string_view method, Args args, Body body) {
    std::lock_guard lock(record.mutex);
    // Once set, the flag stays set, so later calls through here on this record get this message
    // and never reach the body.
    if (record.poisoned) return value_error("image." + std::string(method) + ": shared runtime state lock poisoned");
    Call call{record, record.pixels, args};
    try {
        return body(call);
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported without poisoning the record, so a later call can
        // still succeed; any other exception marks it below.
        return value_error(std::string(method) + ": out of memory");
    } catch (...) {
        // The lock guard was made outside the try block, so the mutex is still held while the flag
        // is written.
        record.poisoned = true;
        return value_error("image." + std::string(method) + ": shared runtime state lock poisoned");
    }
}

// The argument checks that come before the lock; nothing when they pass.
std::optional<Value> check_arguments(std::string_view method, Args args) {
    // The methods index args and unwrap numeric_f32 without testing again, so these checks are
    // what makes that valid. Resize, crop and the methods that need one argument accept extra
    // ones, and to_grayscale accepts any number.
    size_t n = args.size();
    auto numeric = [&](std::string_view message) -> std::optional<Value> {
        // Reads args[0], so each branch must refuse an empty list before calling this.
        if (!numeric_f32(args[0])) return value_error(std::string(message));
        return std::nullopt;
    };
    if (method == "width" || method == "height" || method == "format") {
        if (n != 0) return value_error(std::string(method) + " expects no arguments");
    } else if (method == "get_pixel") {
        if (n != 2) return value_error("get_pixel requires x and y arguments");
    } else if (method == "set_pixel") {
        if (n != 5 && n != 6) return value_error("set_pixel requires x, y, r, g, b, and optional a arguments");
    } else if (method == "resize") {
        if (n < 2) return value_error("resize requires at least width and height arguments");
    } else if (method == "crop") {
        if (n < 4) return value_error("crop requires x, y, width, and height arguments");
    } else if (method == "rotate") {
        if (n == 0) return value_error("rotate requires a degrees argument");
        return numeric("rotate requires a numeric degrees argument");
    } else if (method == "flip") {
        if (n == 0) return value_error("flip requires a direction argument ('horizontal' or 'vertical')");
        if (!args[0].is(ValueTag::Str)) return value_error("flip requires a string direction argument");
    } else if (method == "blur") {
        if (n == 0) return value_error("blur requires a sigma argument");
        return numeric("blur requires a numeric sigma argument");
    } else if (method == "adjust_brightness" || method == "adjust_contrast") {
        if (n == 0) return value_error(std::string(method) + " requires a factor argument");
        return numeric(std::string(method) + " requires a numeric factor argument");
    } else if (method == "save") {
        if (n == 0) return value_error("save requires a path argument");
        if (!args[0].is(ValueTag::Str)) return value_error("save requires a string path argument");
    } else if (method != "to_grayscale") {
        // A new method needs a branch in this chain, or it is refused here before the dispatch in
        // call_image_method sees it.
        return value_error("Image has no method '" + std::string(method) + "'");
    }
    return std::nullopt;
}

Value run_pixel_method(ImageRecord& record, std::string_view method, Args args) {
    uint32_t x = 0, y = 0;
    if (std::optional<Value> bad = point_error(method, args, x, y)) return *bad;
    if (method == "get_pixel") {
        return with_lock(record, method, args, [&](Call& c) { return get_pixel(c, x, y); });
    }
    // The 255 is just a filler: with five arguments set_pixel copies three channels and never
    // reads it.
    uint8_t channels[4] = {0, 0, 0, 255};
    for (size_t i = 2; i < args.size(); ++i) {
        if (!args[i].is(ValueTag::Int) || args[i].as_int() < 0 || args[i].as_int() > 255) {
            return value_error("set_pixel color channels must be integers from 0 to 255");
        }
        // Arguments 2 to 5 map to channels 0 to 3. The limit of six arguments keeps the index
        // inside the array.
        channels[i - 2] = static_cast<uint8_t>(args[i].as_int());
    }
    bool with_alpha = args.size() == 6;
    return with_lock(record, method, args, [&](Call& c) { return set_pixel(c, x, y, channels, with_alpha); });
}

}  // namespace

Value new_image_value(std::string format, PixelBuffer pixels) {
    Ref<ImageRecord> record = Ref<ImageRecord>::make();
    record->format = std::move(format);
    // Width and height are copied out before the buffer is moved into the record; image_field
    // later reads these copies.
    record->width = pixels.width;
    record->height = pixels.height;
    record->pixels = std::move(pixels);
    return host_value(Ref<ImageObject>(std::move(record)));
}

std::optional<Value> call_image_method(const Value& receiver, std::string_view method, Args args) {
    ImageRecord* found = record_of(receiver);
    // An empty result means the receiver is not an image handled here. Errors, including an
    // unknown method name, come back as a filled optional holding an error value.
    if (!found) return std::nullopt;
    ImageRecord& record = *found;
    if (std::optional<Value> bad = check_arguments(method, args)) return *bad;
    if (method == "format") return value_string_from_str(record.format);
    if (method == "get_pixel" || method == "set_pixel") return run_pixel_method(record, method, args);
    return with_lock(record, method, args, [&](Call& c) -> Value {
        if (method == "width") return Value::from_int(c.pixels.width);
        if (method == "height") return Value::from_int(c.pixels.height);
        if (method == "resize") return resize(c);
        if (method == "crop") return crop(c);
        // Unwrapping is valid because check_arguments has refused a first argument that is not
        // numeric; blur and adjust_contrast rely on the same check.
        if (method == "rotate") return rotate(c, f32_to_i32(*numeric_f32(c.args[0])));
        if (method == "flip") return flip(c);
        if (method == "blur") return image_result(c.receiver, "blur", blur_image(c.pixels, *numeric_f32(c.args[0])));
        if (method == "to_grayscale") return image_result(c.receiver, "to_grayscale", grayscale_image(c.pixels));
        if (method == "adjust_brightness") {
            return image_result(c.receiver, method, brighten_image(c.pixels, brightness_delta(c.args[0])));
        }
        if (method == "adjust_contrast") {
            return image_result(c.receiver, method, contrast_image(c.pixels, *numeric_f32(c.args[0])));
        }
        // Save is the one name left at this point. A method added to check_arguments but not to
        // this chain would end up here and have its first argument taken as a path.
        return save(c);
    });
}

Value image_field(const Value& object, const std::string& field) {
    // There is no tag test, so the caller must already know that the object is an Image.
    auto& image = const_cast<ImageObject&>(object.payload<ImageObject>());
    if (field == "format") return value_string_from_str(image.format);
    std::lock_guard lock(image.mutex);
    // The fields give Float values, while the width and height methods give Int: a 640-pixel image
    // yields 640.0 here and 640 there.
    if (field == "width") return Value::from_float(image.width);
    if (field == "height") return Value::from_float(image.height);
    return value_error("Image has no field '" + field + "'");
}

}  // namespace zorv
