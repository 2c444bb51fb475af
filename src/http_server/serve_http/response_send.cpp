// Handing a decided answer to the server library: text from memory, files
// pulled from their descriptor as the connection drains.
#include "http_server/serve_http/serve_response.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace zorv {

namespace {

// Pulls from a text body.
HttpServerBodyReader text_reader(std::string text) {
    return [text = std::move(text), offset = size_t{0}](std::span<uint8_t> buffer) mutable -> Result<size_t, int> {
        size_t count = std::min(buffer.size(), text.size() - offset);
        std::copy_n(text.data() + offset, count, buffer.data());
        offset += count;
        return count;
    };
}

// Pulls the slice with positioned reads; a file that shrank ends early.
HttpServerBodyReader file_reader(FileSlice slice) {
    auto shared = std::make_shared<FileSlice>(std::move(slice));
    return [shared](std::span<uint8_t> buffer) -> Result<size_t, int> {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), shared->count));
        if (want == 0) return size_t{0};
        ssize_t got;
        do {
            got = ::pread(shared->file.get(), buffer.data(), want, static_cast<off_t>(shared->offset));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return fail(errno);
        shared->offset += static_cast<uint64_t>(got);
        shared->count -= static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
    };
}

}  // namespace

void finish_response(HttpServerRequestPtr request, ServeResponse response) {
    HttpServerBodyReader reader;
    if (auto* slice = std::get_if<FileSlice>(&response.body)) {
        reader = file_reader(std::move(*slice));
    } else {
        reader = text_reader(std::move(std::get<std::string>(response.body)));
    }
    (void)http_respond_streamed(std::move(request), response.status, response.headers, response.length, reader);
}

}  // namespace zorv
