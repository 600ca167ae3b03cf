#!/usr/bin/env bash
# run-sample.sh <build dir> <sample database>: a real headless rescue of the sample,
# first a preview (report only), then a full export, each into a fresh folder.
set -euo pipefail

build=${1:?usage: run-sample.sh <build dir> <sample database>}
sample=${2:?usage: run-sample.sh <build dir> <sample database>}
program="$build/app/morvelan-gui"

[[ -x "$program" ]] || { echo "run-sample: $program is not built" >&2; exit 1; }
[[ -f "$sample" ]] || { echo "run-sample: $sample does not exist" >&2; exit 1; }

mkdir -p "$build/run"
out=$(mktemp -d "$build/run/$(date +%Y%m%d-%H%M%S)-XXXX")

status=0
"$program" --rescue-run --input "$sample" --report "$out/preview/recovery-report.json" \
  --export-dir "$out/preview/exports" --preview-rows 5 || status=$?
echo "Preview (exit $status): $out/preview/recovery-report.json"
[[ $status -eq 0 ]] || exit "$status"

"$program" --rescue-run --input "$sample" --report "$out/export/recovery-report.json" \
  --export-dir "$out/export/files" || status=$?
echo "Export (exit $status): $out/export/recovery-report.json"
echo "Exported files in $out/export/files:"
ls -l "$out/export/files"
exit "$status"
