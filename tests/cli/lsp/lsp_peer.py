"""`zorv lsp` as a child on pipes, driven by a JSON-RPC peer library:
initialize, didOpen (its diagnostics arrive as a notification), hover,
shutdown and exit with status 0.

    lsp_peer.py ZORV_BINARY
"""
import subprocess
import sys
import threading

from pylsp_jsonrpc.endpoint import Endpoint
from pylsp_jsonrpc.streams import JsonRpcStreamReader, JsonRpcStreamWriter

child = subprocess.Popen([sys.argv[1], "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
published = []
got_diagnostics = threading.Event()


def on_diagnostics(params):
    published.append(params)
    got_diagnostics.set()


writer = JsonRpcStreamWriter(child.stdin)
endpoint = Endpoint({"textDocument/publishDiagnostics": on_diagnostics}, writer.write)
reader = JsonRpcStreamReader(child.stdout)
threading.Thread(target=reader.listen, args=(endpoint.consume,), daemon=True).start()

uri = "file:///peer/t.zorv"
init = endpoint.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}}).result(timeout=30)
assert init["serverInfo"]["name"] == "zorv", init
assert init["capabilities"]["hoverProvider"] is True, init
endpoint.notify("initialized", {})
endpoint.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zorv", "version": 1,
                                                          "text": "print(1)\n}\n"}})
assert got_diagnostics.wait(30), "no diagnostics"
assert published[0]["uri"] == uri, published
assert [d["message"] for d in published[0]["diagnostics"]][:1] == ["Unmatched closing brace '}'"], published
hover = endpoint.request("textDocument/hover", {"textDocument": {"uri": uri},
                                                "position": {"line": 0, "character": 2}}).result(timeout=30)
assert hover == {"contents": {"kind": "markdown", "value": "Built-in symbol: print"},
                 "range": {"end": {"character": 5, "line": 0}, "start": {"character": 0, "line": 0}}}, hover
assert endpoint.request("shutdown").result(timeout=30) is None
endpoint.notify("exit")
status = child.wait(timeout=30)
assert status == 0, status
