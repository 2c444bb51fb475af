#!/usr/bin/env bash
# Where `mcp make` finds the generator package: ZORV_MCP_PATH, with
# --trust-repo a checkout of the package at or above the repository and the
# lock file of the repository's package root, the same places seen from a
# working directory beside the repository, then the installed sources. Each
# row builds a tree and names the package that ran (or the failure).
#   search_order.sh ZORV
set -uo pipefail
zorv=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
source "$here/mcp_fixture.sh"

# not_found SEARCHED [TAIL]: the failure after searching the places
# SEARCHED, the analysed repository {t}/repo left out (TAIL ends that sentence).
not_found() {
  printf "stderr: Error: Cannot run \`zorv mcp make\`: the canonical 'mcp' package was not found. Searched: ZORV_MCP_PATH (not set), %s. Not searched without --trust-repo: the analyzed repository '%s', its folders and the folders above it%s. Install it with the Zorv ecosystem installer, which provides '~/.zorv/sources/mcp', install the 'mcp' Vantry package in your own project, or set ZORV_MCP_PATH to the 'mcp' package root.\nexit 4" "$1" "${3:-{t\}/repo}" "${2:-}"
}
bad_env() { printf "stderr: Error: Cannot run \`zorv mcp make\`: ZORV_MCP_PATH must point at the 'mcp' package root containing 'mcp.zorv', got '%s'\nexit 4" "$1"; }
# Every place holds a package, so a row shows which one wins.
all='mkdir repo; package env env; checkout repo checkout; lock_entry repo vantry_packages/mcp; package repo/vantry_packages/mcp lock; package home/.zorv/sources/mcp home; package install/sources/mcp install'
ran() { printf '%s ["make","{t}/%s"]\nexit 0' "$1" "$2"; }

# 1: the environment variable, and only it once it is set.
row env_first "$all" '{t}' "$(ran env repo)" ZORV_MCP_PATH={t}/env HOME={t}/home -- repo
row env_relative "$all" '{t}' "$(ran env repo)" ZORV_MCP_PATH=env -- repo
row env_trailing_slash "$all" '{t}' "$(ran env repo)" ZORV_MCP_PATH={t}/env/ -- repo
row env_empty "$all" '{t}' "$(ran checkout repo)" ZORV_MCP_PATH= -- repo --trust-repo
row env_without_script "$all; mkdir other" '{t}' "$(bad_env '{t}/other')" ZORV_MCP_PATH={t}/other HOME={t}/home -- repo
row env_script_is_dir "$all; mkdir -p other/mcp.zorv" '{t}' "$(bad_env '{t}/other')" ZORV_MCP_PATH={t}/other -- repo
row env_missing "$all" '{t}' "$(bad_env /nonexistent)" ZORV_MCP_PATH=/nonexistent -- repo
row env_dash_relative 'mkdir repo; package ./-pkg dash' '{t}' "$(ran dash repo)" ZORV_MCP_PATH=-pkg -- repo

# 2: a checkout of the package itself, at the repository or above it.
row checkout_here "$all" '{t}' "$(ran checkout repo)" HOME={t}/home -- repo --trust-repo
row checkout_from_subdir "$all; mkdir -p repo/src/deep" '{t}/repo/src/deep' "$(ran checkout repo/src/deep)" HOME={t}/home -- --trust-repo
row checkout_above 'checkout . above; mkdir sub' '{t}/sub' "$(ran above sub)" -- --trust-repo
row checkout_linked_repo 'checkout real linked; ln -s real alias' '{t}' \
  "$(printf 'linked ["make","{t}/alias"]\nexit 0')" -- alias --trust-repo
