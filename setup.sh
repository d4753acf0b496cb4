#!/usr/bin/env bash
# Sets everything up on a fresh machine: Debian packages, configure, build, and
# the installed product folder ./product; then runs projmk's main job on the
# embedded SQLite database.  With a display the project form opens; without
# one a scripted run creates the demo project DEMO1 and shows its transcript
# and the rows of its control tables.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/install-packages
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build --prefix "$PWD/product" >/dev/null
echo "product installed in $PWD/product"

launcher="$PWD/product/binnt/tlx"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$launcher" projmk
fi

# No display: the demo, on a data folder of its own made afresh.
demo="$PWD/product/demo"
rm -rf "$demo/data"
echo "== scripted run of projmk ($demo/demo.script)"
TLX_DATA="$demo/data" TLX_FORMS_SCRIPT="$demo/demo.script" QT_QPA_PLATFORM=offscreen \
  "$launcher" projmk 2>&1 | grep -v -e "This plugin does not support" -e "XDG_RUNTIME_DIR"
database="$demo/data/database/tl_demo1.db"
for table in tltable_101 site_project mscatalog task_rdb task_schema; do
  echo "== $table"
  sqlite3 -header -column "$database" "select * from $table"
done
