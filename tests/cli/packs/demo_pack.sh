# Sourced by the .setup files: the pack .zorv/packs/demo (id acme-demo,
# namespace acme) in the case's working directory. hello prints hello and
# exits with $CODE; lint is a script run by zorv and gets its arguments;
# the profile lint prints a report with one failing check.
mkdir -p .zorv/packs/demo
cat >.zorv/packs/demo/zorv-pack.yaml <<'YAML'
id: acme-demo
namespace: acme
name: Acme demo
version: 1.0
commands:
  - name: hello
    summary: Say hello
    entry: hello.sh
  - name: lint
    summary: Lint the project
    entry: lint.zorv
contributes:
  doctor_profiles:
    - name: lint
      entry: profile.sh
YAML
printf '#!/bin/sh\necho hello\nexit ${CODE:-0}\n' >.zorv/packs/demo/hello.sh
printf 'print("lint args: " + join(args(), " "))\n' >.zorv/packs/demo/lint.zorv
cat >.zorv/packs/demo/profile.sh <<'SH'
#!/bin/sh
cat <<JSON
{"pack": "acme-demo", "namespace": "doctor", "command": "lint", "status": "fail",
 "summary": {"pass": 0, "warn": 0, "fail": 1, "skip": 0, "info": 0},
 "checks": [{"id": "lint.args", "label": "Lint arguments", "status": "fail", "severity": "high", "observed": "$*"}]}
JSON
SH
chmod +x .zorv/packs/demo/hello.sh .zorv/packs/demo/profile.sh
