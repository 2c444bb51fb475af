"""End-to-end cases of `zorv lsp`: framing, envelope, every method and its
invalid-params answers, cancellation, logs and exit statuses, checked as
exact bytes on stdout.

    lsp_protocol.py ZORV_BINARY
"""
import os
import sys
import tempfile

from lsp_client import frame, notification, request, run_server, split_frames

ZORV = sys.argv[1]
failures = []


def check(name, messages, expected, stderr="", status=None, args=(), cwd=None):
    out, err, code = run_server(ZORV, messages, args, cwd)
    want = b"".join(frame(m) for m in expected)
    if out != want:
        failures.append(f"{name}: stdout\n  got  {out!r}\n  want {want!r}")
    if err != stderr:
        failures.append(f"{name}: stderr\n  got  {err!r}\n  want {stderr!r}")
    if status is not None and code != status:
        failures.append(f"{name}: status {code}, want {status}")


def ok(id_, result):
    return {"id": id_, "jsonrpc": "2.0", "result": result}


def error(id_, code, message):
    return {"error": {"code": code, "message": message}, "id": id_, "jsonrpc": "2.0"}


def rng(l1, c1, l2, c2):
    return {"end": {"character": c2, "line": l2}, "start": {"character": c1, "line": l1}}


def diagnostics(uri, items):
    return {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
            "params": {"diagnostics": items, "uri": uri}}


def diag(message, line, start, end, severity=1):
    return {"message": message, "range": rng(line, start, line, end), "severity": severity, "source": "zorv"}


def did_open(uri, text):
    return notification("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zorv", "version": 1,
                                                                  "text": text}})


def doc(uri, **extra):
    return {"textDocument": {"uri": uri}, **extra}


def at(line, character):
    return {"line": line, "character": character}


SHUTDOWN_EXIT = [request(99, "shutdown"), notification("exit")]
BYE = [ok(99, None)]
work = tempfile.mkdtemp()
T = "let total = 0\nprint(total)\n"
U = "file:///lsp-test/t.zorv"

# ---- the two answers the issue pins byte for byte ----
out, err, code = run_server(ZORV, [notification("$/cancelRequest", {"id": 3}), request(3, "shutdown"),
                                   notification("exit")])
pinned = b'Content-Length: 78\r\n\r\n{"error":{"code":-32800,"message":"Request cancelled"},"id":3,"jsonrpc":"2.0"}'
if (out, code) != (pinned, 1):
    failures.append(f"cancelled shutdown: {out!r} status {code}")
check("lone closing brace", [did_open(U, "}")],
      [diagnostics(U, [diag("Unmatched closing brace '}'", 0, 0, 1), diag("Expected expression", 0, 1, 1)])],
      status=1)

# ---- a whole session ----
capabilities = {
    "codeActionProvider": True, "codeLensProvider": {"resolveProvider": False},
    "completionProvider": {"resolveProvider": False, "triggerCharacters": ["."]},
    "definitionProvider": True, "documentFormattingProvider": True, "documentRangeFormattingProvider": True,
    "documentSymbolProvider": True, "hoverProvider": True, "inlayHintProvider": True, "referencesProvider": True,
    "renameProvider": True,
    "semanticTokensProvider": {"full": True, "legend": {"tokenModifiers": [], "tokenTypes": [
        "namespace", "type", "class", "enum", "interface", "struct", "typeParameter", "parameter", "variable",
        "property", "enumMember", "event", "function", "method", "macro", "keyword", "modifier", "comment",
        "string", "number", "regexp", "operator", "decorator"]}, "range": False},
    "textDocumentSync": 1, "workspaceSymbolProvider": True}
