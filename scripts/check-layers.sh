#!/usr/bin/env bash
# Fails when a source file includes a project header of a higher layer, or of a sibling layer it
# must not know. Layers from the bottom: numeric, base, ga|model, report, run, analysis, ui|cli|bench|python, fuzz
# (the fuzz targets drive the core and the command-line parser). gorva-batch draws its charts with
# the charts library of ui/ (ui/chart_export.hpp), not with the dialogs.
# Tests may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

# For each layer, the folders its files may include.
declare -A allowed=(
  [numeric]="numeric"
  [base]="numeric base"
  [ga]="numeric base ga"
  [model]="numeric base model"
  [report]="numeric base ga model report"
  [run]="numeric base ga model report run"
  [analysis]="numeric base ga model report run analysis"
  [ui]="numeric base ga model report run analysis ui"
  [python]="numeric base ga model report run analysis python"
  [cli]="numeric base ga model report run analysis cli ui"
  [bench]="numeric base ga model report run analysis bench"
  [fuzz]="numeric base ga model report run analysis cli fuzz"
)
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r -d '' file; do
    while IFS= read -r line; do
      target=${line#*\"}; target=${target%%/*}
      case " ${allowed[$layer]} " in
        *" $target "*) ;;
        *) echo "$file includes $line: layer '$layer' may not include '$target'"; status=1 ;;
      esac
    done < <(grep -E '^\s*#\s*include\s+"[a-z_]+/' "$file" || true)
  done < <(find "$layer" \( -name '*.hpp' -o -name '*.cpp' \) -print0)
done
[ $status -eq 0 ] && echo "layer includes: ok"
exit $status
