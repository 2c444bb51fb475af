#!/usr/bin/env bash
# The hidden prompt of `agent auth set` on a real terminal (a pty): the
# typed key is never echoed, echo is off while reading and back on after
# the command, also when Ctrl+C ends it.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$zorv" "$scratch" <<'PY'
import fcntl, os, select, signal, subprocess, sys, termios

zorv, scratch = sys.argv[1], sys.argv[2]
store = os.path.join(scratch, "store.json")
failures = []

def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)

def read_until(master, wanted, seen):
    # Waits for the prompt (the child's own output); no deadline of ours
    # beyond the test's timeout.
    while wanted not in seen:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    return seen

def drain(master, seen):
    while True:
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            return seen
        try:
            chunk = os.read(master, 4096)
        except OSError:
            return seen
        if not chunk:
            return seen
        seen += chunk

def session(typed, name):
    master, slave = os.openpty()
    env = {"PATH": "/usr/bin:/bin", "NO_COLOR": "1", "ZORV_AGENT_TEST_CREDENTIAL_STORE": store}
    child = subprocess.Popen([zorv, "agent", "auth", "set", "openai"], stdin=slave, stdout=slave, stderr=slave,
                             env=env, cwd=scratch, start_new_session=True,
                             preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    prompt = b"Enter OpenAI credential (input hidden): "
    seen = read_until(master, prompt, b"")
    if prompt not in seen:
        failures.append(f"{name}: no prompt, got {seen!r}")
    if echo_on(slave):
        failures.append(f"{name}: echo is on while the prompt reads")
    os.write(master, typed)
    status = child.wait()
    seen = drain(master, seen)
    if not echo_on(slave):
        failures.append(f"{name}: echo was not restored")
    os.close(slave)
    os.close(master)
    return status, seen

status, seen = session(b"sk-hidden-42\n", "typed")
if status != 0:
    failures.append(f"typed: status {status}, output {seen!r}")
if b"sk-hidden-42" in seen:
    failures.append("typed: the key was echoed")
if b"Configured OPENAI_API_KEY for OpenAI in the OS credential store." not in seen:
    failures.append(f"typed: no confirmation in {seen!r}")
if open(store).read() != '{\n  "OPENAI_API_KEY": "sk-hidden-42"\n}\n':
    failures.append("typed: the store does not hold the typed key")

status, seen = session(b"sk-half\x03", "interrupted")
if status != -signal.SIGINT:
    failures.append(f"interrupted: status {status}, expected death by SIGINT")
if b"sk-half" in seen:
    failures.append("interrupted: the key was echoed")
if "sk-half" in open(store).read():
    failures.append("interrupted: the partial key was stored")

status, seen = session(b"\n", "empty")
if status != 2 or b"Credential may not be empty." not in seen:
    failures.append(f"empty: status {status}, output {seen!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
PY