initialized = {"capabilities": capabilities, "serverInfo": {"name": "zorv", "version": "1.8.2"}}
total_def = {"range": rng(0, 4, 0, 9), "uri": U}
total_use = {"range": rng(1, 6, 1, 11), "uri": U}
check("session", [
    request(1, "initialize", {"processId": None, "capabilities": {}}),
    notification("initialized", {}),
    did_open(U, T),
    request(2, "textDocument/completion", doc(U, position=at(1, 3))),
    request(3, "textDocument/definition", doc(U, position=at(1, 7))),
    request(4, "textDocument/hover", doc(U, position=at(1, 7))),
    request("five", "textDocument/definition", doc(U, position=at(1, 12))),
    notification("textDocument/didChange", {"textDocument": {"uri": U, "version": 2},
                                            "contentChanges": [{"text": "print(\n"}, {"text": "ignored"}]}),
    notification("textDocument/didChange", {"textDocument": {"uri": U}, "contentChanges": []}),
    notification("textDocument/didClose", {"textDocument": {"uri": U}}),
    request(6, "initialize"),
    *SHUTDOWN_EXIT,
], [
    ok(1, initialized),
    diagnostics(U, []),
    ok(2, {"isIncomplete": False, "items": [{"kind": 3, "label": "print"}, {"kind": 3, "label": "println"}]}),
    ok(3, total_def),
    ok(4, {"contents": {"kind": "markdown", "value": "total: Int"}, "range": rng(0, 4, 0, 9)}),
    ok("five", None),
    diagnostics(U, [diag("Unclosed opening parenthesis '('", 0, 5, 6), diag("Expected ')' to close function call arguments but found Eof", 1, 0, 0)]),
    diagnostics(U, []),
    ok(6, initialized),
    *BYE,
], status=0)

