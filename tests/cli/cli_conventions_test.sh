#!/bin/sh
# cli_conventions_test.sh VERSION NAME=PROGRAM...: every admin program and the
# launcher answer --help on standard output with status 0 and --version with
# the product version; a usage error prints the usage on standard error with
# status 2; every fault message starts with the program's name; output that
# cannot be written is a fault, not a success.
set -eu
version=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/file"
failures=0

fail() {
  echo "FAIL $name $args: $*"
  sed 's/^/  stdout: /' "$work/out"
  sed 's/^/  stderr: /' "$work/err"
  failures=$((failures + 1))
}

# run NAME KIND ARGS: KIND is help, version, usage (a fault and the usage),
# bare (the usage alone), fault (status 1 and a message) or full (--help
# into a full device).
run() {
  kind=$1
  args=$2
  status=0
  # shellcheck disable=SC2086 # ARGS are words
  if [ "$kind" = full ]; then
    "$program" $args >/dev/full 2>"$work/err" || status=$?
    : >"$work/out"
  else
    "$program" $args >"$work/out" 2>"$work/err" || status=$?
  fi
  first_out=$(head -n 1 "$work/out")
  first_err=$(head -n 1 "$work/err")
  case "$kind" in
    help)
      [ $status -eq 0 ] && [ ! -s "$work/err" ] && case "$first_out" in "usage: $name"*) true ;; *) false ;; esac ||
        fail "want the usage on standard output, status 0 (got $status)"
      ;;
    version)
      [ $status -eq 0 ] && [ ! -s "$work/err" ] && [ "$(cat "$work/out")" = "$name (tlx) $version" ] ||
        fail "want '$name (tlx) $version', status 0 (got $status)"
      ;;
    usage | bare)
      want_first="$name: "
      [ "$kind" = bare ] && want_first="usage: $name"
      [ $status -eq 2 ] && [ ! -s "$work/out" ] && grep -q "^usage: $name" "$work/err" &&
        case "$first_err" in "$want_first"*) true ;; *) false ;; esac ||
        fail "want '$want_first...' and the usage on standard error, status 2 (got $status)"
      ;;
    fault | full)
      [ $status -eq 1 ] && [ ! -s "$work/out" ] && case "$first_err" in "$name: "*) true ;; *) false ;; esac ||
        fail "want a message starting '$name: ', status 1 (got $status)"
      ;;
  esac
}

for pair in "$@"; do
  name=${pair%%=*}
  program=${pair#*=}
  run help --help
  run version --version
  run version "--version --help"
  case "$name" in
    projfile)
      run bare ""
      run usage "frobnicate $work/reg"
      run usage "lookup $work/reg 1234567890123456789012345"
      run fault "list $work/none"
      run full --help
      ;;
    rdbcheck)
      run bare ""
      run usage "-x"
      run usage "$work/none"
      run full --version
      ;;
    rdbgen)
      run bare ""
      run usage "--entities"
      run usage "--entities many $work/tree"
      run usage "--frobnicate 1 $work/tree"
      run usage "$work/a $work/b"
      run fault "$work/file/tree"
      run full --help
      ;;
    tlx)
      run usage nosuch
      run usage "projmk extra"
      ;;
    *)
      echo "FAIL no cases for $name"
      failures=$((failures + 1))
      ;;
  esac
done
[ $failures -eq 0 ] && echo "ok: $*"
[ $failures -eq 0 ]
