#!/usr/bin/env bash
# Remakes docs/screenshot.png and docs/preview.png: the real window on a private X server right after a Mode 1
# run, and its preview before that run, driven by real keyboard and mouse input (the acceptance test of the test
# suite, which also checks the rewritten files).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" --test
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target darvio-replace -j"$(nproc)"
mkdir -p "$root/docs"
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$root/tests/app/acceptance_mode1_test.py" "$root/build/darvio-replace" \
  --screenshot "$root/docs/screenshot.png" --preview-screenshot "$root/docs/preview.png"
echo "Written: $root/docs/screenshot.png $root/docs/preview.png"