# ---- the other methods on an open document ----
S = "func add(a, b) {\n    let total := a + b\n    return total\n}\nlet s := \"x\"\nlet y: int := 5\n"
UGLY = "func f() {\nx=1\n}\n"
check("symbols, lenses, hints, tokens, actions", [
    did_open(U, S),
    did_open("file:///lsp-test/b.zorv", "const LIMIT := 10\nmut ADDer := 1\n"),
    request(1, "textDocument/documentSymbol", doc(U)),
    request(2, "workspace/symbol", {"query": "ADD"}),
    request(3, "textDocument/codeLens", doc(U)),
    request(4, "textDocument/inlayHint", doc(U, range=rng(0, 0, 9, 0))),
    request(5, "textDocument/inlayHint", doc(U, range=rng(0, 0, 4, 0))),
    request(6, "textDocument/semanticTokens/full", doc("file:///lsp-test/b.zorv")),
    request(7, "textDocument/codeAction", doc(U, range=rng(0, 0, 0, 0), context={"diagnostics": []})),
    did_open("file:///lsp-test/c.zorv", "func f() {\n  x = [1\n"),
    request(8, "textDocument/codeAction", doc("file:///lsp-test/c.zorv")),
    request(9, "textDocument/references", doc(U, position=at(2, 11), context={"includeDeclaration": False})),
    request(10, "textDocument/references", doc(U, position=at(2, 11), context={"includeDeclaration": "no"})),
    request(11, "textDocument/rename", doc(U, position=at(2, 11), newName="sum")),
    did_open("file:///lsp-test/f.zorv", UGLY),
    request(12, "textDocument/formatting", doc("file:///lsp-test/f.zorv", options={"tabSize": 2})),
    request(13, "textDocument/rangeFormatting", doc("file:///lsp-test/f.zorv", range=rng(1, 0, 1, 3))),
    request(14, "textDocument/formatting", doc(U)),
    *SHUTDOWN_EXIT,
], [
    diagnostics(U, []),
    diagnostics("file:///lsp-test/b.zorv", []),
    ok(1, [{"kind": 12, "name": "add", "range": rng(0, 5, 0, 8), "selectionRange": rng(0, 5, 0, 8)},
           {"kind": 13, "name": "total", "range": rng(1, 8, 1, 13), "selectionRange": rng(1, 8, 1, 13)},
           {"kind": 13, "name": "s", "range": rng(4, 4, 4, 5), "selectionRange": rng(4, 4, 4, 5)},
           {"kind": 13, "name": "y", "range": rng(5, 4, 5, 5), "selectionRange": rng(5, 4, 5, 5)}]),
    ok(2, [{"kind": 13, "location": {"range": rng(1, 4, 1, 9), "uri": "file:///lsp-test/b.zorv"}, "name": "ADDer"},
           {"kind": 12, "location": {"range": rng(0, 5, 0, 8), "uri": U}, "name": "add"}]),
    ok(3, [{"command": {"arguments": ["add"], "command": "zorv.symbolInfo", "title": "symbol add"},
            "range": rng(0, 5, 0, 8)}]),
    ok(4, [{"kind": 1, "label": ": string", "position": {"character": 5, "line": 4}}]),
    ok(5, []),
    ok(6, {"data": [0, 0, 5, 15, 0, 0, 6, 5, 8, 0, 0, 6, 2, 21, 0, 0, 3, 2, 19, 0,
                    1, 0, 3, 15, 0, 0, 4, 5, 8, 0, 0, 6, 2, 21, 0, 0, 3, 1, 19, 0]}),
    ok(7, []),
    diagnostics("file:///lsp-test/c.zorv", [diag("Unclosed opening brace '{'", 0, 9, 10),
                                            diag("Unclosed opening bracket '['", 1, 6, 7),
                                            diag("Expected ']' to close array literal but found Eof", 2, 0, 0),
                                            diag("Expected '}' to close function body but found Eof", 2, 0, 0)]),
    ok(8, [{"edit": {"changes": {"file:///lsp-test/c.zorv": [{"newText": "}", "range": rng(0, 10, 0, 10)}]}},
            "kind": "quickfix", "title": "Insert missing closing brace"},
           {"edit": {"changes": {"file:///lsp-test/c.zorv": [{"newText": "]", "range": rng(1, 8, 1, 8)}]}},
            "kind": "quickfix", "title": "Insert missing closing bracket"}]),
    ok(9, [{"range": rng(2, 11, 2, 16), "uri": U}]),
    ok(10, [{"range": rng(1, 8, 1, 13), "uri": U}, {"range": rng(2, 11, 2, 16), "uri": U}]),
    ok(11, {"changes": {U: [{"newText": "sum", "range": rng(1, 8, 1, 13)},
                            {"newText": "sum", "range": rng(2, 11, 2, 16)}]}}),
    diagnostics("file:///lsp-test/f.zorv", []),
    ok(12, [{"newText": "func f() {\n  x = 1\n}\n", "range": rng(0, 0, 3, 0)}]),
    ok(13, [{"newText": "x = 1", "range": rng(1, 0, 1, 3)}]),
    ok(14, []),
    *BYE,
], status=0)

# ---- every invalid-params answer, and unsupported methods ----
missing = os.path.join(work, "missing.zorv")
saved = os.path.join(work, "saved file.zorv")
with open(saved, "w") as f:
    f.write(T)
SAVED = "file://" + saved.replace(" ", "%20")
text_methods = ["textDocument/hover", "textDocument/completion", "textDocument/definition",
                "textDocument/references", "textDocument/rename", "textDocument/codeAction",
                "textDocument/codeLens", "textDocument/inlayHint", "textDocument/semanticTokens/full",
                "textDocument/documentSymbol", "textDocument/formatting", "textDocument/rangeFormatting"]
messages, expected = [did_open(U, T)], [diagnostics(U, [])]
n = 0


def expect(method, params, answer):
    global n
    n += 1
    messages.append(request(n, method, params))
    expected.append(answer(n))


