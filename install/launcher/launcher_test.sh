#!/bin/sh
# launcher_test.sh TLX: the launcher's product folder (also through a link)
# and its data folder for a user who may or may not write the product folder.
# The launcher is copied into a product folder of stubs that print what they
# were given; a user who cannot write it is this user with the folder made
# read-only, or, for root, the unprivileged uid 65534.
set -eu
tlx=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
product=$work/product
home=$work/home
mkdir -p "$product/binnt" "$home" "$work/links"
cp "$tlx" "$product/binnt/tlx"
cat >"$product/binnt/projmk" <<'STUB'
#!/bin/sh
echo "product $PRO_DD_TLXNUC"
echo "registry $PROJ_FILE"
echo "database $QDL_DATABASE"
echo "folder $(pwd)"
STUB
chmod 755 "$product/binnt/tlx" "$product/binnt/projmk" "$product" "$product/binnt"
ln -s "$product/binnt/tlx" "$work/links/tlx"

failures=0
# check NAME WHO EXPECTED_STATUS EXPECTED_OUTPUT ENV...: runs tlx as WHO (writer:
# may write the product folder; reader: may not) with exactly ENV.
check() {
  name=$1 who=$2 status=$3 expected=$4
  shift 4
  launcher=$product/binnt/tlx
  case "$name" in *link*) launcher=$work/links/tlx ;; esac
  if [ "$who" = reader ] && [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$home"
    set -- setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin "$@" "$launcher"
  else
    if [ "$who" = reader ]; then chmod 555 "$product"; fi
    set -- env -i PATH=/usr/bin:/bin "$@" "$launcher"
  fi
  got_status=0
  got=$("$@" 2>"$work/err") || got_status=$?
  chmod 755 "$product"
  rm -rf "$product/data"
  if [ "$got_status" != "$status" ] || [ "$got" != "$expected" ]; then
    echo "FAIL $name: status $got_status (want $status)"
    echo "  got:  $got" | sed 's/^/  /'
    echo "  want: $expected" | sed 's/^/  /'
    sed 's/^/  stderr: /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

in_product="product $product/
registry $product/data/registry/
database sqlite:$product/data/database
folder $product/binnt"
in_home="product $product/
registry $home/.local/share/tlx/registry/
database sqlite:$home/.local/share/tlx/database
folder $product/binnt"

check "own product folder: data inside it" writer 0 "$in_product" HOME="$home"
check "started through a link: the product of the linked file" writer 0 "$in_product" HOME="$home"
check "product not writable: the user's data folder" reader 0 "$in_home" HOME="$home"
check "product not writable, started through a link" reader 0 "$in_home" HOME="$home"
check "XDG_DATA_HOME names the user's data folder" reader 0 "product $product/
registry $home/xdg/tlx/registry/
database sqlite:$home/xdg/tlx/database
folder $product/binnt" HOME="$home" XDG_DATA_HOME="$home/xdg"
check "a relative XDG_DATA_HOME is ignored" reader 0 "$in_home" HOME="$home" XDG_DATA_HOME=relative/xdg
check "TLX_DATA is kept" reader 0 "product $product/
registry $home/mine/registry/
database sqlite:$home/mine/database
folder $product/binnt" HOME="$home" TLX_DATA="$home/mine"
check "product not writable and no HOME" reader 1 ""
if [ $failures -eq 0 ] && ! grep -q "^tlx: .*HOME is not set" "$work/err"; then
  echo "FAIL the fault without HOME does not say so: $(cat "$work/err")"
  failures=$((failures + 1))
fi
# The folders were made where the launcher said.
check "the registry and database folders are made" reader 0 "$in_home" HOME="$home"
for folder in "$home/.local/share/tlx/registry" "$home/.local/share/tlx/database"; do
  if [ ! -d "$folder" ]; then
    echo "FAIL $folder was not made"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
