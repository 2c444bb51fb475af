"""A small LSP client for the tests: frames messages, runs `zorv lsp` on
pipes and splits what it writes back into frames."""
import json
import subprocess


def compact(message):
    """The server's own form: sorted members, no blanks."""
    return json.dumps(message, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode()


def frame(message):
    body = message if isinstance(message, bytes) else compact(message)
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def request(id_, method, params=None):
    message = {"jsonrpc": "2.0", "id": id_, "method": method}
    if params is not None:
        message["params"] = params
    return message


def notification(method, params=None):
    message = {"jsonrpc": "2.0", "method": method}
    if params is not None:
        message["params"] = params
    return message


def run_server(zorv, messages, args=(), cwd=None):
    """Sends every message (dicts are framed, bytes go as they are) and
    closes stdin; gives stdout bytes, stderr text and the status."""
    data = b"".join(frame(m) if isinstance(m, dict) else m for m in messages)
    done = subprocess.run([zorv, "lsp", *args], input=data, capture_output=True, timeout=60, cwd=cwd)
    return done.stdout, done.stderr.decode(errors="replace"), done.returncode


def split_frames(stdout):
    """Parses the frames of stdout; fails on anything that is not exactly
    one Content-Length header, the blank line and the body."""
    out = []
    while stdout:
        head, sep, rest = stdout.partition(b"\r\n\r\n")
        assert sep and head.startswith(b"Content-Length: "), stdout[:80]
        length = int(head[len(b"Content-Length: "):])
        body, stdout = rest[:length], rest[length:]
        assert len(body) == length
        out.append(json.loads(body))
    return out
