#!/usr/bin/env bash
# tbxhost eval as a user runs it: formulas that work write their picture; each kind of bad
# input gives one line on stderr, its own exit code, and writes nothing.
# usage: eval_test.sh SOURCE_DIR WORK_DIR TBXHOST [ARG...]   (TBXHOST may be a runner and its program)
set -u
src=$1
work=$2
shift 2
host=("$@")
cd "$src" || exit 1
rm -rf "$work"
mkdir -p "$work"

passed=0
failed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# expect CODE FRAGMENT OUTPUT ARG...: the exit code, one stderr line containing FRAGMENT,
# and OUTPUT written only when CODE is 0.
expect() {
  local code=$1 fragment=$2 output=$3
  shift 3
  rm -f "$output" "$work/stderr"
  "${host[@]}" "$@" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  local lines
  lines=$(wc -l <"$work/stderr")
  if [ "$got" -ne "$code" ]; then
    fail "$* -> exit $got, expected $code: $(cat "$work/stderr")"
  elif [ "$code" -ne 0 ] && { [ "$lines" -ne 1 ] || ! grep -qF -- "$fragment" "$work/stderr"; }; then
    fail "$* -> stderr '$(cat "$work/stderr")', expected one line with '$fragment'"
  elif [ "$code" -eq 0 ] && [ ! -s "$output" ]; then
    fail "$* -> no output in $output"
  elif [ "$code" -ne 0 ] && [ -e "$output" ]; then
    fail "$* -> wrote $output after an error"
  else
    passed=$((passed + 1))
  fi
}

out=$work/out.bmp
png=$work/out.png
land=samples/landscape.png

# Names as the module shows them, with or without the dot, in any case; PNG and BMP.
expect 0 "" "$png" eval "BMPEmboss(BMPMapToGray(\"$land\"), 45)" -o "$png"
expect 0 "" "$out" eval "bmp.smoothe(BMP.MapToGray(\"$land\"), \"gauss\")" -o "$out"
expect 0 "" "$out" eval "BMPMAPTOGRAY(\"samples/tiles.bmp\")" -o "$out" --lang 0
expect 0 "" "$out" eval "\"samples/tiles.bmp\"" -o "$out"
# A handle text the module passed through (no single-precision angle) is the inner picture.
expect 0 "" "$out" eval "BMPRotate(BMPMapToGray(\"$land\"), 1e300)" -o "$out"
mv "$out" "$work/passed-through.bmp"
expect 0 "" "$out" eval "BMPMapToGray(\"$land\")" -o "$out"
if cmp -s "$out" "$work/passed-through.bmp"; then passed=$((passed + 1)); else fail "passed-through handle text"; fi

# 2: usage.
expect 2 "eval needs a formula and -o OUT" "$out" eval "BMPMapToGray(\"$land\")"
expect 2 "must end in .bmp or .png" "$work/out.jpg" eval "BMPMapToGray(\"$land\")" -o "$work/out.jpg"
expect 2 "--lang wants a number" "$out" eval "BMPMapToGray(\"$land\")" -o "$out" --lang x
# 3: syntax, with the column.
expect 3 "syntax error at column 37: ')' expected" "$out" eval "BMPMapToGray(\"$land\"" -o "$out"
expect 3 "syntax error at column 14: unexpected character" "$out" eval "BMPMapToGray((\"$land\")" -o "$out"
expect 3 "syntax error at column 1: formula ends" "$out" eval "" -o "$out"
# 4: unknown function.
expect 4 "column 1: unknown function 'BMPBlur'" "$out" eval "BMPBlur(\"$land\")" -o "$out"
expect 4 "column 11: unknown function 'Gray'" "$out" eval "BMPEmboss(Gray(\"$land\"), 1)" -o "$out"
# 5: argument count.
expect 5 "BMP.Emboss takes 2 arguments, not 1" "$out" eval "BMPEmboss(\"$land\")" -o "$out"
expect 5 "BMP.Smoothe takes 1 to 2 arguments, not 3" "$out" eval "BMPSmoothe(\"$land\", \"gauss\", \"x\")" -o "$out"
expect 5 "BMP.MapToGray takes 1 argument, not 0" "$out" eval "BMPMapToGray()" -o "$out"
# 6: argument type.
expect 6 "argument 2 of BMP.Emboss must be a number, not a string" "$out" eval "BMPEmboss(\"$land\", \"45\")" -o "$out"
expect 6 "argument 1 of BMP.MapToGray must be a drawing, not a number" "$out" eval "BMPMapToGray(45)" -o "$out"
expect 6 "argument 2 of BMP.Smoothe must be a string, not a call" "$out" eval "BMPSmoothe(\"$land\", BMPMapToGray(\"$land\"))" -o "$out"
expect 6 "expected a drawing, found a number" "$out" eval "45" -o "$out"
# 7: input file.
expect 7 "cannot read the input file 'no/such.png'" "$out" eval "BMPEmboss(BMPMapToGray(\"no/such.png\"), 45)" -o "$out"
# 8: output.
expect 8 "cannot write" "$work/no/such/dir/out.bmp" eval "BMPMapToGray(\"$land\")" -o "$work/no/such/dir/out.bmp"
expect 8 "cannot write" "$work/no/such/dir/out.png" eval "BMPMapToGray(\"$land\")" -o "$work/no/such/dir/out.png"
# 9: the module passed through a drawing that is no picture.
expect 9 "is not a picture" "$out" eval "BMPMapToGray(\"samples/make_samples.py\")" -o "$out"
# 1: no module.
expect 1 "cannot load module" "$out" eval "BMPMapToGray(\"$land\")" -o "$out" --module "$work/none.TBX"

# --help documents the exit codes.
if "${host[@]}" --help | grep -q "9 the result is not a picture"; then passed=$((passed + 1)); else fail "--help"; fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
