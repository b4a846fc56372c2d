#!/usr/bin/env bash
# Makes the pictures of README.md and docs/guide.md in docs/images/: the main window after a run
# on the example series (under a virtual display with openbox as window manager) and two of the
# charts that gorva-batch --charts draws, scaled down and reduced to few colours to stay small.
# Needs xvfb, openbox, xdotool and imagemagick.
#   usage: scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
out="$root/docs/images"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cp "$root"/examples/*.txt "$work/"

# The charts of the default run with a forecast.
(cd "$work" && "$build/cli/gorva-batch" --seed 1000 --forecast 12 --charts "$work" > /dev/null)
for chart in series coefficients; do
  convert "$work/$chart.png" -resize 960x600 -colors 64 -strip "PNG8:$out/chart-$chart.png"
done

# The window after pressing OK (Return) on the first-run settings.
cat > "$work/shoot.sh" <<'SHOT'
set -euo pipefail
openbox >/dev/null 2>&1 &
sleep 2
"$GORVA" >/dev/null 2>&1 &
for _ in $(seq 50); do
  id=$(xdotool search --onlyvisible --name '^ *GORVA$' 2>/dev/null | head -n 1 || true)
  [ -n "$id" ] && break
  sleep 0.2
done
[ -n "$id" ] || { echo "screenshots: the window did not appear" >&2; exit 1; }
xdotool windowactivate --sync "$id" key Return
sleep 8
import -window "$id" "$SHOT"
xdotool key --window "$id" Escape || true
SHOT
(cd "$work" && GORVA="$build/ui/gorva" SHOT="$work/window.png" \
  xvfb-run -a -s "-screen 0 1280x900x24" bash "$work/shoot.sh")
convert "$work/window.png" -colors 128 -strip "PNG8:$out/window.png"
ls -l "$out"
