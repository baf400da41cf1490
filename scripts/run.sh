#!/usr/bin/env bash
# Builds Scrivlet and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target scrivlet -j"$(nproc)"
exec build/scrivlet "$@"
