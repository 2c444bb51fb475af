# The yardstick: the nine children `zorv doctor` starts in the benchmark's
# folder, run one after another with their output captured.
import subprocess

CALLS = [
    ["git", "--version"],
    ["git", "rev-parse", "--is-inside-work-tree"],
    ["git", "branch", "--show-current"],
    ["git", "status", "--porcelain"],
    ["node", "--version"],
    ["npm", "--version"],
    ["php", "--version"],
    ["composer", "--version"],
    ["wp", "--info"],
]

for call in CALLS:
    subprocess.run(call, capture_output=True, timeout=5)
