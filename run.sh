#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Darvio.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target darvio-replace -j"$(nproc)"
exec "$root/build/darvio-replace"
