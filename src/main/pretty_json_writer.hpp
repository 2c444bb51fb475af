#pragma once
// A streaming writer of the pretty report layout: two spaces per level,
// members in the order written, "{}" and "[]" when empty. Records are
// walked straight into one text buffer; no tree of values is built. The
// compact layout writes the same tokens with no white space between them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/text_drain.hpp"

namespace zorv {

class PrettyJsonWriter {
public:
    // Appends to `out`; the first value stands at nesting `level`.
    explicit PrettyJsonWriter(std::string& out, int level = 0) : out_(out), base_level_(level) {}
    static PrettyJsonWriter compact(std::string& out) {
        PrettyJsonWriter w(out);
        w.compact_ = true;
        return w;
    }

    // Offers the text to `drain` before each entry from now on.
    void drain_into(TextDrain* drain) { drain_ = drain; }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Starts the next member of the open object; its value follows.
    void key(std::string_view name);
    // Starts the next element of the open array; its value follows.
    void element();

    void string(std::string_view text);
    void null();
    void boolean(bool value);
    void integer(uint64_t value);
    void integer(int64_t value);
    void integer(unsigned __int128 value);

    // Helpers for the common members.
    void member(std::string_view name, std::string_view text);
    void member(std::string_view name, uint64_t value);
    void optional_member(std::string_view name, const std::string* text);
    void string_array_member(std::string_view name, const std::vector<std::string>& items);

private:
    void open(char bracket);
    void close(char bracket);
    void next_entry();
    void indent(size_t level);

    std::string& out_;
    int base_level_;
    bool compact_ = false;
    std::vector<size_t> entries_;  // entries written in each open container
    TextDrain* drain_ = nullptr;
};

}  // namespace zorv
