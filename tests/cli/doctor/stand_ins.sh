# Sourced by the .setup files: shell-script stand-ins for the doctor's tools
# in ./fake (the cases put it alone on PATH). Each prints what $1 asks for;
# git answers its four calls, its branch line showing the configuration it
# was handed, and lists seven changed paths.
mkdir -p fake
tool() {
  printf '#!/bin/sh\n%s\n' "$2" >"fake/$1"
  chmod +x "fake/$1"
}
tool git 'case "$1" in
  --version) echo "git version 2.43.0" ;;
  rev-parse) echo true ;;
  branch) echo "cfg-$GIT_CONFIG_COUNT-$GIT_CONFIG_KEY_0-$GIT_CONFIG_VALUE_0" ;;
  status) printf " M a\n M b\n?? c\n?? d\nA  e\nD  f\n M g\n" ;;
esac'
tool node 'echo v20.11.1'
tool npm 'echo 10.2.4'
tool php 'echo "PHP 8.3.2 (cli)"; echo "Copyright (c) The PHP Group"; echo "Deprecated: something old" >&2'
tool composer 'echo "Composer version 1.10.27 2023-09-29"; exit 1'
tool wp 'echo "PHP Warning: Module already loaded"; echo "WP-CLI 2.9.0"'
