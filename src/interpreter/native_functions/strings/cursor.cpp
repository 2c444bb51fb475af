// Per-thread memory of the last long text that char_at and substring
// looked into. Scripts walk long texts by rising positions; counting from
// the start each time would make such loops quadratic. The memory holds a
// reference to the text, so the text cannot change or be freed while it is
// remembered.
#include "interpreter/native_functions/strings/natives.hpp"
#include "support/text_chars.hpp"

namespace zorv {

namespace {

// Texts shorter than this are counted from the start every time.
constexpr size_t kCursorMinBytes = 256;

struct TextCursor {
    StrRef text;
    uint64_t char_index = 0;
    size_t byte_offset = 0;
};

// This thread's cursor, moved to `text_value` when it points elsewhere.
TextCursor& cursor_for(const Value& text_value) {
    thread_local TextCursor cursor;
    if (cursor.text.get() != text_value.object()) {
        cursor.text = text_value.shared_text();
        cursor.char_index = 0;
        cursor.byte_offset = 0;
    }
    return cursor;
}

}  // namespace

size_t char_offset(const Value& text_value, uint64_t index) {
    std::string_view text = text_value.text();
    if (text.size() < kCursorMinBytes) return skip_chars(text, index);
    // ASCII needs no walk, and no cursor holding on to the text.
    if (text_value.payload<StrObject>().is_ascii()) return index < text.size() ? index : text.size();
    TextCursor& cursor = cursor_for(text_value);
    if (index < cursor.char_index) {
        cursor.char_index = 0;
        cursor.byte_offset = 0;
    }
    size_t offset = cursor.byte_offset + skip_chars(text.substr(cursor.byte_offset), index - cursor.char_index);
    if (offset < text.size()) {
        cursor.char_index = index;
        cursor.byte_offset = offset;
    }
    return offset;
}

uint64_t char_count(const Value& text_value) { return text_value.payload<StrObject>().char_count(); }

}  // namespace zorv