for method in text_methods:
    with_name = {"newName": "x"} if method == "textDocument/rename" else {}
    expect(method, {"position": at(0, 0), **with_name}, lambda i: error(i, -32602, "Missing textDocument.uri"))
    expect(method, doc("file://" + missing, position=at(0, 0), range=rng(0, 0, 0, 0), **with_name),
           lambda i: error(i, -32602, f"Failed to read '{missing}': No such file or directory"))
    expect(method, doc("untitled:x", position=at(0, 0), range=rng(0, 0, 0, 0), **with_name),
           lambda i: error(i, -32602, "Unable to resolve URI 'untitled:x' to a local file"))
for method in ["textDocument/hover", "textDocument/completion", "textDocument/definition",
               "textDocument/references", "textDocument/rename"]:
    for bad in [None, at(1.0, 0), at(-1, 0), at("1", 0), at(0, 14), at(3, 0)]:
        params = doc(U, newName="x") if method == "textDocument/rename" else doc(U)
        if bad is not None:
            params["position"] = bad
        expect(method, params, lambda i: error(i, -32602, "Missing or invalid position"))
expect("textDocument/rename", doc(U, position=at(0, 4), newName=7), lambda i: error(i, -32602, "Missing newName"))
expect("textDocument/rename", doc(U, position=at(0, 4), newName="9lives"),
       lambda i: error(i, -32602, "New symbol name must start with a letter or underscore"))
for method in ["textDocument/inlayHint", "textDocument/rangeFormatting"]:
    for bad in [None, rng(0, 3, 0, 2), {"start": at(0, 0)}, rng(0, 0, 0, 2.0)]:
        expect(method, doc(U, **({} if bad is None else {"range": bad})),
               lambda i: error(i, -32602, "Missing or invalid range"))
expect("textDocument/rangeFormatting", doc(U, range=rng(0, 0, 0, 99)),
       lambda i: error(i, -32602, "Range is outside the document"))
# Each indentation level repeats the width: a huge one is refused, not
# allocated, and every other width that is no integer from 1 to 256 the same
# way, never swapped for a default.
for bad in [0, 257, 2**31 - 1, 2**40, 2**63 - 1, 2**64 + 5, -1, 2.0, 1e308, "x", None]:
    for method, extra in [("textDocument/formatting", {}),
                          ("textDocument/rangeFormatting", {"range": rng(0, 0, 0, 2)})]:
        expect(method, doc(U, options={"tabSize": bad}, **extra),
               lambda i: error(i, -32602, "tabSize must be an integer from 1 to 256"))
expect("textDocument/hover", doc(SAVED, position=at(1, 7)),
       lambda i: ok(i, {"contents": {"kind": "markdown", "value": "total: Int"}, "range": rng(0, 4, 0, 9)}))
expect("textDocument/documentSymbol", doc(SAVED),
       lambda i: ok(i, [{"kind": 13, "name": "total", "range": rng(0, 4, 0, 9), "selectionRange": rng(0, 4, 0, 9)}]))
expect("workspace/symbol", None,
       lambda i: ok(i, [{"kind": 13, "location": {"range": rng(0, 4, 0, 9), "uri": U}, "name": "total"}]))
for method in ["Initialize", "initialize ", "exit", "textDocument/didOpen", "$/cancelRequest"]:
    expect(method, {}, lambda i, m=method: error(i, -32601, f"Method '{m}' is not supported"))
check("invalid params", messages + SHUTDOWN_EXIT, expected + BYE, status=0)

