// HTML text as a flat list of start, end and text records.
#include <string>
#include <unordered_map>
#include <vector>

#include "markup/html_tokenizer.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {

namespace {

// Turns HTML text into an array of dict records. The tokenizer pushes tokens into the sink's take,
// which adds a record per tag, gathers characters into one open text record and says when to
// switch to raw text. A tag closes the open text first, so records keep document order; tokens of
// other kinds are dropped without ending a run. Going over the record limit throws away everything
// collected, and the call returns an error instead of a partial list.
constexpr size_t kHtmlInputLimit = 8388608;
// Caps the cache of tag names, so input full of made-up names cannot make it grow without end.
constexpr size_t kSharedNameMax = 256;

// Collects the records of one call. The text record at the end stays a
// plain string while runs may still join it.
class HtmlEventSink final : public HtmlTokenSink {
public:
    explicit HtmlEventSink(int64_t limit) : limit_(static_cast<size_t>(limit)) {}

    Answer take(const HtmlToken& token) override {
        // The records are gone already and the call will fail, so the remaining tokens are just
        // let pass.
        if (limit_exceeded_) return Answer::Continue;
        Answer answer = Answer::Continue;
        switch (token.kind) {
            case HtmlToken::Kind::StartTag:
            case HtmlToken::Kind::EndTag:
                add_tag(token);
                // The contents of script and style are plain text, where a less-than sign must not
                // open a tag. A self-closing tag does not switch.
                if (token.kind == HtmlToken::Kind::StartTag && !token.self_closing &&
                    (token.name == "script" || token.name == "style")) {
                    answer = Answer::SwitchToRawText;
                }
                break;
            case HtmlToken::Kind::Characters:
                if (!text_open_) open_text();
                text_ += token.text;
                break;
            case HtmlToken::Kind::NullCharacter:
                // A NUL starts a new text record, and later characters join that one: "a", NUL,
                // "b" gives the records "a" and U+FFFD followed by "b".
                open_text();
                text_ = "\xEF\xBF\xBD";
                break;
            default: break;
        }
        // The open text counts as a record. A start tag, text and an end tag make 3, so a limit of
        // 2 fails at the end tag.
        if (count() > limit_) {
            limit_exceeded_ = true;
            records_ = {};
            text_ = {};
            text_open_ = false;
        }
        return answer;
    }

    bool limit_exceeded() const { return limit_exceeded_; }

    // Closes the last run and moves the records out, so call it once, after tokenizing.
    Value result() {
        close_text();
        return value_array(std::move(records_));
    }

private:
    size_t limit_;
    bool limit_exceeded_ = false;
    std::vector<Value> records_;
    bool text_open_ = false;
    std::string text_;
    // The keys, kind texts and tag names are shared by every record, so a
    // record costs a few small allocations; that matters at a million.
    StrRef kind_key_ = make_text("kind");
    StrRef name_key_ = make_text("name");
    StrRef attrs_key_ = make_text("attrs");
    StrRef self_closing_key_ = make_text("self_closing");
    StrRef text_key_ = make_text("text");
    Value start_ = value_string_from_str("start");
    Value end_ = value_string_from_str("end");
    Value text_kind_ = value_string_from_str("text");
    Value no_attrs_ = Value::new_dict(DictMap{});  // copied before any change
    std::unordered_map<std::string, Value> names_;

    size_t count() const { return records_.size() + (text_open_ ? 1 : 0); }

    Value tag_name(const std::string& name) {
        auto found = names_.find(name);
        if (found != names_.end()) return found->second;
        Value value = value_string_from_str(name);
        // Past the cap a name still gets its value, just not a shared one.
        if (names_.size() < kSharedNameMax) names_.emplace(name, value);
        return value;
    }

    void open_text() {
        close_text();
        text_open_ = true;
        text_.clear();
    }

    void close_text() {
        // Callers need not check for an open run first; the flag decides, not whether text_ is
        // empty.
        if (!text_open_) return;
        text_open_ = false;
        DictMap record;
        record.reserve(2);
        record.insert_or_assign(kind_key_, text_kind_);
        record.insert_or_assign(text_key_, value_string_from_str(text_));
        records_.push_back(Value::new_dict(std::move(record)));
    }

    void add_tag(const HtmlToken& token) {
        close_text();
        Value attrs = no_attrs_;
        if (!token.attributes.empty()) {
            DictMap map;
            map.reserve(token.attributes.size());
            for (const auto& attribute : token.attributes) {
                dict_insert(map, attribute.name, value_string_from_str(attribute.value));
            }
            attrs = Value::new_dict(std::move(map));
        }
        DictMap record;
        record.reserve(4);
        record.insert_or_assign(kind_key_, token.kind == HtmlToken::Kind::StartTag ? start_ : end_);
        record.insert_or_assign(name_key_, tag_name(token.name));
        record.insert_or_assign(attrs_key_, std::move(attrs));
        record.insert_or_assign(self_closing_key_, Value::from_bool(token.self_closing));
        records_.push_back(Value::new_dict(std::move(record)));
    }
};

}  // namespace

WebDataResult web_data_html_tokens(std::string_view html, int64_t limit) {
    // Checked before any tokenizing; exactly 8388608 bytes still pass.
    if (html.size() > kHtmlInputLimit) return fail(std::string("HTML input exceeds 8 MiB"));
    HtmlEventSink sink(limit);
    tokenize_html(html, sink);
    if (sink.limit_exceeded()) return fail(std::string("HTML event limit exceeded"));
    return sink.result();
}

}  // namespace zorv
