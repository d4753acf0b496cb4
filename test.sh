#!/usr/bin/env bash
# Builds and runs every test: the normal build (unit, integration, PostgreSQL and
# end-to-end tests), the sanitizer build of the unit tests, and the fuzz targets
# for a bounded time, after the packages of .ci/packages (installed when
# missing) and the check that the builds took nothing from the system that
# the list does not bring.  Build folders: build/, build-asan/, build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/install-packages
jobs=$(nproc)
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

echo "== normal build and all tests"
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
cmake --build build -j "$jobs" --target benchmarks
.ci/check-packages build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900

echo "== sanitizer build, unit tests"
cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DTLX_SANITIZE=ON -DTLX_WITH_QT=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit --timeout 900

echo "== fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build-fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTLX_FUZZ=ON -DTLX_WITH_QT=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
.ci/check-packages build-fuzz
ctest --test-dir build-fuzz --output-on-failure -L fuzz --timeout 900
echo "== all tests passed"
