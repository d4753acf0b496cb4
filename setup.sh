#!/usr/bin/env bash
# Sets everything up on a fresh machine: Debian packages, configure, build, and
# the installed product folder ./product; then runs projmk's main job on the
# embedded SQLite database.  With a display the project form opens; without
# one a scripted run creates and equips the demo project DEMO1 and shows its
# transcript, the rows of its control tables and the tables of its P&ID task.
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

# No display: the demo, on a data folder of its own made afresh: project
# DEMO1 created and equipped (base task seeded from DIN_English into the data
# folder, the P&ID task's schema, tables and initial contents).
demo="$PWD/product/demo"
rm -rf "$demo/data"
mkdir -p "$demo/data/tmp"
script="$demo/data/demo.script"
sed "s|@DEMO_RDB@|$demo/data/rdb|g" "$demo/demo.script" >"$script"
echo "== scripted run of projmk ($script)"
TLX_DATA="$demo/data" TMP="$demo/data/tmp" TLX_FORMS_SCRIPT="$script" QT_QPA_PLATFORM=offscreen \
  "$launcher" projmk 2>&1 | grep -v -e "This plugin does not support" -e "XDG_RUNTIME_DIR"
database="$demo/data/database/tl_demo1.db"
for table in tltable_101 site_project mscatalog task_rdb task_schema; do
  echo "== $table"
  sqlite3 -header -column "$database" "select * from $table"
done
pid="$demo/data/database/demo1_pid.db"
echo "== tables of the P&ID task (schema demo1_pid) and their rows"
for table in $(sqlite3 "$pid" "select name from sqlite_master where type = 'table' and name not like 'qdl5%' order by name"); do
  printf '%-14s %5s rows\n' "$table" "$(sqlite3 "$pid" "select count(*) from $table")"
done
echo "== the load's log ($demo/data/tmp/loadschema.log)"
cat "$demo/data/tmp/loadschema.log"
