#!/usr/bin/env python3
"""End-to-end checks of `zorv upgrade` against a loopback TLS release host.

    upgrade_driver.py ZORV GROUP

The binary under test is a stripped copy of ZORV installed as
<case>/inst/bin/zorv (with zorv-lib linked beside it), so an upgrade
replaces the copy, never the build. The release host (tests/peers/
release_peer.py) is started and stopped by PID through run_peer.sh; each
case writes the script it answers from. Every mismatch is reported; the
status is 1 when there was any.
"""
import gzip
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time

ZORV = os.path.abspath(sys.argv[1])
GROUP = sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(HERE, "..", "..", "peers")
FAILURES = []
ARCHIVE = "zorv-v{0}-linux-x64.tar.gz"
NOT_STABLE = "target is not a published stable vMAJOR.MINOR.PATCH release"


def check(label, actual, expected):
    if actual != expected:
        FAILURES.append(f"{label}: expected {expected!r}, got {actual!r}")


def stand_in(version, extra=""):
    return f"#!/bin/sh\n{extra}echo 'zorv {version}'\n".encode()


def tar_gz(entries, pax=False):
    """entries: (name, data or None, type) tuples written with tarfile; with
    `pax`, each entry is preceded by an extended header of its own."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT if pax else tarfile.USTAR_FORMAT) as archive:
        for name, data, kind in entries:
            info = tarfile.TarInfo(name)
            if pax:
                info.pax_headers = {"comment": "extended"}
            info.type = kind
            info.mode = 0o755
            if kind == tarfile.SYMTYPE:
                info.linkname = "other"
            if data is not None:
                info.size = len(data)
            archive.addfile(info, io.BytesIO(data) if data is not None else None)
    return gzip.compress(raw.getvalue())


class Host:
    """The release peer and the files it serves."""

    def __init__(self, root):
        self.dir = os.path.join(root, "peer")
        subprocess.run(["bash", os.path.join(PEERS, "run_peer.sh"), "start", "release_peer", self.dir], check=True)
        self.saved = os.path.join(self.dir, "release_peer.saved")
        with open(os.path.join(self.dir, "release_peer.port")) as source:
            self.base = f"https://127.0.0.1:{source.read().strip()}"
        self.count = 0

    def stop(self):
        subprocess.run(["bash", os.path.join(PEERS, "run_peer.sh"), "stop", "release_peer", self.dir])

    def env(self):
        env = dict(os.environ)
        env.update(NO_COLOR="1", SSL_CERT_FILE=os.path.join(self.saved, "cert.pem"),
                   ZORV_RELEASES_API_URL=self.base + "/repos/zorvlang/zorv/releases",
                   ZORV_RELEASE_DOWNLOAD_URL_BASE=self.base + "/zorvlang/zorv")
        return env

    def file(self, data):
        self.count += 1
        path = os.path.join(self.saved, f"body{self.count}")
        with open(path, "wb") as out:
            out.write(data)
        return path

    def serve(self, routes):
        with open(os.path.join(self.saved, "script.tmp"), "w") as out:
            json.dump(routes, out)
        os.replace(os.path.join(self.saved, "script.tmp"), os.path.join(self.saved, "script.json"))
        open(os.path.join(self.saved, "requests.log"), "w").close()

    def route(self, path):
        with open(os.path.join(self.saved, "script.json")) as source:
            return json.load(source)[path]

    def requests(self):
        with open(os.path.join(self.saved, "requests.log")) as source:
            return [line.rstrip("\n").split("\t") for line in source]

    def release(self, version, archive=None, checksum=None, record=None, assets=None, latest=True, record_drip=None,
                **routes):
        """Serves release `version`: its record (latest and by tag), archive
        and checksum file; the keywords override pieces."""
        name = ARCHIVE.format(version)
        archive = tar_gz([("zorv", stand_in(version), tarfile.REGTYPE)]) if archive is None else archive
        if checksum is None:
            checksum = f"{hashlib.sha256(archive).hexdigest()}  {name}\n".encode()
        download = f"{self.base}/zorvlang/zorv/releases/download/v{version}/"
        if assets is None:
            assets = [{"name": name, "browser_download_url": download + name, "size": len(archive)},
                      {"name": name + ".sha256", "browser_download_url": download + name + ".sha256",
                       "size": len(checksum)}]
        body = {"tag_name": f"v{version}", "draft": False, "prerelease": False,
                "published_at": "2026-01-01T00:00:00Z", "assets": assets, "body": "notes"}
        body.update(record or {})
        text = json.dumps(body)
        script = {
            f"/repos/zorvlang/zorv/releases/tags/v{version}": {"body": text},
            f"/zorvlang/zorv/releases/download/v{version}/{name}": {"body_file": self.file(archive)},
            f"/zorvlang/zorv/releases/download/v{version}/{name}.sha256": {"body_file": self.file(checksum)},
        }
        if latest:
            script["/repos/zorvlang/zorv/releases/latest"] = {"body": text}
            if record_drip:
                script["/repos/zorvlang/zorv/releases/latest"]["drip"] = record_drip
        for path, route in routes.items():
            script[path.replace("{dl}", f"/zorvlang/zorv/releases/download/v{version}/")] = route
        self.serve(script)
        return name


class Install:
    """A stripped copy of the binary in a folder of its own."""
    stripped = None

    def __init__(self, root, name, folder="inst/bin"):
        if Install.stripped is None:
            Install.stripped = os.path.join(root, "zorv.stripped")
            subprocess.run(["strip", "-o", Install.stripped, ZORV], check=True)
        self.dir = os.path.join(root, name, folder)
        os.makedirs(self.dir)
        self.dest = os.path.join(self.dir, "zorv")
        shutil.copy2(Install.stripped, self.dest)
        os.symlink(os.path.join(os.path.dirname(ZORV), "zorv-lib"), os.path.join(self.dir, "zorv-lib"))
        with open(self.dest, "rb") as source:
            self.original = source.read()

    def run(self, host, *args, timeout=60, **env):
        done = subprocess.run([self.dest, "upgrade", *args], capture_output=True, timeout=timeout,
                              env=dict(host.env(), **env))
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")

    def listing(self):
        return sorted(os.listdir(self.dir))

    def staged(self):
        return [name for name in self.listing() if name.startswith(".zorv-upgrade-") and name != ".zorv-upgrade.lock"]

    def backups(self):
        return [name for name in self.listing() if name.startswith("zorv-backup-")]

    def unchanged(self, label):
        with open(self.dest, "rb") as source:
            check(f"{label}: destination bytes unchanged", source.read() == self.original, True)
        leftovers = [n for n in self.listing() if n.startswith(".zorv-upgrade-") or n.startswith("zorv-backup-")]
        check(f"{label}: no staged or backup file", leftovers, [])


def cli_error(text):
    return f"[ZORVCLI001] [cli] error: {text}\n"


def json_error(text, status):
    return json.dumps({"command": "upgrade", "contract_version": "1.0.0", "exit_code": status,
                       "kind": "runtime_error", "message": text, "status": "error"}, indent=2) + "\n"


def report(dest, status, target, changed=False, available=None, installation="standalone", backup=None):
    return json.dumps({"current_version": "1.8.2", "target_version": target, "status": status, "changed": changed,
                       "platform": "linux-x64", "destination": dest, "installation": installation,
                       "upgrade_available": status in ("upgrade_available", "upgraded") if available is None
                       else available, "backup": backup}, separators=(",", ":")) + "\n"


def group_check(root, host):
    """Runs that only report: one request each, nothing written."""
    inst = Install(root, "report")
    dest = inst.dest
    host.release("1.9.0")
    check("check --json", inst.run(host, "--check", "--json"), (0, report(dest, "upgrade_available", "1.9.0"), ""))
    check("one request with the upgrade's user-agent", host.requests(),
          [["/repos/zorvlang/zorv/releases/latest", "zorv-upgrade/1.8.2"]])
    check("check text", inst.run(host, "--check"),
          (0, f"Zorv 1.8.2 \u2192 1.9.0: upgrade_available ({dest}; standalone)\n", ""))
    host.release("1.8.2")
    check("running version named", inst.run(host, "v1.8.2", "--json"), (0, report(dest, "up_to_date", "1.8.2"), ""))
    host.release("1.7.0")
    check("older latest", inst.run(host, "--json"), (0, report(dest, "newer_local", "1.7.0"), ""))
    check("older latest: only the record", len(host.requests()), 1)
    check("older named", inst.run(host, "1.7.0"), (4, "", cli_error("explicit downgrade requires --allow-downgrade")))
    check("older named, JSON", inst.run(host, "1.7.0", "--json"),
          (4, json_error("explicit downgrade requires --allow-downgrade", 4), ""))
    check("older named, check", inst.run(host, "1.7.0", "--check", "--json"),
          (0, report(dest, "newer_local", "1.7.0"), ""))
    code, out, err = inst.run(host, "--check", ZORV_NET_DESTINATION_POLICY="deny_private")
    check("destination policy holds", (code, "blocked by outbound destination policy" in err), (4, True))
    check("a range is a usage error", inst.run(host, "~1.9")[0], 2)
    check("nothing written", inst.listing(), ["zorv", "zorv-lib"])

    # Started through a link, the report names (and an install replaces) the file.
    link = os.path.join(root, "link", "zorv")
    os.makedirs(os.path.dirname(link))
    os.symlink(dest, link)
    host.release("1.9.0")
    done = subprocess.run([link, "upgrade", "--check", "--json"], capture_output=True, env=host.env())
    check("started through a link", done.stdout.decode(), report(dest, "upgrade_available", "1.9.0"))

    odd = Install(root, "odd\udcff")  # the byte 0xFF in the folder's name
    shown = odd.dest.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    check("path not UTF-8, text", odd.run(host, "--check"),
          (0, f"Zorv 1.8.2 \u2192 1.9.0: upgrade_available ({shown}; standalone)\n", ""))
    check("path not UTF-8, JSON", odd.run(host, "--check", "--json"),
          (6, json_error("path contains invalid UTF-8 characters", 6), ""))

    # Installations another tool owns are reported by --check, never replaced.
    host.release("1.9.0")
    for kind, folder, record, refusal in [
        ("npm", "node_modules/.bin", None,
         "npm-managed runtime: use npm install --global @zorvlang/zorv-runtime@VERSION "
         "(or your original project's package manager)"),
        ("npm", "pkg/bin", ("../package.json", '{"name": "@zorvlang/zorv-runtime"}'),
         "npm-managed runtime: use npm install --global @zorvlang/zorv-runtime@VERSION "
         "(or your original project's package manager)"),
        ("conan", "pkg/bin", ("../conaninfo.txt", ""),
         "conan-installed runtime: no Zorv runtime package is published for conan, so it is not upgraded; "
         "reinstall from the source checkout with conan install --lockfile=conan.lock --build='*', "
         "or install the official release archive"),
        ("development", "target/release", None,
         "development target binary: rebuild the checkout; install an official standalone binary to use upgrade"),
        ("managed", "nix/store/bin", None, "managed installation: upgrade with its original package manager"),
    ]:
        owned = Install(root, f"owned-{kind}-{folder.replace('/', '-')}", folder)
        if record:
            with open(os.path.join(owned.dir, record[0]), "w") as out:
                out.write(record[1])
        check(f"{kind} in {folder}: check", owned.run(host, "--check", "--json"),
              (0, report(owned.dest, "upgrade_available", "1.9.0", installation=kind), ""))
        check(f"{kind} in {folder}: refused", owned.run(host), (4, "", cli_error(refusal)))
        owned.unchanged(kind)

    def record_case(label, expected, version="1.9.0", **release):
        host.release(version, **release)
        code, out, err = inst.run(host, "--check")
        check(f"record {label}", (code, out, err[:len(cli_error(expected)) - 1]), (4, "", cli_error(expected)[:-1]))

    name = ARCHIVE.format("1.9.0")
    url = host.base + "/zorvlang/zorv/releases/download/v1.9.0/" + name
    archive_asset = {"name": name, "browser_download_url": url, "size": 10}
    checksum_asset = {"name": name + ".sha256", "browser_download_url": url + ".sha256", "size": 10}
    record_case("draft", NOT_STABLE, record={"draft": True})
    record_case("prerelease", NOT_STABLE, record={"prerelease": True})
    record_case("unpublished", NOT_STABLE, record={"published_at": None})
    record_case("no v", NOT_STABLE, record={"tag_name": "1.9.0"})
    record_case("no assets", NOT_STABLE, assets=[])
    record_case("pre-release tag", "prerelease and build-metadata versions are unsupported; use an exact stable release",
                record={"tag_name": "v2.0.0-rc.1"})
    record_case("wrong type", "invalid release metadata: ", record={"draft": "no"})
    record_case("no checksum asset", f"release must contain exactly one {name}.sha256 asset", assets=[archive_asset])
    record_case("two archives", f"release must contain exactly one {name} asset",
                assets=[archive_asset, archive_asset, checksum_asset])
    record_case("foreign address", f"invalid official asset URL or size: {name}",
                assets=[dict(archive_asset, browser_download_url=url.replace("zorvlang/zorv", "other/zorv")),
                        checksum_asset])
    record_case("empty asset", f"invalid official asset URL or size: {name}",
                assets=[dict(archive_asset, size=0), checksum_asset])
    record_case("oversized asset", f"invalid official asset URL or size: {name}",
                assets=[dict(archive_asset, size=134217729), checksum_asset])
    host.release("1.9.0", assets=[dict(archive_asset, size=134217728), checksum_asset])
    check("largest asset accepted", inst.run(host, "--check")[0], 0)
    host.release("1.9.1")
    host.serve({"/repos/zorvlang/zorv/releases/tags/v1.9.2": host.route("/repos/zorvlang/zorv/releases/latest")})
    check("tag differs from request", inst.run(host, "1.9.2", "--check"),
          (4, "", cli_error("release tag does not match requested version")))

    latest = "/repos/zorvlang/zorv/releases/latest"
    denied = "GitHub denied the request or rate limit was reached; retry later"
    for label, route, expected in [
        ("429", {"status": 429}, denied),
        ("403", {"status": 403}, denied),
        ("404", {"status": 404},
         "published release or required asset not found; check the version on zorvlang/zorv releases"),
        ("500", {"status": 500}, "GitHub release request failed: "),
        ("plain http redirect", {"status": 302, "redirect": "http://127.0.0.1:9/x"},
         "release request failed (check connectivity/timeouts): "),
        ("redirect loop", {"status": 302, "redirect": host.base + latest},
         "release request failed (check connectivity/timeouts): "),
        ("repeated field", {"body": '{"tag_name": "v1.9.0", "draft": false, "draft": true}'},
         "invalid release metadata: duplicate field `draft`"),
        ("trailing text", {"body": '{"tag_name": "v1.9.0"} x'}, "invalid release metadata: "),
        ("announced too large", {"body": "x", "length": 2097153}, "release response is too large"),
        ("unannounced too large", {"body": " " * 2097153, "length": None}, "input exceeds 2097152 byte limit"),
    ]:
        host.serve({latest: route})
        code, out, err = inst.run(host, "--check")
        check(f"response {label}", (code, out, err[:len(cli_error(expected)) - 1]), (4, "", cli_error(expected)[:-1]))
    check("nothing written after refusals", inst.listing(), ["zorv", "zorv-lib"])


def mode(path):
    return os.stat(path).st_mode & 0o7777


def version_of(path, env):
    return subprocess.run([path, "--version"], capture_output=True, env=env, timeout=30).stdout.decode().strip()


def group_install(root, host):
    """Installing runs: the happy path, a downgrade and every refusal."""
    inst = Install(root, "install")
    dest = inst.dest
    os.chmod(dest, 0o750)
    old_mode = mode(dest)
    name = host.release("1.9.0")
    code, out, err = inst.run(host)
    backups = inst.backups()
    check("upgraded", (code, out), (0, f"Zorv 1.8.2 \u2192 1.9.0: upgraded ({dest}; standalone)\n"))
    check("one backup", len(backups), 1)
    backup = os.path.join(inst.dir, backups[0]) if backups else ""
    check("notices", err, f"Downloading {name}; destination {dest}\nRecovery backup: {backup}\n")
    check("three requests", [path for path, _ in host.requests()],
          ["/repos/zorvlang/zorv/releases/latest", f"/zorvlang/zorv/releases/download/v1.9.0/{name}.sha256",
           f"/zorvlang/zorv/releases/download/v1.9.0/{name}"])
    check("new executable", (version_of(dest, host.env()), mode(dest)), ("zorv 1.9.0", 0o755))
    if backup:
        with open(backup, "rb") as source:
            check("backup keeps the old bytes and mode", (source.read() == inst.original, mode(backup)),
                  (True, old_mode))
    check("left beside it", [n for n in inst.listing() if not n.startswith("zorv-backup-")],
          [".zorv-upgrade.lock", "zorv", "zorv-lib"])

    # Refusals: exit 4, the destination as it was, nothing staged or kept.
    refused = Install(root, "refused")
    mismatch = "archive SHA-256 mismatch; nothing was executed or installed"
    malformed = "malformed SHA-256 checksum or mismatched archive filename"
    unsafe = "unsafe, duplicate, or oversized TAR entry"
    good = tar_gz([("zorv", stand_in("1.9.0"), tarfile.REGTYPE)])
    digest = hashlib.sha256(good).hexdigest()
    url = host.base + "/zorvlang/zorv/releases/download/v1.9.0/" + name
    for label, pieces, expected in [
        ("wrong digest", {"checksum": f"{'0' * 64}  {name}\n".encode()}, mismatch),
        ("other file named", {"checksum": f"{digest}  other.tar.gz\n".encode()}, malformed),
        ("two files listed", {"checksum": f"{digest}  {name}\n{digest}  {name}\n".encode()}, malformed),
        ("63 digits", {"checksum": f"{digest[:63]}  {name}\n".encode()}, malformed),
        ("not UTF-8", {"checksum": b"\xff\xfe"}, "checksum is not UTF-8"),
        ("bin/zorv", {"archive": tar_gz([("bin/zorv", stand_in("1.9.0"), tarfile.REGTYPE)])}, unsafe),
        ("./zorv", {"archive": tar_gz([("./zorv", stand_in("1.9.0"), tarfile.REGTYPE)])}, unsafe),
        ("extended header", {"archive": tar_gz([("zorv", stand_in("1.9.0"), tarfile.REGTYPE)], pax=True)}, unsafe),
        ("two entries", {"archive": tar_gz([("zorv", stand_in("1.9.0"), tarfile.REGTYPE)] * 2)}, unsafe),
        ("symlink", {"archive": tar_gz([("zorv", None, tarfile.SYMTYPE)])}, unsafe),
        ("directory first", {"archive": tar_gz([("zorv", None, tarfile.DIRTYPE)])}, unsafe),
        ("empty file", {"archive": tar_gz([("zorv", b"", tarfile.REGTYPE)])}, "archive has no executable"),
        ("no entries", {"archive": tar_gz([])}, "archive has no executable"),
        ("other version", {"archive": tar_gz([("zorv", stand_in("1.9.1"), tarfile.REGTYPE)])},
         "staged binary version does not match release metadata"),
        ("chatty probe", {"archive": tar_gz([("zorv", b"#!/bin/sh\nhead -c 5000 /dev/zero\n", tarfile.REGTYPE)])},
         "input exceeds 4096 byte limit"),
        ("failing probe", {"archive": tar_gz([("zorv", stand_in("1.9.0", "trap 'exit 1' EXIT\n"),
                                               tarfile.REGTYPE)])},
         "staged binary version does not match release metadata"),
        ("size off by one", {"archive": good, "assets": [
            {"name": name, "browser_download_url": url, "size": len(good) + 1},
            {"name": name + ".sha256", "browser_download_url": url + ".sha256", "size": 100}]},
         "archive download size differs from release metadata"),
    ]:
        host.release("1.9.0", **pieces)
        notice = f"Downloading {name}; destination {refused.dest}\n"
        check(f"refused: {label}", refused.run(host)[0::2], (4, notice + cli_error(expected)))
        refused.unchanged(label)
    # With --json, a failure after the download notice is JSON on stdout alone.
    check("refused, JSON", refused.run(host, "--json"), (4, json_error(expected, 4), notice))
    refused.unchanged("refused, JSON")

    lock = os.path.join(refused.dir, ".zorv-upgrade.lock")
    host.release("1.9.0")
    for label, make in [("link", lambda: os.symlink(os.path.join(refused.dir, "elsewhere"), lock)),
                        ("folder", lambda: os.mkdir(lock))]:
        if os.path.isdir(lock) and not os.path.islink(lock):
            os.rmdir(lock)
        elif os.path.lexists(lock):
            os.remove(lock)
        make()
        check(f"lock path is a {label}", refused.run(host)[0::2], (4, cli_error("unsafe upgrade lock path")))
        refused.unchanged(f"lock path is a {label}")
    check("lock link not followed", os.path.exists(os.path.join(refused.dir, "elsewhere")), False)

    # Changed while the release record drips in: after the fingerprint,
    # before the lock.
    for label, change, expected in [
        ("touched", lambda path: os.utime(path, (1, 1)), "destination changed during upgrade"),
        ("replaced", lambda path: (shutil.copy2(path, path + ".new"), os.replace(path + ".new", path)),
         "destination identity changed during upgrade"),
    ]:
        changed = Install(root, "changed-" + label)
        host.release("1.9.0", record_drip=[32, 0.1])
        upgrade = subprocess.Popen([changed.dest, "upgrade"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=host.env())
        if wait_for(lambda: host.requests(), 20, f"{label}: record requested"):
            change(changed.dest)
        out, err = upgrade.communicate(timeout=60)
        check(f"destination {label}", (upgrade.returncode, err.decode()), (4, cli_error(expected)))
        check(f"destination {label}: nothing staged", changed.backups(), [])

    # An upper-case digest, two spaces and a mode marker are accepted; an
    # older release installs when named and allowed.
    older = Install(root, "older")
    older_name = ARCHIVE.format("1.7.0")
    older_archive = tar_gz([("zorv", stand_in("1.7.0"), tarfile.REGTYPE)])
    host.release("1.7.0", archive=older_archive,
                 checksum=f"  {hashlib.sha256(older_archive).hexdigest().upper()}  *{older_name}\r\n".encode())
    code, out, err = older.run(host, "--allow-downgrade", "1.7.0", "--json")
    backups = older.backups()
    backup = os.path.join(older.dir, backups[0]) if backups else None
    check("downgraded", (code, out), (0, report(older.dest, "downgraded", "1.7.0", True, False, backup=backup)))
    check("downgraded executable", version_of(older.dest, host.env()), "zorv 1.7.0")


def wait_for(predicate, seconds, label):
    """Polls until the predicate holds; false after the bound."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    FAILURES.append(f"{label}: not reached within {seconds} s")
    return False