# ---- framing ----
ping = request(1, "shutdown")
pong = ok(1, None)
body = frame(ping).split(b"\r\n\r\n", 1)[1]
L = len(body)
framing = [
    ("lower-case name, blanks, plus sign, lone line feed",
     [b"  content-length :  1\r\nCONTENT-LENGTH:  +%d  \r\nContent-Type: x\r\n  \r\n\n" % L + body], [pong], "", 0),
    ("blank before the colon", [b"Content-Length : 5\r\n\r\n"], [], "LSP transport read error: Missing Content-Length header\n", 1),
    ("minus sign", [b"Content-Length: -1\r\n\r\n"], [], "LSP transport read error: Invalid Content-Length header\n", 1),
    ("letters", [b"Content-Length: 12a\r\n\r\n"], [], "LSP transport read error: Invalid Content-Length header\n", 1),
    ("plus alone", [b"Content-Length: +\r\n\r\n"], [], "LSP transport read error: Invalid Content-Length header\n", 1),
    ("above 64 bits", [b"Content-Length: 18446744073709551616\r\n\r\n"], [],
     "LSP transport read error: Invalid Content-Length header\n", 1),
    ("too large", [b"Content-Length: 8388609\r\n\r\n"], [],
     "LSP transport read error: LSP payload exceeds maximum message size (8388609 bytes > 8388608 bytes)\n", 1),
    ("end before the blank line", [b"Content-Length: 5\r\n"], [], "LSP transport read error: EOF before LSP payload body\n", 1),
    ("end inside the body", [b"Content-Length: 50\r\n\r\n{}"], [], "LSP transport read error: failed to fill whole buffer\n", 1),
    ("end inside other headers", [b"Content-Type: x\r\n"], [], "", 1),
    ("header not UTF-8", [b"X-\xff: 1\r\n\r\n"], [], "LSP transport read error: stream did not contain valid UTF-8\n", 1),
    ("over-long header line", [b"X-Long: " + b"a" * 9000 + b"\r\n\r\n"], [],
     "LSP transport read error: Invalid LSP header: line exceeds 8192 bytes\n", 1),
    ("body not UTF-8", [b"Content-Length: 4\r\n\r\n\"\xe2\x82\"", ], [],
     "LSP transport read error: invalid utf-8 sequence of 2 bytes from index 1\n", 1),
    ("body ends inside a character", [b"Content-Length: 3\r\n\r\n\"\xe2\x82"], [],
     "LSP transport read error: incomplete utf-8 byte sequence from index 1\n", 1),
    ("empty body, then a message", [b"Content-Length: 0\r\n\r\n", ping], [pong],
     "Invalid LSP JSON payload: parse error at line 1, column 1: syntax error while parsing value - "
     "unexpected end of input; expected '[', '{', or a literal\n", 0),
    ("trailing garbage", [b"Content-Length: 3\r\n\r\n{}x", ping], [pong],
     "Invalid LSP JSON payload: parse error at line 1, column 3: syntax error while parsing value - "
     "invalid literal; last read: '{}x'; expected end of input\n", 0),
    ("nesting past 128", [frame(b"[" * 129 + b"]" * 129), frame(b"[" * 128 + b"]" * 128), ping], [pong],
     "Invalid LSP JSON payload: nesting depth exceeds 128\n", 0),
    ("batches, responses and stray values are ignored",
     [frame(b'[{"jsonrpc":"2.0","id":1,"method":"shutdown"}]'), frame(b'{"jsonrpc":"2.0","id":1,"result":1}'),
      frame(b'{"id":1,"method":7}'), frame(b"17")], [], "", 1),
    ("exit stops reading", [notification("exit"), ping], [], "", 1),
    ("shutdown as a notification does not count", [notification("shutdown"), notification("exit")], [], "", 1),
    ("end of input after shutdown", [ping], [pong], "", 0),
]
for name, messages, expected, stderr, status in framing:
    check(name, messages, expected, stderr, status)

