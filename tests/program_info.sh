#!/usr/bin/env bash
# --help and --version of both programs (gorva's without any display), and the files a desktop
# reads: the menu entry, the AppStream metainfo and the manual pages, each checked by its
# validator when that is installed.
# Usage: program_info.sh VERSION APPSTREAM_ID BUILD_DIR GORVA_BATCH [GORVA]
set -uo pipefail
version=$1 appstream_id=$2 build=$3 batch=$4 gorva=${5:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect NAME CODE OUT ERR COMMAND...: runs COMMAND and compares its exit code, standard output
# and standard error (without the last newline; "*" takes any) with CODE, OUT and ERR.
expect() {
  local name=$1 code=$2 out=$3 err=$4; shift 4
  "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  [ "$got" -eq "$code" ] || fail "$name: exit code $got, expected $code"
  if [ "$out" != "*" ] && [ "$(cat "$tmp/out")" != "$out" ]; then
    fail "$name: standard output was '$(head -c 300 "$tmp/out")'"
  fi
  if [ "$err" != "*" ] && [ "$(cat "$tmp/err")" != "$err" ]; then
    fail "$name: standard error was '$(head -c 300 "$tmp/err")'"
  fi
}

expect "gorva-batch --version" 0 "gorva-batch $version" "" "$batch" --version
# Beside other options --version still only prints: no run, no result file.
mkdir "$tmp/work"
expect "gorva-batch --seed 1 --version" 0 "gorva-batch $version" "" \
  "$batch" --workdir "$tmp/work" --seed 1 --set n_observations=100 --version
[ -z "$(ls -A "$tmp/work")" ] || fail "gorva-batch --version wrote files: $(ls -A "$tmp/work")"
expect "gorva-batch --version to a full disk" 4 "" \
  "gorva-batch: standard output could not be written: No space left on device" \
  sh -c '"$0" --version >/dev/full' "$batch"
expect "gorva-batch --help" 0 "*" "" "$batch" --help
grep -q -- '--version         print the version' "$tmp/out" || fail "gorva-batch --help does not list --version"

if [ -n "$gorva" ]; then
  # On the xcb platform without DISPLAY, creating the application would abort: both answers
  # must come before it.
  headless=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb)
  expect "gorva --version" 0 "gorva $version" "" "${headless[@]}" "$gorva" --version
  expect "gorva -platform xcb --version" 0 "gorva $version" "" "${headless[@]}" "$gorva" -platform xcb --version
  for option in --help -h; do
    expect "gorva $option" 0 "*" "" "${headless[@]}" "$gorva" "$option"
    head -n 1 "$tmp/out" | grep -q '^Usage: gorva \[--help\] \[--version\]' || fail "gorva $option: no usage line"
  done
  expect "gorva --version to a full disk" 1 "" \
    "gorva: standard output could not be written: No space left on device" \
    sh -c '"$0" --version >/dev/full' "$gorva"
fi

if command -v desktop-file-validate >/dev/null; then
  # Hints (such as two main categories) count as failures too.
  report=$(desktop-file-validate "$source_dir/ui/gorva.desktop" 2>&1)
  [ $? -eq 0 ] && [ -z "$report" ] || fail "desktop-file-validate: $report"
else
  echo "desktop-file-validate not installed: the desktop file is not checked"
fi

metainfo=$source_dir/packaging/$appstream_id.metainfo.xml
grep -q "<id>$appstream_id</id>" "$metainfo" || fail "the metainfo's id is not $appstream_id"
grep -q '<launchable type="desktop-id">gorva.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch gorva.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$metainfo" >"$tmp/out" 2>&1 ||
    fail "appstreamcli validate: $(cat "$tmp/out")"
else
  echo "appstreamcli not installed: the metainfo is not checked"
fi

# The manual pages as lintian renders them: any groff warning fails.
if command -v man >/dev/null; then
  for page in gorva gorva-batch; do
    file=$build/man/$page.1
    head -n 1 "$file" | grep -q "\"gorva $version\"" || fail "$page.1: not version $version"
    report=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
    [ -z "$report" ] || fail "$page.1: $report"
  done
else
  echo "man not installed: the manual pages are not checked"
fi

[ $failures -eq 0 ] && echo "program info and desktop files: ok"
[ $failures -eq 0 ]
