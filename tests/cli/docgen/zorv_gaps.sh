#!/usr/bin/env bash
# Documentation tasks: one per non-private symbol with gaps, ordered by
# path components then line, with two lines of context either side, the
# first six call sites of the short name over the sources in key order, and
# the prompt naming the missing sections. No task at all gives "[]".
set -uo pipefail
zorv=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
make_scratch
cd "$scratch" || exit 1
mkdir -p gp/a quiet
cat >gp/g.zorv <<'ZORV'
/// Fetches with an example.
/// ```zorv
/// fetch("x")
/// ```
pub func fetch(url) {
    return load(url)
}
func helper() {
}
pub func load(path) {
    return helper(path)
}
/// Modes.
pub enum Mode {
    Fast,
}
pub struct File {
    pub func close() {
    }
}
pub struct Socket {
    pub func close() {
    }
}
ZORV
printf 'pub func dash() {\n    load(1)\n    reload(2)\n    x.load(3)\n}\n' >gp/a-c.zorv
printf 'pub func slash() {\n    obj.load(4)\n    load(5)\n    f.close()\n}\n' >gp/a/b.zorv
printf 'func quiet() {\n}\n' >quiet/q.zorv

"$zorv" docgen gp --out-dir O --no-builtins >/dev/null 2>err || fail "gp: status $?: $(cat err)"
python3 - O/docgen-gaps.json >tasks <<'PY'
import json, sys
tail = (" Use only the provided source context. Do not invent behavior. Mark uncertainty."
        " Keep docs concise. Prefer examples only when the source supports them.")
for t in json.load(open(sys.argv[1])):
    prompt = t["suggested_ai_prompt"]
    assert prompt.endswith(tail), prompt
    print(t["id"], t["symbol_kind"], t["source_path"], ",".join(t["missing_sections"]))
    print("  prompt:", prompt[: -len(tail)])
    print("  context:", " | ".join(t["bounded_source_context"]))
    for site in t["known_call_sites"]:
        print("  call:", site)
PY
cat >tasks.want <<'WANT'
gap:zorv:slash:1 Function a/b.zorv MissingDocs,MissingSummary,MissingExamples
  prompt: Document this function 'slash' with missing sections: docs, summary, examples.
  context: 1: pub func slash() { | 2:     obj.load(4) | 3:     load(5)
  call: a/b.zorv:1: pub func slash() {
gap:zorv:dash:1 Function a-c.zorv MissingDocs,MissingSummary,MissingExamples
  prompt: Document this function 'dash' with missing sections: docs, summary, examples.
  context: 1: pub func dash() { | 2:     load(1) | 3:     reload(2)
  call: a-c.zorv:1: pub func dash() {
gap:zorv:load:10 Function g.zorv MissingDocs,MissingSummary,MissingExamples
  prompt: Document this function 'load' with missing sections: docs, summary, examples.
  context: 8: func helper() { | 9: } | 10: pub func load(path) { | 11:     return helper(path) | 12: }
  call: a-c.zorv:2: load(1)
  call: a-c.zorv:3: reload(2)
  call: a-c.zorv:4: x.load(3)
  call: a/b.zorv:2: obj.load(4)
  call: a/b.zorv:3: load(5)
  call: g.zorv:6: return load(url)
gap:zorv:Mode:14 Enum g.zorv MissingExamples
  prompt: Document this enum 'Mode' with missing sections: examples.
  context: 12: } | 13: /// Modes. | 14: pub enum Mode { | 15:     Fast, | 16: }
gap:zorv:Mode::Fast:15 EnumVariant g.zorv MissingDocs,MissingSummary,MissingExamples
  prompt: Document this enum variant 'Mode::Fast' with missing sections: docs, summary, examples.
  context: 13: /// Modes. | 14: pub enum Mode { | 15:     Fast, | 16: } | 17: pub struct File {
gap:zorv:File:17 Struct g.zorv MissingDocs,MissingSummary,MissingExamples
  prompt: Document this struct 'File' with missing sections: docs, summary, examples.
  context: 15:     Fast, | 16: } | 17: pub struct File { | 18:     pub func close() { | 19:     }
gap:zorv:File::close:18 Method g.zorv MissingDocs,MissingSummary,MissingExamples
  prompt: Document this method 'File::close' with missing sections: docs, summary, examples.
  context: 16: } | 17: pub struct File { | 18:     pub func close() { | 19:     } | 20: }
  call: a/b.zorv:4: f.close()
  call: g.zorv:18: pub func close() {
  call: g.zorv:22: pub func close() {
gap:zorv:Socket:21 Struct g.zorv MissingDocs,MissingSummary,MissingExamples
  prompt: Document this struct 'Socket' with missing sections: docs, summary, examples.
  context: 19:     } | 20: } | 21: pub struct Socket { | 22:     pub func close() { | 23:     }
gap:zorv:Socket::close:22 Method g.zorv MissingDocs,MissingSummary,MissingExamples
  prompt: Document this method 'Socket::close' with missing sections: docs, summary, examples.
  context: 20: } | 21: pub struct Socket { | 22:     pub func close() { | 23:     } | 24: }
  call: a/b.zorv:4: f.close()
  call: g.zorv:18: pub func close() {
  call: g.zorv:22: pub func close() {
WANT
diff -u tasks.want tasks >&2 || fail "gp: tasks differ"

"$zorv" docgen quiet --out-dir Q --no-builtins >/dev/null 2>err || fail "quiet: status $?: $(cat err)"
[[ $(cat Q/docgen-gaps.json) == '[]' && $(wc -c <Q/docgen-gaps.json) == 2 ]] || fail "quiet: $(cat Q/docgen-gaps.json)"

finish
