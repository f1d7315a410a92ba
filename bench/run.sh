#!/usr/bin/env bash
# Installs what is missing, builds a release build of darvio-bench and runs it; arguments go to darvio-bench
# (--reps N, --corpora abcdefgh, --with-sync, --smoke). Corpus g is one file of 3 GiB, made once in
# build/bench/data (or where DARVIO_BENCH_DATA says); its cases need about 7 GiB more free where the temporary
# folder is, and it is skipped where there is less.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target darvio-bench -j"$(nproc)"
exec "$root/build/bench/darvio-bench" "$@"
