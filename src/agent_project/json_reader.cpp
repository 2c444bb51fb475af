// Built on the reader's SAX events so that depth, repeats and positions are
// seen while reading; a counting iterator tells how far the reader is.
#include "agent_project/json_reader.hpp"

#include <algorithm>
#include <iterator>

#include "builtins/json_fault.hpp"

namespace zorv {

namespace {

// Walks the text and records in `*read` how many bytes the reader took.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, const char* base, size_t* read) : at_(at), base_(base), read_(read) {}
    const char& operator*() const {
        *read_ = static_cast<size_t>(at_ - base_) + 1;
        return *at_;
    }
    CountingIterator& operator++() {
        ++at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator was = *this;
        ++at_;
        return was;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    const char* base_;
    size_t* read_;
};

class TreeBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    TreeBuilder(const size_t* read, bool with_layout) : read_(read), with_layout_(with_layout) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool v) { return add(Json(v)); }
    bool number_integer(number_integer_t v) { return add(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return add(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return add(Json(v)); }
    bool string(string_t& v) { return add(Json(std::move(v))); }
    bool binary(binary_t&) { return add(Json(nullptr)); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& name) {
        Frame& frame = frames_.back();
        if (with_layout_ && frame.value.contains(name)) {
            layout_.repeats.push_back({frame.pointer, name, *read_});
        }
        frame.key = std::move(name);
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        error_position_ = position;
        error_text_ = error.what();
        return false;
    }

    bool too_deep() const { return too_deep_; }
    size_t error_position() const { return error_position_; }
    const std::string& error_text() const { return error_text_; }
    JsonDocument take() { return JsonDocument{std::move(root_), std::move(layout_)}; }

private:
    struct Frame {
        Json value;
        std::string key;
        std::string pointer;
    };

    // Where the next value goes.
    std::string next_pointer() const {
        if (!with_layout_ || frames_.empty()) return {};
        const Frame& frame = frames_.back();
        if (frame.value.is_object()) return json_child_pointer(frame.pointer, frame.key);
        return json_child_pointer(frame.pointer, std::to_string(frame.value.size()));
    }

    bool open(Json empty) {
        if (frames_.size() >= kAgentJsonMaxDepth) {
            too_deep_ = true;
            error_position_ = *read_;
            return false;
        }
        std::string pointer = next_pointer();
        frames_.push_back(Frame{std::move(empty), {}, std::move(pointer)});
        return true;
    }

    bool close() {
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        return place(std::move(done.value), done.pointer);
    }

    bool add(Json value) { return place(std::move(value), next_pointer()); }

    bool place(Json value, const std::string& pointer) {
        if (with_layout_) layout_.ends[pointer] = *read_;
        if (frames_.empty()) {
            root_ = std::move(value);
        } else if (Frame& frame = frames_.back(); frame.value.is_object()) {
            frame.value[frame.key] = std::move(value);
        } else {
            frame.value.push_back(std::move(value));
        }
        return true;
    }

    const size_t* read_;
    bool with_layout_;
    std::vector<Frame> frames_;
    Json root_;
    JsonLayout layout_;
    bool too_deep_ = false;
    size_t error_position_ = 0;
    std::string error_text_;
};

}  // namespace

std::string json_child_pointer(const std::string& parent, std::string_view token) {
    std::string out = parent + "/";
    for (char c : token) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Result<JsonDocument, std::string> read_json_document(std::string_view text, bool with_layout) {
    // The reader ends at a NUL; a stand-in it refuses keeps the rest in view.
    std::string input(text);
    std::replace(input.begin(), input.end(), '\0', kNulStandIn);
    size_t read = 0;
    TreeBuilder builder(&read, with_layout);
    CountingIterator first(input.data(), input.data(), &read);
    CountingIterator last(input.data() + input.size(), input.data(), &read);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(first, last, &builder, Json::input_format_t::json, true);
    } catch (const std::exception& error) {
        return fail(json_reader_fault_at(text, error.what(), read));
    }
    if (builder.too_deep()) return fail("recursion limit exceeded " + line_and_column(text, builder.error_position()));
    if (!parsed) return fail(json_reader_fault_at(text, builder.error_text(), builder.error_position()));
    return builder.take();
}

}  // namespace zorv
