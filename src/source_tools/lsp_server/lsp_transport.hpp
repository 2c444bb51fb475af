#pragma once
// Content-Length framing over a byte stream: reading one message's body
// at a time through one buffer, and writing framed compact JSON.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "source_tools/lsp_server/lsp_json.hpp"
#include "support/result.hpp"

namespace zorv {

inline constexpr uint64_t kLspMaxMessageBytes = 8388608;
// A header line longer than this (its line end not counted) is an invalid
// header: a peer cannot make the server buffer without bound.
inline constexpr size_t kLspMaxHeaderLineBytes = 8192;

// Reads up to `size` bytes; 0 at the end of input; the failure text of an
// error. Interrupted reads are retried by the source itself.
using LspByteSource = std::function<Result<size_t, std::string>(char* buffer, size_t size)>;
// Writes all bytes and flushes; the failure text of an error.
using LspByteSink = std::function<Status<std::string>(std::string_view bytes)>;

// What reading one message gave.
struct LspEndOfInput {};
struct LspBadJson {
    std::string error;  // the JSON reader's description
};
struct LspReadFailure {
    std::string error;  // fatal: the server stops
};
using LspReadOutcome = std::variant<LspJson, LspEndOfInput, LspBadJson, LspReadFailure>;

class LspMessageReader {
public:
    explicit LspMessageReader(LspByteSource source) : source_(std::move(source)) {}
    LspReadOutcome read_message();

private:
    enum class LineStatus { Line, End, Failed };
    LineStatus read_line(std::string& line, std::string& error);
    Status<std::string> read_body(uint64_t length, std::string& body);
    bool fill(std::string& error);

    LspByteSource source_;
    char buffer_[8192];
    size_t begin_ = 0;
    size_t end_ = 0;
};

// "Content-Length: n\r\n\r\n" and the compact body, then one flush.
Status<std::string> write_lsp_message(const LspByteSink& sink, const LspJson& message);

// The first invalid UTF-8 place of a body, as the decoder describes it;
// none for valid text.
std::optional<std::string> utf8_body_error(std::string_view body);

}  // namespace zorv