row checkout_nearest_first 'checkout . outer; checkout inner inner; mkdir inner/src' '{t}/inner/src' "$(ran inner inner/src)" -- --trust-repo
row checkout_other_name 'checkout repo other other; package home/.zorv/sources/mcp home' '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row checkout_name_not_string 'checkout repo nostring; printf "[package]\nname = 1\n" >repo/vantry.toml; package home/.zorv/sources/mcp home' \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row checkout_name_not_in_package 'checkout repo top; printf "name = \"mcp\"\n" >repo/vantry.toml; package home/.zorv/sources/mcp home' \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row checkout_malformed 'checkout repo broken; printf "[package\nname = \"mcp\"\n" >repo/vantry.toml; package home/.zorv/sources/mcp home' \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row checkout_deep_nest 'checkout repo deep; { printf "x = "; head -c 5000 /dev/zero | tr "\\0" "["; } >repo/vantry.toml; package home/.zorv/sources/mcp home' \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row checkout_manifest_dir 'mkdir -p repo/vantry.toml; package repo nomanifest; package home/.zorv/sources/mcp home' \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row checkout_script_dir 'checkout repo scriptdir; rm repo/mcp.zorv; mkdir repo/mcp.zorv; package home/.zorv/sources/mcp home' \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row checkout_before_lock 'checkout repo checkout; lock_entry repo vantry_packages/mcp; package repo/vantry_packages/mcp lock' \
  '{t}' "$(ran checkout repo)" -- repo --trust-repo

# 3: the lock file of the nearest package root.
locked='mkdir repo; package repo/vantry_packages/mcp lock; package home/.zorv/sources/mcp home'
row lock_used "$locked; lock_entry repo vantry_packages/mcp" '{t}' "$(ran lock repo)" HOME={t}/home -- repo --trust-repo
row lock_from_subdir "$locked; lock_entry repo vantry_packages/mcp; mkdir repo/src" '{t}' "$(ran lock repo/src)" -- repo/src --trust-repo
row lock_other_dir_name 'mkdir repo; package repo/vantry_packages/gen-1 lock; lock_entry repo vantry_packages/gen-1' \
  '{t}' "$(ran lock repo)" -- repo --trust-repo
row lock_after_other_packages "$locked; lock_entry repo vantry_packages/x other; lock_entry repo vantry_packages/mcp" \
  '{t}' "$(ran lock repo)" -- repo --trust-repo
# Each refused path names a folder that does hold a package.
refusable="$locked; package repo dotdot; package repo/vantry_packages dot; package repo/vantry_packages/mcp/sub sub"
refusable+="; package 'repo/vantry_packages/mcp\\sub' backslash; package repo/mcp bare"
n=0
for refused in 'vantry_packages/' 'vantry_packages/.' 'vantry_packages/..' 'vantry_packages/mcp/sub' \
    'vantry_packages/mcp\\sub' 'vantry_packages/../repo/vantry_packages/mcp' 'mcp'; do
  n=$((n + 1))
  row "lock_refused_$n" "$refusable; lock_entry repo '$refused'" \
    '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
done
row lock_refused_absolute "$locked; package abs/vantry_packages/mcp absolute; lock_entry repo \"\$PWD/abs/vantry_packages/mcp\"" \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row lock_first_entry_decides "$locked; lock_entry repo vantry_packages/missing; lock_entry repo vantry_packages/mcp" \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row lock_install_path_not_string "$locked; printf '[[package]]\nname = \"mcp\"\ninstall_path = 3\n\n' >repo/vantry.lock; lock_entry repo vantry_packages/mcp" \
  '{t}' "$(ran lock repo)" HOME={t}/home -- repo --trust-repo
row lock_without_script "$locked; lock_entry repo vantry_packages/mcp; rm repo/vantry_packages/mcp/mcp.zorv" \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row lock_link_escapes 'mkdir -p repo/vantry_packages; package outside lock; ln -s ../../outside repo/vantry_packages/mcp; lock_entry repo vantry_packages/mcp; package home/.zorv/sources/mcp home' \
  '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row lock_link_inside 'mkdir -p repo/vantry_packages; package repo/vantry_packages/real lock; ln -s real repo/vantry_packages/mcp; lock_entry repo vantry_packages/mcp' \
  '{t}' "$(ran lock repo)" -- repo --trust-repo
row lock_packages_link_escapes 'package outside/mcp lock; mkdir repo; ln -s ../outside repo/vantry_packages; lock_entry repo vantry_packages/mcp' \
  '{t}' "$(ran lock repo)" -- repo --trust-repo
row lock_malformed "$locked; printf '[[package]\n' >repo/vantry.lock" '{t}' "$(ran home repo)" HOME={t}/home -- repo --trust-repo
row lock_nearest_root_has_none "$locked; lock_entry . repo/vantry_packages/mcp; mkdir repo/sub; printf '[package]\nname = \"sub\"\n' >repo/sub/vantry.toml" \
  '{t}' "$(ran home repo/sub)" HOME={t}/home -- repo/sub --trust-repo
