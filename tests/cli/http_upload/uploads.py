"""Upload routes end to end: the artifact a handler sees, the spool left
empty, authorize's verdicts, the spool directory checks, the size limit,
bodies cut short or stalled, and a full disk. Usage: uploads.py ZORV RUNTIME"""
import atexit
import hashlib
import os
import resource
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_server_case import Checks, Server, exchange  # noqa: E402

ZORV, RUNTIME = sys.argv[1], sys.argv[2]

SCRIPT = r'''
func allow(req) {
  if req["body_mode"] != "preflight" || has_key(req, "body") { return http_response(418, "not a preflight") }
  return true
}
func deny(req) { return false }
func one(req) { return 1 }
func teapot(req) { return set_header(http_response(418, "short and stout"), "X-Verdict", "tea") }
func store(req) {
  let a = req["body_artifact"]
  let name = replace(a["path"], "SPOOL_OK/", "")
  let named = starts_with(name, ".zorv-http-upload-") && ends_with(name, ".body") && len(name) == 59
  let d = req["declared_body_bytes"]
  mut order = []
  for k in a { order = push(order, k) }
  return http_response(200, join(order, ",") + " " + a["sha256"] + " " + to_string(a["bytes"]) + " " +
    a["schema_version"] + " " + req["body_mode"] + " " + to_string(named) + " " + read_file(a["path"]) + " " + to_string(d))
}
func unlink_first(req) {
  delete_file(req["body_artifact"]["path"])
  return http_response(201, "gone already")
}
func nothing(req) { return null }
func sized(req) { return http_response(200, to_string(req["body_artifact"]["bytes"])) }
let s = http_listen("127.0.0.1", PORT)
  .route_upload("POST", "/up", "SPOOL_OK", 1024, allow, store)
  .route_upload("POST", "/deny", "SPOOL_OK", 1024, deny, store)
  .route_upload("POST", "/one", "SPOOL_OK", 1024, one, store)
  .route_upload("POST", "/teapot", "SPOOL_OK", 1024, teapot, store)
  .route_upload("POST", "/unlink", "SPOOL_OK", 1024, allow, unlink_first)
  .route_upload("POST", "/null", "SPOOL_OK", 1024, allow, nothing)
  .route_upload("POST", "/open", "SPOOL_OPEN", 1024, allow, store)
  .route_upload("POST", "/link", "SPOOL_LINK", 1024, allow, store)
  .route_upload("POST", "/missing", "SPOOL_MISSING", 1024, allow, store)
  .route_upload("POST", "/long", "SPOOL_LONG", 1024, allow, store)
  .route_upload("POST", "/empty", "", 1024, allow, store)
  .route_upload("POST", "/big", "SPOOL_OK", 1048576, allow, sized)
print(s.listen())
'''


def spool_dirs(root):
    ok = os.path.join(root, "ok")
    opened = os.path.join(root, "open")
    link = os.path.join(root, "link")
    for path in (ok, opened):
        os.mkdir(path)
    os.chmod(ok, 0o700)
    os.chmod(opened, 0o750)
    os.symlink(ok, link)
    long_path = os.path.join(root, "x" * (4097 - len(root) - 1))
    return {"SPOOL_OK": ok, "SPOOL_OPEN": opened, "SPOOL_LINK": link,
            "SPOOL_MISSING": os.path.join(root, "missing"), "SPOOL_LONG": long_path}


def script_for(dirs):
    text = SCRIPT
    for name in sorted(dirs, key=len, reverse=True):
        text = text.replace(name, dirs[name])
    return text


def strict_umask():
    # A umask that takes the owner's write bit: new spool files must still
    # end up 0600.
    os.umask(0o277)


