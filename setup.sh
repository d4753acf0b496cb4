#!/usr/bin/env bash
# Sets everything up on a fresh machine: Debian packages, configure, build, and
# the installed product folder ./product.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/install-packages
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build --prefix "$PWD/product" >/dev/null
echo "product installed in $PWD/product"
