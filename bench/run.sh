#!/usr/bin/env bash
# Installs what is missing, builds a release build of darvio-bench and runs it; arguments go to darvio-bench
# (--reps N, --corpora abcde, --with-sync, --smoke).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target darvio-bench -j"$(nproc)"
exec "$root/build/bench/darvio-bench" "$@"