def artifact_cases(check, port, ok):
    def line(body, digest, declared):
        return (f"path,bytes,sha256,schema_version {digest} {len(body)} zorv.http.upload-artifact.v1 "
                f"private_spool true {body.decode()} {declared}")
    for label, chunked in (("declared", False), ("chunked", True)):
        status, _, body = exchange(port, "POST", "/up", body=b"abc", chunked=chunked)
        check.equal(f"abc {label}", (status, body.decode()),
                    (200, line(b"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                               "null" if chunked else "3")))
        check.equal(f"spool after abc {label}", os.listdir(ok), [])
    exact = b"z" * 1024
    status, _, body = exchange(port, "POST", "/up", body=exact)
    check.equal("1024 bytes", (status, body.decode()), (200, line(exact, hashlib.sha256(exact).hexdigest(), "1024")))
    status, _, body = exchange(port, "POST", "/unlink", body=b"abc")
    check.equal("handler removed the file", (status, body), (201, b"gone already"))
    check.equal("spool after unlink", os.listdir(ok), [])


def refusal_cases(check, port, ok):
    cases = [
        # (target, body, chunked, status, body text)
        ("/deny", b"abc", False, 403, b"Forbidden"),
        ("/one", b"abc", False, 500, b"Internal Server Error"),
        ("/null", b"abc", False, 500, b"Internal Server Error"),
        ("/up", b"y" * 1025, False, 413, b"Payload Too Large"),
        ("/up", b"y" * 1025, True, 413, b"Payload Too Large"),
        ("/open", b"abc", False, 500, b"Internal Server Error"),
        ("/link", b"abc", False, 500, b"Internal Server Error"),
        ("/missing", b"abc", False, 500, b"Internal Server Error"),
        ("/long", b"abc", False, 500, b"Internal Server Error"),
        ("/empty", b"abc", False, 500, b"Internal Server Error"),
    ]
    for target, data, chunked, want_status, want_body in cases:
        status, headers, body = exchange(port, "POST", target, body=data, chunked=chunked)
        label = f"{target} {len(data)}{' chunked' if chunked else ''}"
        check.equal(label, (status, body, headers.get("content-type")),
                    (want_status, want_body, "text/plain; charset=UTF-8"))
        check.equal(f"spool after {label}", os.listdir(ok), [])
    status, headers, body = exchange(port, "POST", "/teapot", body=b"abc")
    check.equal("authorize's own response", (status, body, headers.get("x-verdict")), (418, b"short and stout", "tea"))


def cut_body_cases(check, port, ok):
    # Ten bytes declared, four sent: closed early gives 400, stalled past
    # the read time-out 408; neither leaves a file.
    head = ["Content-Length: 10"]
    status, _, body = exchange(port, "POST", "/up", head, b"abcd", end_send=True)
    check.equal("short body", (status, body), (400, b"Bad Request"))
    status, _, body = exchange(port, "POST", "/up", head, b"abcd")
    check.equal("stalled body", (status, body), (408, b"Request Timeout"))
    check.equal("spool after cut bodies", os.listdir(ok), [])


def full_disk_case(check, dirs):
    def limited():
        strict_umask()
        resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))
    server = Server(ZORV, RUNTIME, script_for(dirs), preexec=limited)
    status, _, body = exchange(server.port, "POST", "/big", body=b"q" * 65536)
    check.equal("over the file size limit", (status, body), (507, b"Insufficient Storage"))
    check.equal("spool after 507", os.listdir(dirs["SPOOL_OK"]), [])
    status, _, body = exchange(server.port, "POST", "/big", body=b"q" * 1000)
    check.equal("under the file size limit", (status, body), (200, b"1000"))
    server.stop()


def main():
    check = Checks(f"uploads ({RUNTIME})")
    root = tempfile.mkdtemp(prefix="zorv_upload_")
    atexit.register(shutil.rmtree, root, True)
    dirs = spool_dirs(root)
    server = Server(ZORV, RUNTIME, script_for(dirs), preexec=strict_umask)
    artifact_cases(check, server.port, dirs["SPOOL_OK"])
    refusal_cases(check, server.port, dirs["SPOOL_OK"])
    check.equal("open spool untouched", os.listdir(dirs["SPOOL_OPEN"]), [])
    code, out, err = server.stop()
    check.equal("stopped", (code, out.splitlines()[-1:], err), (0, ["0"], ""))
    # The short read time-out only where a body stalls.
    server = Server(ZORV, RUNTIME, script_for(dirs), env={"ZORV_HTTP_SERVER_READ_TIMEOUT_MS": "100"})
    cut_body_cases(check, server.port, dirs["SPOOL_OK"])
    server.stop()
    full_disk_case(check, dirs)
    check.finish()


main()
