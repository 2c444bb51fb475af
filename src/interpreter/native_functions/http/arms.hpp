#pragma once
// The groups of arms of the HTTP family. Each claims its own names and
// declines the rest; http.cpp offers a call to each in turn.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// http_get, http_post, http_put, http_delete, http_get_binary,
// http_get_stream, parallel_http.
NativeOutcome call_http_verb_arms(NativeContext& context, std::string_view name, std::span<const Value> args);
// http_request, http_stream_collect.
NativeOutcome call_http_request_arms(NativeContext& context, std::string_view name, std::span<const Value> args);
// http_response, json_response, html_response, redirect_response,
// set_header, set_headers, http_server, http_listen.
NativeOutcome call_http_builder_arms(NativeContext& context, std::string_view name, std::span<const Value> args);
// http_download_file, http_upload_file, oauth2_auth_url, oauth2_get_token.
NativeOutcome call_http_transfer_arms(NativeContext& context, std::string_view name, std::span<const Value> args);
// ai_text, ai_message, ai_image_url, ai_request_hash.
NativeOutcome call_http_ai_message_arms(NativeContext& context, std::string_view name, std::span<const Value> args);
// ai_chat, ai_embedding, ai_tool_loop.
NativeOutcome call_http_ai_chat_arms(NativeContext& context, std::string_view name, std::span<const Value> args);
// ai_stream_chat.
NativeOutcome call_http_ai_stream_arms(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