row lock_of_manifest_root "$locked; lock_entry repo vantry_packages/mcp; printf '[package]\nname = \"app\"\n' >repo/vantry.toml" \
  '{t}' "$(ran lock repo)" HOME={t}/home -- repo --trust-repo

# The repository is untrusted input: without --trust-repo nothing in it,
# nor a folder holding it, supplies the generator, also under --dry-run.
home_only="the installed sources '{t}/home/.zorv/sources/mcp'"
row untrusted_checkout 'checkout repo evil; package home/.zorv/sources/mcp home' '{t}' "$(ran home repo)" HOME={t}/home -- repo
row untrusted_checkout_dry_run 'checkout repo evil' '{t}/repo' \
  "$(not_found "$home_only" ", where '{t}/repo' holds a generator")" HOME={t}/home -- --dry-run
row untrusted_checkout_above 'checkout repo evil; mkdir repo/src' '{t}/repo/src' \
  "$(not_found "$home_only" ", where '{t}/repo' holds a generator" '{t}/repo/src')" HOME={t}/home
row untrusted_checkout_above_named 'checkout repo evil; mkdir repo/src; package home/.zorv/sources/mcp home' '{t}' \
  "$(ran home repo/src)" HOME={t}/home -- repo/src
row untrusted_lock 'mkdir repo; package repo/vantry_packages/mcp evil; lock_entry repo vantry_packages/mcp' '{t}' \
  "$(not_found "$home_only" ", where '{t}/repo/vantry_packages/mcp' holds a generator")" HOME={t}/home -- repo
row untrusted_inside_project 'checkout . outer; mkdir repo' '{t}' \
  "$(not_found "$home_only" ", where '{t}' holds a generator")" HOME={t}/home -- repo
# A working directory beside the repository is the user's own project.
row beside_checkout 'checkout repo evil; checkout tools tools' '{t}/tools' "$(ran tools tools/../repo)" -- ../repo
row beside_lock 'checkout repo evil; mkdir tools; package tools/vantry_packages/mcp tools; lock_entry tools vantry_packages/mcp' \
  '{t}/tools' "$(ran tools tools/../repo)" -- ../repo
row beside_searched 'checkout repo evil; mkdir tools; touch tools/vantry.toml' '{t}/tools' \
  "$(not_found "the working directory '{t}/tools' and the folders above it, the lock file '{t}/tools/vantry.lock', $home_only" ", where '{t}/repo' holds a generator")" \
  HOME={t}/home -- ../repo
row beside_trusted_repo_first 'checkout repo evil; checkout tools tools' '{t}/tools' "$(ran evil tools/../repo)" -- ../repo --trust-repo

# 4: the installed sources: ZORV_INSTALL_ROOT, else HOME/.zorv.
row installed_home 'mkdir repo; package home/.zorv/sources/mcp home' '{t}' "$(ran home repo)" HOME={t}/home -- repo
row installed_root_first 'mkdir repo; package home/.zorv/sources/mcp home; package install/sources/mcp install' \
  '{t}' "$(ran install repo)" HOME={t}/home ZORV_INSTALL_ROOT={t}/install -- repo
row installed_root_only 'mkdir repo; package home/.zorv/sources/mcp home; mkdir install' \
  '{t}' "$(not_found "the installed sources '{t}/install/sources/mcp'")" HOME={t}/home ZORV_INSTALL_ROOT={t}/install -- repo
row installed_root_empty 'mkdir repo; package sources/mcp relative; package home/.zorv/sources/mcp home' \
  '{t}' "$(ran relative repo)" HOME={t}/home ZORV_INSTALL_ROOT= -- repo
row installed_script_dir 'mkdir -p repo home/.zorv/sources/mcp/mcp.zorv' '{t}' \
  "$(not_found "the installed sources '{t}/home/.zorv/sources/mcp'")" HOME={t}/home -- repo
row nothing 'mkdir repo' '{t}' "$(not_found 'the installed sources (neither ZORV_INSTALL_ROOT nor HOME set)')" -- repo
exit $failed