def group_kill(root, host):
    """SIGKILL in the middle of an install leaves the old executable."""
    inst = Install(root, "kill")
    pid_file = os.path.join(root, "probe.pid")
    sleeper = f"#!/bin/sh\necho $$ > {pid_file}\nexec sleep 30\n".encode()
    host.release("1.9.0", archive=tar_gz([("zorv", sleeper, tarfile.REGTYPE)]))
    upgrade = subprocess.Popen([inst.dest, "upgrade"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=host.env())
    try:
        if wait_for(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file) > 0, 30, "probe started"):
            check("staged file while probing", len(inst.staged()), 1)
            check("second upgrade while the lock is held", inst.run(host)[0::2],
                  (4, cli_error("another upgrade holds the destination lock")))
            with open(pid_file) as source:
                os.kill(int(source.read()), signal.SIGKILL)
    finally:
        upgrade.kill()
        upgrade.wait()
    check("killed during probe: old version", version_of(inst.dest, host.env()), "zorv 1.8.2")
    with open(inst.dest, "rb") as source:
        check("killed during probe: bytes unchanged", source.read() == inst.original, True)
    check("killed during probe: no backup", inst.backups(), [])

    # The upgrade itself killed while it probes: its staged file stays
    # behind until a later upgrade sees that its process is gone.
    os.remove(pid_file)
    upgrade = subprocess.Popen([inst.dest, "upgrade"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=host.env())
    try:
        if wait_for(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file) > 0, 30, "second probe started"):
            upgrade.kill()
            upgrade.wait()
            with open(pid_file) as source:
                os.kill(int(source.read()), signal.SIGKILL)
            check("killed upgrade: staged file left", len(inst.staged()), 1)
    finally:
        upgrade.kill()
        upgrade.wait()

    # Killed while the archive drips in.
    name = ARCHIVE.format("1.9.0")
    host.release("1.9.0", **{"{dl}" + name: {"body_file": host.file(tar_gz([("zorv", stand_in("1.9.0"),
                                                                               tarfile.REGTYPE)])),
                                             "drip": [1, 0.5]}})
    upgrade = subprocess.Popen([inst.dest, "upgrade"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=host.env())
    try:
        wait_for(lambda: any(path.endswith(name) for path, _ in host.requests()), 30, "archive requested")
        time.sleep(0.3)
    finally:
        upgrade.kill()
        upgrade.wait()
    check("killed during download: old version", version_of(inst.dest, host.env()), "zorv 1.8.2")
    check("killed during download: no backup", inst.backups(), [])

    host.release("1.9.0")
    check("a new upgrade takes the lock", inst.run(host)[0], 0)
    check("upgraded after the kills", version_of(inst.dest, host.env()), "zorv 1.9.0")
    check("no staged file left after the kills", inst.staged(), [])


def group_probe_timeout(root, host):
    """A staged program that never ends is killed at the 10 s deadline."""
    inst = Install(root, "slow")
    host.release("1.9.0", archive=tar_gz([("zorv", b"#!/bin/sh\nexec sleep 60\n", tarfile.REGTYPE)]))
    check("probe deadline", inst.run(host)[0::2],
          (4, f"Downloading {ARCHIVE.format('1.9.0')}; destination {inst.dest}\n" +
           cli_error("staged --version failed or timed out: Ok(None)")))
    inst.unchanged("probe deadline")


GROUPS = {"check": group_check, "install": group_install, "kill": group_kill, "probe_timeout": group_probe_timeout}


def main():
    root = tempfile.mkdtemp()
    host = Host(root)
    try:
        GROUPS[GROUP](root, host)
    finally:
        host.stop()
        shutil.rmtree(root, ignore_errors=True)
    for failure in FAILURES:
        print(failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
