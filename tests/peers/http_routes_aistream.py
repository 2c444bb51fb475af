"""Routes of the streaming chat and async request cases."""
import json

from http_peer import request_body, send, send_json

SSE = [("Content-Type", "text/event-stream")]


def events(*values):
    """An event stream of data lines, ended by [DONE]."""
    text = "".join(f"data: {json.dumps(v)}\n\n" for v in values)
    return text + "data: [DONE]\n\n"


def delta(content=None, role=None, finish=None):
    d = {}
    if role is not None:
        d["role"] = role
    if content is not None:
        d["content"] = content
    return {"choices": [{"index": 0, "delta": d, "finish_reason": finish}]}


STREAMS = {
    # A role first, then two pieces of text.
    "hello": events(delta(role="assistant"), delta("Hel"), delta("lo"), delta(finish="stop")),
    # Empty text is a chunk of its own.
    "empty_piece": events(delta("a"), delta(""), delta("b")),
    # Two choices in one event, and usage: only the last choice carries it.
    "usage": events({"choices": [{"index": 0, "delta": {"content": "x"}},
                                 {"index": 1, "delta": {"content": "y"}, "finish_reason": "length"}],
                     "usage": {"prompt_tokens": 3, "completion_tokens": 2, "total_tokens": 5}}),
    # Odd elements: no text, or text found past a "delta" that is no Dict.
    "shapes": events({"choices": [5, {}, {"delta": {}, "message": {"content": "skipped"}},
                                  {"delta": "not a dict", "message": {"content": "from message"}},
                                  {"text": "plain text"}, {"delta": {"content": 7}}]}),
    "nothing": "",
}


def stream(h, url):
    """/ai_stream/sse/NAME: one of the event streams above."""
    request_body(h)
    send(h, 200, STREAMS[url.path.rsplit("/", 1)[1]], SSE)


def whole(h, url):
    """One chat completion instead of a stream."""
    request_body(h)
    send_json(h, 200, {"choices": [{"index": 0, "message": {"role": "assistant", "content": "whole answer"},
                                    "finish_reason": "stop"}]})


def no_choices(h, url):
    request_body(h)
    send_json(h, 200, {"result": "other shape"})


def limited(h, url):
    request_body(h)
    send_json(h, 429, {"error": {"message": "slow down", "code": "rate_limit"}}, [("Retry-After", "7")])


def echo_request(h, url):
    """The request body as a one-chunk stream, to show what was sent."""
    body = request_body(h).decode()
    send(h, 200, events(delta(body)), SSE)


def twice(h, url):
    """A header sent twice, and one that is not printable ASCII."""
    h.send_response(200)
    h.send_header("X-Twice", "first")
    h.send_header("X-Twice", "second")
    h.send_header("X-Odd", "caf\u00e9")
    h.send_header("Content-Length", "2")
    h.end_headers()
    h.wfile.write(b"ok")


def bad_utf8(h, url):
    send(h, 200, b"ab\xffcd")


ROUTES = [
    ("POST", "/ai_stream/sse/", stream),
    ("POST", "/ai_stream/whole", whole),
    ("POST", "/ai_stream/no_choices", no_choices),
    ("POST", "/ai_stream/limited", limited),
    ("POST", "/ai_stream/echo", echo_request),
    ("GET", "/async/twice", twice),
    ("GET", "/async/bad_utf8", bad_utf8),
]