# ---- cancellation and the debug log ----
check("cancel", [
    notification("$/cancelRequest", {"id": 4}),
    request("4", "shutdown"), request(4, "shutdown"), request(4, "shutdown"),
    notification("$/cancelRequest", {}), notification("$/cancelRequest"),
    notification("exit"),
], [ok("4", None), error(4, -32800, "Request cancelled"), ok(4, None)], status=0)
log_open = did_open(U, "let x := 1\n")
check("deterministic logs", [log_open, request(1, "shutdown"), notification("exit")],
      [diagnostics(U, []), pong],
      "lsp-log[0] recv " + frame(log_open).split(b"\r\n\r\n", 1)[1].decode() + "\n" +
      'lsp-log[1] send {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],'
      '"uri":"file:///lsp-test/t.zorv"}}\n'
      'lsp-log[2] recv {"id":1,"jsonrpc":"2.0","method":"shutdown"}\n'
      'lsp-log[3] send {"id":1,"jsonrpc":"2.0","result":null}\n'
      'lsp-log[4] recv {"jsonrpc":"2.0","method":"exit"}\n', 0, args=["--deterministic-logs"])

# ---- documents that import each other ----
for name, text in [("a.zorv", 'import b\nexport func n() { return b.v + 1 }\n'), ("b.zorv", "export let v = 1\n"),
                   ("c.zorv", 'import a\nprint(a.n())\n')]:
    with open(os.path.join(work, name), "w") as f:
        f.write(text)
A, B, C = (f"file://{work}/{n}.zorv" for n in "abc")
check("dependents", [
    did_open(A, 'import b\nexport func n() { return b.v + 1 }\n'),
    did_open(C, 'import a\nprint(a.n())\n'),
    did_open(B, "export let v = 1\n"),
    notification("textDocument/didChange", {"textDocument": {"uri": B}, "contentChanges": [{"text": "export let w = 2\n"}]}),
    notification("textDocument/didClose", {"textDocument": {"uri": B}}),
    notification("textDocument/didClose", {"textDocument": {"uri": "file:///never/opened.zorv"}}),
    *SHUTDOWN_EXIT,
], [
    diagnostics(A, []), diagnostics(C, []),
    diagnostics(B, []), diagnostics(A, []), diagnostics(C, []),
    # A reads B's unsaved text, and B's saved file again once B is closed.
    diagnostics(B, []), diagnostics(A, [diag("Module 'b' has no exported member 'v'", 1, 27, 28, 2)]),
    diagnostics(C, []),
    diagnostics(B, []), diagnostics(A, []), diagnostics(C, []),
    diagnostics("file:///never/opened.zorv", []),
    *BYE,
], status=0)

