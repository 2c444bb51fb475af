"""The programs of examples/ with fixed inputs, on the runtime named on the
command line; the notes API is driven over loopback HTTP.

    examples_cases.py ZORV vm|interp word_freq|json_to_csv|notes_api
"""
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

ZORV, RUNTIME, EXAMPLE = sys.argv[1], sys.argv[2], sys.argv[3]
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "..", "examples")
failures = []


def check(label, got, want):
    if got != want:
        failures.append(f"{label}:\n  got  {got!r}\n  want {want!r}")


def command(name, *args):
    runtime = [] if RUNTIME == "vm" else ["--interpreter"]
    return [ZORV, "run"] + runtime + [os.path.join(EXAMPLES, name + ".zorv")] + list(args)


def run(name, *args):
    done = subprocess.run(command(name, *args), cwd=HERE, capture_output=True, text=True, timeout=60,
                          env={**os.environ, "NO_COLOR": "1"})
    return done.returncode, done.stdout, done.stderr


def expected(file_name):
    with open(os.path.join(HERE, file_name), encoding="utf-8") as f:
        return f.read()


def case_word_freq():
    check("top 5", run("word_freq", "word_freq.txt", "5")[:2], (0, expected("word_freq_top5.stdout")))
    check("default top", run("word_freq", "word_freq.txt")[:2], (0, expected("word_freq.stdout")))
    status, stdout, stderr = run("word_freq")
    check("no file", (status, stdout, stderr.splitlines()[-1:]),
          (2, "", ["usage: zorv run examples/word_freq.zorv FILE [TOP]"]))
    status, stdout, stderr = run("word_freq", "word_freq.txt", "many")
    check("bad top", (status, stdout, stderr.splitlines()[-1:]),
          (2, "", ["word_freq: TOP must be a whole number, got many"]))
    status, stdout, stderr = run("word_freq", "missing.txt")
    message = "word_freq: Cannot read file 'missing.txt': "
    check("missing file", (status, stdout, stderr.splitlines()[-1][:len(message)]), (1, "", message))


def case_json_to_csv():
    check("all columns", run("json_to_csv", "people.json")[:2], (0, expected("people.csv")))
    check("chosen columns", run("json_to_csv", "people.json", "name, born,note")[:2],
          (0, expected("people_chosen.csv")))
    # The parser's own words after the prefix are not this program's.
    for input_name, message in [
        ("word_freq.txt", "json_to_csv: JSON parse error: "),
        ("not_rows.json", "json_to_csv: every element must be an object, found int"),
        ("missing.json", "json_to_csv: Cannot read file 'missing.json': "),
    ]:
        status, stdout, stderr = run("json_to_csv", input_name)
        last = stderr.splitlines()[-1] if stderr else ""
        check(input_name, (status, stdout, last[:len(message)]), (1, "", message))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """One run of the notes API on a free loopback port, stopped by PID."""

    def __init__(self, database):
        self.port = free_port()
        env = {**os.environ, "NO_COLOR": "1", "ZORV_HTTP_SERVER_SHUTDOWN_GRACE_MS": "100"}
        self.proc = subprocess.Popen(command("notes_api", str(self.port), database), cwd=HERE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        deadline = time.monotonic() + 30
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("server ended early: " + self.proc.stderr.read())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("server never accepted")
                time.sleep(0.05)

    def request(self, method, target, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request(method, target, body=body)
            response = conn.getresponse()
            return response.status, response.getheader("Content-Type"), response.read().decode()
        finally:
            conn.close()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.stdout.read(), self.proc.stderr.read()


JSON = "application/json"


def case_notes_api():
    with tempfile.TemporaryDirectory() as scratch:
        database = os.path.join(scratch, "notes.db")
        server = Server(database)
        try:
            for method, target, body, want in [
                ("GET", "/notes", None, (200, JSON, [])),
                ("POST", "/notes", '{"title": " Groceries ", "body": "milk, eggs"}',
                 (201, JSON, {"body": "milk, eggs", "id": 1, "title": "Groceries"})),
                ("POST", "/notes", '{"title": "Call Ada"}', (201, JSON, {"body": "", "id": 2, "title": "Call Ada"})),
                ("POST", "/notes", "not json", (400, JSON, {"error": "the body must be JSON"})),
                ("POST", "/notes", '{"title": ""}', (400, JSON, {"error": 'a note needs a non-empty "title" string'})),
                ("POST", "/notes", '{"title": "x", "body": 5}', (400, JSON, {"error": '"body" must be a string'})),
                ("POST", "/notes", "[1]", (400, JSON, {"error": 'a note needs a non-empty "title" string'})),
                ("GET", "/notes/2", None, (200, JSON, {"body": "", "id": 2, "title": "Call Ada"})),
                ("GET", "/notes/9", None, (404, JSON, {"error": "no such note"})),
                ("GET", "/notes/abc", None, (404, JSON, {"error": "no such note"})),
                ("DELETE", "/notes/1", None, (200, JSON, {"deleted": 1})),
                ("DELETE", "/notes/1", None, (404, JSON, {"error": "no such note"})),
                ("GET", "/notes", None, (200, JSON, [{"body": "", "id": 2, "title": "Call Ada"}])),
            ]:
                status, content_type, text = server.request(method, target, body)
                check(f"{method} {target} {body}", (status, content_type, json.loads(text)), want)
        finally:
            stdout, _ = server.stop()
        check("start lines", stdout.splitlines()[1:2], [f"Server listening on http://127.0.0.1:{server.port}"])
        # The notes outlive the server: they are in the database file.
        again = Server(database)
        try:
            check("after restart", again.request("GET", "/notes")[2],
                  '[{"body":"","id":2,"title":"Call Ada"}]')
        finally:
            again.stop()


{"word_freq": case_word_freq, "json_to_csv": case_json_to_csv, "notes_api": case_notes_api}[EXAMPLE]()
for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
