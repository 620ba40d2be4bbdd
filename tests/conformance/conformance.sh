#!/usr/bin/env bash
# Runs every formula of formulas.tsv through the Linux and the Windows tbxhost and compares
# their BMP results byte for byte (and their exit codes where a formula fails).
# usage: conformance.sh SOURCE_DIR WORK_DIR LINUX_BIN_DIR CORPUS_DIR WINE_RUN WINDOWS_TBXHOST
# TBX_CORPUS_DIR in the environment overrides the corpus folder (its bmpsuite/ is used).
# Exits 77 (skipped) when the Linux build is absent.
set -u
src=$1
work=$2
linux_bin=$3
corpus=$4
wine_run=$5
windows_host=$6

if [ -n "${TBX_CORPUS_DIR:-}" ]; then
  corpus=$TBX_CORPUS_DIR/bmpsuite
fi
if [ ! -x "$linux_bin/tbxhost" ]; then
  echo "skipped: no Linux tbxhost in $linux_bin (build the linux-debug preset first)"
  exit 77
fi
if [ ! -f "$corpus/MANIFEST.tsv" ]; then
  echo "note: no BMP corpus at $corpus; its formulas are left out"
  corpus=""
fi

rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
cd "$src" || exit 1
passed=0
failed=0
while IFS=$'\t' read -r name formula; do
  case "$name" in '' | '#'*) continue ;; esac
  if [[ "$formula" == *'$CORPUS'* ]]; then
    [ -n "$corpus" ] || continue
    formula=${formula//'$CORPUS'/$corpus}
  fi
  formula=${formula//'$SAMPLES'/samples}
  LC_ALL=en_US.UTF-8 "$linux_bin/tbxhost" eval "$formula" -o "$work/linux/$name.bmp" 2>"$work/linux/$name.err"
  linux_status=$?
  LC_ALL=en_US.UTF-8 "$wine_run" "$windows_host" eval "$formula" -o "$work/windows/$name.bmp" 2>"$work/windows/$name.err"
  windows_status=$?
  if [ "$linux_status" -ne "$windows_status" ]; then
    echo "FAIL $name: exit $linux_status on Linux, $windows_status on Windows"
    failed=$((failed + 1))
  elif [ "$linux_status" -ne 0 ] && [ "$linux_status" -ne 10 ]; then  # 10: written, with a warning
    echo "FAIL $name: exit $linux_status on both: $(cat "$work/linux/$name.err")"
    failed=$((failed + 1))
  elif ! cmp -s "$work/linux/$name.bmp" "$work/windows/$name.bmp"; then
    echo "FAIL $name: the BMP results differ ($work/linux/$name.bmp, $work/windows/$name.bmp)"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done <"$src/tests/conformance/formulas.tsv"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
