#!/usr/bin/env python3
"""Checks an evidence root the way a reader of it would, then prints one
line per stage and every file under it, so the case's .stdout pins both.

   check_evidence.py OUT [REPLACE=WITH ...]
"""
import hashlib
import json
import os
import sys

out = sys.argv[1]
replacements = [arg.split("=", 1) for arg in sys.argv[2:]]


def shown(text):
    for old, new in replacements:
        text = text.replace(old, new)
    return text


def fail(message):
    print("FAIL:", message)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


files = []
for dirpath, dirnames, filenames in os.walk(out):
    for name in filenames:
        path = os.path.join(dirpath, name)
        if os.path.isfile(path):
            files.append(os.path.relpath(path, out))
files.sort()

for rel in files:
    if rel.endswith(".json"):
        with open(os.path.join(out, rel), "rb") as f:
            data = f.read()
        if data.endswith(b"\n"):
            fail(rel + " ends in a newline")
        json.loads(data)

with open(os.path.join(out, "golden-path.json")) as f:
    report = json.load(f, object_pairs_hook=lambda pairs: pairs)
keys = [key for key, _ in report]
if keys[0] != "schema" or keys[-1] != "ok":
    fail("report keys " + ",".join(keys))
report = dict(report)
if report["schema"] != "zorv-ecosystem-golden-path/v1":
    fail("schema " + report["schema"])
if report["artifact_manifest_sha256"] != sha256(os.path.join(out, "artifacts.json")):
    fail("artifact_manifest_sha256 is not the manifest's digest")

with open(os.path.join(out, "artifacts.json")) as f:
    manifest = json.load(f)
listed = [entry["path"] for entry in manifest["artifacts"]]
if listed != sorted(listed, key=lambda p: p.encode()):
    fail("manifest not sorted")
expected = [rel for rel in files if os.path.basename(rel) != "artifacts.json" and rel != "golden-path.json"]
if sorted(listed) != sorted(expected):
    fail("manifest lists " + ",".join(listed))
for entry in manifest["artifacts"]:
    path = os.path.join(out, entry["path"])
    if entry["sha256"] != sha256(path) or entry["bytes"] != os.path.getsize(path):
        fail("manifest entry " + entry["path"])

with open(os.path.join(out, "stages", "runtime", "result.json")) as f:
    executable = json.load(f)["executable"]
commands = []
for stage in report["stages"]:
    stage = dict(stage)
    print(stage["id"], stage["status"], stage["exit_code"], stage["timed_out"], stage["reason"],
          len(stage["artifacts"]), sep=" | ")
    if stage["command"] is not None:
        commands.append(shown(stage["command"].replace(executable, "ZORV")))
    if stage["id"] in ("runtime", "pennick-reference", "evidence-handoff"):
        continue
    with open(os.path.join(out, "stages", stage["id"], "result.json")) as f:
        if dict(json.load(f)) != stage:
            fail("result.json of " + stage["id"] + " differs from the report")
print("failed", report["failed_stages"], "blocked", report["blocked_stages"], "ok", report["ok"])
for command in commands:
    print(command)
for rel in files:
    print(rel)
