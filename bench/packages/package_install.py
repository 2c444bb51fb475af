# The same package-install: read zorv.toml with tomllib, check the package
# fields, write zorv.lock whole (temporary file, fsync, rename) and list the
# dependencies.
import os
import sys
import tomllib

with open("zorv.toml", "rb") as f:
    manifest = tomllib.load(f)
package = manifest["package"]
name, version = package["name"], package["version"]
if not name.strip() or not version.strip():
    sys.exit("Invalid zorv.toml")
dependencies = dict(sorted(manifest.get("dependencies", {}).items()))


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


lines = ["schema_version = 1", "", "[package]", "name = " + quote(name), "version = " + quote(version), "",
         "[dependencies]"]
lines += [key + " = " + quote(value) for key, value in dependencies.items()]
temporary = ".zorv.lock.tmp"
with open(temporary, "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")
    f.flush()
    os.fsync(f.fileno())
os.rename(temporary, "zorv.lock")
out = ["lockfile written\tzorv.lock"]
out += ["install\t%s\t%s" % item for item in dependencies.items()]
sys.stdout.write("\n".join(out) + "\n")
