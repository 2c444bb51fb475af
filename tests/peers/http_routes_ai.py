"""An AI provider in the chat-completion form, under /ai/.

/ai/chat           the assistant says "hi there; auth={Authorization}"
/ai/echo           the assistant's content is the request as JSON text
/ai/sse            an event stream: a role delta, "Hel", "lo", usage, [DONE]
/ai/tools          asks for get_weather until a tool message answers it
/ai/embeddings     data[0].embedding of mixed ints and floats
/ai/canned/NAME    one fixed body of CANNED (readers of odd answers)
/ai/ratelimit      a structured 429 with Retry-After: 7
/ai/unauthorized   a 401 whose message echoes the Authorization it got
/ai/garbage        a 200 whose body is not JSON
/ai/redirect/N     N redirects, then /ai/chat
/ai/odd            unprintable and repeated headers, a body that is not UTF-8
"""
import json

from http_peer import request_body, send, send_json

CANNED = {
    "legacy": {"choices": [{"text": "old form", "finish_reason": "stop"}]},
    "tool_only": {"choices": [{"message": {"role": "assistant", "content": None, "tool_calls": [
        {"id": "c1", "type": "function", "function": {"name": "f", "arguments": {"x": 1}}},
        {"type": "function", "function": {"name": "g", "arguments": "{}"}}]}, "finish_reason": "tool_calls"}]},
    "two_choices": {"choices": [{"message": {"content": "first"}, "finish_reason": "length"},
                                {"message": {"content": "second"}, "finish_reason": "stop"}],
                    "usage": {"total_tokens": 12.9}},
    "null_tool_calls": {"choices": [{"message": {"content": "x", "tool_calls": None}}]},
    "repeated_ids": {"choices": [{"message": {"content": None, "tool_calls": [
        {"id": "a", "type": "function", "function": {"name": "f", "arguments": "{}"}},
        {"id": "a", "type": "function", "function": {"name": "f", "arguments": "{}"}}]}}]},
    "string_embedding": {"data": [{"embedding": [1, "two"]}]},
    "no_content": {"choices": [{"message": {"role": "assistant"}}]},
    "server_error": {"error": {"message": "boom"}},
}


def reply(content, finish="stop", usage=None):
    answer = {"choices": [{"index": 0, "message": {"role": "assistant", "content": content},
                           "finish_reason": finish}]}
    answer["usage"] = usage or {"prompt_tokens": 3, "completion_tokens": 4, "total_tokens": 7}
    return answer


def chat(h, url):
    request_body(h)
    send_json(h, 200, reply("hi there; auth=" + h.headers.get("Authorization", "none")))


def echo(h, url):
    body = request_body(h).decode("utf-8", "replace")
    seen = {"accept": h.headers.get_all("Accept"), "authorization": h.headers.get("Authorization"),
            "content_type": h.headers.get("Content-Type"), "extra": h.headers.get_all("X-Extra"),
            "body": json.loads(body)}
    send_json(h, 200, reply(json.dumps(seen, sort_keys=True)))


def sse(h, url):
    request_body(h)
    events = [{"choices": [{"index": 0, "delta": {"role": "assistant"}}]},
              {"choices": [{"index": 0, "delta": {"content": "Hel"}}]},
              {"choices": [{"index": 0, "delta": {"content": "lo"}, "finish_reason": "stop"}]},
              {"choices": [], "usage": {"prompt_tokens": 2, "completion_tokens": 2, "total_tokens": 4}}]
    text = "".join(f"data: {json.dumps(event)}\n\n" for event in events) + "data: [DONE]\n\n"
    send(h, 200, text, [("Content-Type", "text/event-stream")])


def tools(h, url):
    messages = json.loads(request_body(h) or b"{}").get("messages", [])
    answers = [m.get("content") for m in messages if m.get("role") == "tool"]
    if answers:
        send_json(h, 200, reply("weather: " + "; ".join(answers)))
        return
    call = {"id": "call_1", "type": "function",
            "function": {"name": "get_weather", "arguments": json.dumps({"city": "Paris"})}}
    answer = reply(None, "tool_calls")
    answer["choices"][0]["message"]["tool_calls"] = [call]
    send_json(h, 200, answer)


def embeddings(h, url):
    request_body(h)
    send_json(h, 200, {"data": [{"embedding": [0.5, 1, -2]}, {"embedding": [9]}],
                       "usage": {"prompt_tokens": 2, "total_tokens": 2}})


def canned(h, url):
    request_body(h)
    name = url.path.rsplit("/", 1)[1]
    send_json(h, 500 if name == "server_error" else 200, CANNED[name])


def ratelimit(h, url):
    request_body(h)
    send_json(h, 429, {"error": {"message": "slow down", "type": "rate_limit", "code": "rate_limit_exceeded"}},
              [("Retry-After", "7")])


def unauthorized(h, url):
    request_body(h)
    key = h.headers.get("Authorization", "none")
    send_json(h, 401, {"error": {"message": "invalid key: " + key, "code": "invalid_api_key"}})


def garbage(h, url):
    request_body(h)
    send(h, 200, "this is not json", [("Content-Type", "text/plain")])


def odd(h, url):
    request_body(h)
    body = b'{"choices": [{"message": {"content": "caf\xe9"}}]}'
    send(h, 200, body, [("Content-Type", "application/json"), ("X-Latin", "caf\xe9"), ("X-Del", "a\x7fb"),
                        ("X-Tab", "a\tb"), ("X-Twice", "1"), ("X-Twice", "2")])


def redirect(h, url):
    request_body(h)
    left = int(url.path.rsplit("/", 1)[1])
    target = "/ai/chat" if left <= 0 else f"/ai/redirect/{left - 1}"
    send(h, 307, "", [("Location", target)])


ROUTES = [
    ("POST", "/ai/chat", chat),
    ("POST", "/ai/echo", echo),
    ("POST", "/ai/sse", sse),
    ("POST", "/ai/tools", tools),
    ("POST", "/ai/embeddings", embeddings),
    ("POST", "/ai/canned/", canned),
    ("POST", "/ai/ratelimit", ratelimit),
    ("POST", "/ai/unauthorized", unauthorized),
    ("POST", "/ai/garbage", garbage),
    ("POST", "/ai/redirect/", redirect),
    ("POST", "/ai/odd", odd),
]