# ---- token-level answers and position rules, one document each ----
WHOLE = {"range": rng(0, 0, 99, 0)}
INVALID = object()
token_cases = [
    ("let x := 12.5", "textDocument/semanticTokens/full", {},
     {"data": [0, 0, 3, 15, 0, 0, 4, 1, 8, 0, 0, 2, 2, 21, 0, 0, 3, 4, 19, 0]}),
    ("let a := 1.x", "textDocument/semanticTokens/full", {},
     {"data": [0, 0, 3, 15, 0, 0, 4, 1, 8, 0, 0, 2, 2, 21, 0, 0, 3, 1, 19, 0, 0, 2, 1, 8, 0]}),
    ('let s := "a\\"b" + x', "textDocument/semanticTokens/full", {},
     {"data": [0, 0, 3, 15, 0, 0, 4, 1, 8, 0, 0, 2, 2, 21, 0, 0, 3, 6, 18, 0, 0, 7, 1, 21, 0, 0, 2, 1, 8, 0]}),
    ('"\U0001F600" x := true\nfalse', "textDocument/semanticTokens/full", {},
     {"data": [0, 0, 4, 18, 0, 0, 5, 1, 8, 0, 0, 2, 2, 21, 0, 0, 3, 4, 15, 0, 1, 0, 5, 15, 0]}),
    ('let s := "open', "textDocument/semanticTokens/full", {}, {"data": []}),
    ("let mut x := 1\nlet n := -1\nlet f := func(x) { x }\nlet d := {}\nlet v := [1]\nlet b := true\n"
     "let y: int := 5\nlet [a, b] := pair\nconst L := 1.5\n", "textDocument/inlayHint", WHOLE,
     [{"kind": 1, "label": ": int", "position": {"character": 9, "line": 0}},
      {"kind": 1, "label": ": function", "position": {"character": 5, "line": 2}},
      {"kind": 1, "label": ": dict", "position": {"character": 5, "line": 3}},
      {"kind": 1, "label": ": array", "position": {"character": 5, "line": 4}},
      {"kind": 1, "label": ": bool", "position": {"character": 5, "line": 5}},
      {"kind": 1, "label": ": float", "position": {"character": 7, "line": 8}}]),
    ("let a := 1\nlet b := 2\nlet c := 3\nlet d := 4\n", "textDocument/inlayHint", {"range": rng(1, 0, 3, 0)},
     [{"kind": 1, "label": ": int", "position": {"character": 5, "line": 1}},
      {"kind": 1, "label": ": int", "position": {"character": 5, "line": 2}}]),
    ('"\U0001F600" func main() {}', "textDocument/codeLens", {},
     [{"command": {"arguments": ["main"], "command": "zorv.symbolInfo", "title": "symbol main"},
       "range": rng(0, 10, 0, 14)}]),
    ("func (x) { x }\nlet [a] := b\nmut count := 0\n", "textDocument/documentSymbol", {},
     [{"kind": 13, "name": "count", "range": rng(2, 4, 2, 9), "selectionRange": rng(2, 4, 2, 9)}]),
    # Valid places with nothing there answer null; others are refused.
    ("ab\r\ncd", "textDocument/hover", {"position": at(0, 3)}, INVALID),
    ("ab\r\ncd", "textDocument/definition", {"position": at(0, 2)}, None),
    ("ab\r\ncd", "textDocument/definition", {"position": at(2, 0)}, INVALID),
    ("x\n", "textDocument/definition", {"position": at(1, 0)}, None),
    ("x\n", "textDocument/definition", {"position": at(1, 1)}, INVALID),
    ("", "textDocument/definition", {"position": at(0, 0)}, None),
    ("", "textDocument/definition", {"position": at(0, 1)}, INVALID),
    ('"\U0001F600"', "textDocument/definition", {"position": at(0, 3)}, None),
    ('"\U0001F600"', "textDocument/definition", {"position": at(0, 2)}, INVALID),
    ('func f() {\n"\U0001F600"\n}', "textDocument/formatting", {"options": {"tabSize": 1}},
     [{"newText": 'func f() {\n "\U0001F600"\n}', "range": rng(0, 0, 2, 1)}]),
    ('func f() {\n"\U0001F600"\n}', "textDocument/formatting", {"options": {"tabSize": 256}},
     [{"newText": 'func f() {\n' + ' ' * 256 + '"\U0001F600"\n}', "range": rng(0, 0, 2, 1)}]),
    ("f(  a )\ny", "textDocument/formatting", {"options": {}},
     [{"newText": "f(a)\ny", "range": rng(0, 0, 1, 1)}]),
    ("a\u00e9cd", "textDocument/rangeFormatting", {"range": rng(0, 1, 0, 2)}, []),
]
messages, expected = [], []
for i, (text, method, params, result) in enumerate(token_cases):
    uri = f"file:///lsp-test/token{i}.zorv"
    messages += [did_open(uri, text), request(i, method, {"textDocument": {"uri": uri}, **params})]
    answer = error(i, -32602, "Missing or invalid position") if result is INVALID else ok(i, result)
    expected += [None, answer]
out, err, code = run_server(ZORV, messages)
frames = [f for f in split_frames(out) if "id" in f]
for (text, method, _, _), got, want in zip(token_cases, frames, expected[1::2]):
    if got != want:
        failures.append(f"{method} on {text!r}:\n  got  {got}\n  want {want}")
if len(frames) != len(token_cases):
    failures.append(f"token cases: {len(frames)} answers for {len(token_cases)} requests")

if failures:
    print("\n".join(failures))
    sys.exit(1)
