#!/usr/bin/env bash
# tbxhost as a user runs it: formulas that work write their picture; each kind of bad
# input gives one line on stderr, its own exit code, and writes nothing; files that are
# not files, full disks and oversized pictures are refused without harm; apply runs a
# formula over a folder.
# usage: eval_test.sh SOURCE_DIR WORK_DIR TBXHOST [ARG...]   (TBXHOST may be a runner and its program)
set -u
src=$1
work=$2
shift 2
host=("$@")
cd "$src" || exit 1
rm -rf "$work"
mkdir -p "$work"
# The Windows build runs under Wine: no FIFOs, devices or file-size limits reach it.
windows=false
case "${host[*]}" in *.exe*) windows=true ;; esac

runner=()  # a command in front of tbxhost, such as a timeout
passed=0
failed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else fail "$what"; fi
}

# expect CODE FRAGMENT OUTPUT ARG...: the exit code, one stderr line containing FRAGMENT
# (none for 0), and OUTPUT written exactly when CODE is 0 or 10 (10: the picture was
# passed through unprocessed, and said so).
expect() {
  local code=$1 fragment=$2 output=$3
  shift 3
  rm -f "$output" "$work/stderr"
  "${runner[@]}" "${host[@]}" "$@" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  local lines
  lines=$(wc -l <"$work/stderr")
  local writes=false
  [ "$code" -eq 0 ] || [ "$code" -eq 10 ] && writes=true
  if [ "$got" -ne "$code" ]; then
    fail "$* -> exit $got, expected $code: $(cat "$work/stderr")"
  elif [ "$code" -ne 0 ] && { [ "$lines" -ne 1 ] || ! grep -qF -- "$fragment" "$work/stderr"; }; then
    fail "$* -> stderr '$(cat "$work/stderr")', expected one line with '$fragment'"
  elif $writes && [ ! -s "$output" ]; then
    fail "$* -> no output in $output"
  elif ! $writes && [ -e "$output" ]; then
    fail "$* -> wrote $output after an error"
  else
    passed=$((passed + 1))
  fi
}

# Little-endian fields and run-length BMP files, written byte by byte.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
# rle_bmp FILE BITS WIDTH HEIGHT DATA: a bottom-up run-length BMP (8 or 4 bits) with a grey
# colour table and the run-length stream DATA (printf escapes).
rle_bmp() {
  local file=$1 bits=$2 width=$3 height=$4 data=$5
  local colours=$((1 << bits)) bytes
  bytes=$(printf "$data" | wc -c)
  {
    printf 'BM'
    le32 $((14 + 40 + 4 * colours + bytes)); le32 0; le32 $((14 + 40 + 4 * colours))
    le32 40; le32 "$width"; le32 "$height"; le16 1; le16 "$bits"
    le32 $((bits == 8 ? 1 : 2)); le32 "$bytes"; le32 0; le32 0; le32 0; le32 0
    for ((i = 0; i < colours; ++i)); do
      local v=$((i * 255 / (colours - 1)))
      printf "\\x$(printf %02x $v)\\x$(printf %02x $v)\\x$(printf %02x $v)\\x00"
    done
    printf "$data"
  } >"$file"
}

out=$work/out.bmp
png=$work/out.png
land=samples/landscape.png

# Names as the module shows them, with or without the dot, in any case; PNG, BMP, JPEG.
expect 0 "" "$png" eval "BMPEmboss(BMPMapToGray(\"$land\"), 45)" -o "$png"
expect 0 "" "$out" eval "bmp.smoothe(BMP.MapToGray(\"$land\"), \"gauss\")" -o "$out"
expect 0 "" "$out" eval "BMPMAPTOGRAY(\"samples/tiles.bmp\")" -o "$out" --lang 0
expect 0 "" "$out" eval "\"samples/tiles.bmp\"" -o "$out"
expect 0 "" "$work/out.jpg" eval "BMPMapToGray(\"$land\")" -o "$work/out.jpg" --quality 70
check "a JPEG file" [ "$(head -c 2 "$work/out.jpg" | od -An -tx1 | tr -d ' ')" = ffd8 ]
# 10: a function that hands its drawing back (no single-precision angle) is named, and
# OUT holds the inner picture.
expect 10 "BMP.Rotate handed its drawing back: the picture was not processed" "$out" \
  eval "BMPRotate(BMPMapToGray(\"$land\"), 1e300)" -o "$out"
mv "$out" "$work/passed-through.bmp"
expect 0 "" "$out" eval "BMPMapToGray(\"$land\")" -o "$out"
check "passed-through handle text" cmp -s "$out" "$work/passed-through.bmp"
# A text that is none of its parameter's values is named with the list; the result is
# written all the same, and the exit code says that something was not done as asked.
expect 10 '"blur" is not among the values of argument 2 of BMP.Smoothe ("", "standard", "laplace", "gauss", "sharpen")' \
  "$out" eval "BMPSmoothe(\"$land\", \"blur\")" -o "$out"
expect 10 '"Star" is not among the values of argument 2 of BMP.Mask ("Circle", ' "$out" \
  eval "BMPMask(\"$land\", \"Star\")" -o "$out"
expect 0 "" "$out" eval "BMPMask(\"$land\", \"circle\")" -o "$out"
# The null device is written directly.
null=/dev/null
$windows && null=NUL
"${host[@]}" eval "BMPMapToGray(\"$land\")" -o "$null" 2>"$work/stderr"
check "eval -o $null: exit 0" [ $? -eq 0 ]
check "eval -o $null: nothing said" [ ! -s "$work/stderr" ]
# -o - is standard output, bytes unchanged.
"${host[@]}" eval '"samples/tiles.bmp"' -o - --format bmp >"$work/stdout.bmp" 2>"$work/stderr"
check "eval -o - writes the BMP to standard output" cmp -s "$work/stdout.bmp" samples/tiles.bmp

# A text that looks like a handle but that no call returned is a file name, never an
# object: a BMP of that name where the platform allows the name, else no such file.
handle='<0x20000007:0x41414140>'
if $windows; then
  expect 7 "cannot read the input file '$handle'" "$out" eval "\"$handle\"" -o "$out"
  expect 7 "cannot read the input file '$handle'" "$out" eval "BMPMapToGray(\"$handle\")" -o "$out"
else
  # Run where the file is, so that the text is exactly the handle text.
  cp samples/tiles.bmp "$work/$handle"
  (cd "$work" && exec "${host[@]}" eval "\"$handle\"" -o handle.bmp 2>stderr)
  check "a handle text that names a file is the file" cmp -s "$work/handle.bmp" samples/tiles.bmp
  # A function reads it as the picture file it is.
  (cd "$work" && exec "${host[@]}" eval "BMPMapToGray(\"$handle\")" -o handle.bmp 2>stderr)
  check "a file named like a handle text is read: exit 0" [ $? -eq 0 ]
  "${host[@]}" eval 'BMPMapToGray("samples/tiles.bmp")' -o "$work/grey-tiles.bmp"
  check "a file named like a handle text is read: its picture" cmp -s "$work/handle.bmp" "$work/grey-tiles.bmp"
fi

# 2: usage, each naming the culprit.
expect 2 "eval needs a formula and -o OUT" "$out" eval "BMPMapToGray(\"$land\")"
expect 2 "must end in .bmp, .png or .jpg" "$work/out.gif" eval "BMPMapToGray(\"$land\")" -o "$work/out.gif"
expect 2 "--lang wants a number" "$out" eval "BMPMapToGray(\"$land\")" -o "$out" --lang x
expect 2 "unknown command 'evl'" "$out" evl "BMPMapToGray(\"$land\")" -o "$out"
expect 2 "unknown option '--bogus' for eval" "$out" eval "BMPMapToGray(\"$land\")" -o "$out" --bogus
expect 2 "'BMPRotate' is a second one" "$out" eval "BMPMapToGray(\"$land\")" BMPRotate -o "$out"
expect 2 "-o needs a value" "$out" eval "BMPMapToGray(\"$land\")" -o
expect 2 "--max-pixels wants a count" "$out" eval "BMPMapToGray(\"$land\")" -o "$out" --max-pixels lots
expect 12 "is 160 x 120 pixels (19200 pixels), more than --max-pixels allows (1000 pixels)" "$out" \
  eval "\"$land\"" -o "$out" --max-pixels 1k
expect 2 "only apply fills in" "$out" eval "BMPMapToGray(%1)" -o "$out"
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
# 7: input file: missing, or no regular file.
expect 7 "cannot read the input file 'no/such.png'" "$out" eval "BMPEmboss(BMPMapToGray(\"no/such.png\"), 45)" -o "$out"
expect 7 "the input 'samples' is a directory, not a regular file" "$out" eval "BMPMapToGray(\"samples\")" -o "$out"
# 8: output, nothing written and nothing removed.
expect 8 "there is no folder" "$work/no/such/dir/out.bmp" eval "BMPMapToGray(\"$land\")" -o "$work/no/such/dir/out.bmp"
expect 8 "there is no folder" "$work/no/such/dir/out.png" eval "BMPMapToGray(\"$land\")" -o "$work/no/such/dir/out.png"
mkdir -p "$work/folder.png"
expect 8 "it is a directory, not a regular file" "$work/nothing" eval "BMPMapToGray(\"$land\")" -o "$work/folder.png"
check "a folder as OUT stays a folder" [ -d "$work/folder.png" ]
# 9: an input that is no picture is named; the module passed it through.
expect 9 "the input 'samples/make_samples.py' is not a picture that can be decoded" "$out" \
  eval "BMPMapToGray(\"samples/make_samples.py\")" -o "$out"
expect 9 "BMP.MapToGray, BMP.Emboss handed it back unprocessed" "$out" \
  eval "BMPEmboss(BMPMapToGray(\"samples/make_samples.py\"), 45)" -o "$out"
# 1: no module, with the path tried.
expect 1 "cannot load module '$work/none.TBX' (error 126): there is no file" "$out" \
  eval "BMPMapToGray(\"$land\")" -o "$out" --module "$work/none.TBX"
expect 1 "make_samples.py' is no" "$out" \
  eval "BMPMapToGray(\"$land\")" -o "$out" --module samples/make_samples.py

# 12: limits. A 16000 x 16000 run-length BMP of 64 bytes is refused by its header before
# anything decodes it; a result past the limit stops the evaluation.
rle_bmp "$work/huge.bmp" 8 16000 16000 '\x00\x01'
expect 12 "is 16000 x 16000 pixels (256.0 megapixels), more than --max-pixels allows (100.0 megapixels)" "$out" \
  eval "BMPMapToGray(\"$work/huge.bmp\")" -o "$out"
expect 12 "more than --max-memory allows (64.0 MiB)" "$out" eval "\"$work/huge.bmp\"" -o "$out" --max-pixels 0 --max-memory 64M
nested="\"$land\""
for ((i = 0; i < 30; ++i)); do nested="BMPRotate($nested, 45)"; done
# A rotation's result is refused before it is made, by the size the turn gives it: a
# 175-byte PNG of 32768 x 1 turned by 45 degrees would be 537 megapixels.
expect 12 "the result of BMP.Rotate would be 1565 x 1566 pixels (2.5 megapixels), more than --max-pixels" "$png" \
  eval "$nested" -o "$png" --max-pixels 2M
python3 "$src/tests/host/hostile_pictures.py" wide-png "$work/wide.png"
expect 12 "the result of BMP.Rotate would be 23170 x 23171 pixels" "$png" \
  eval "BMPRotate(\"$work/wide.png\", 45)" -o "$png" --max-memory 16M --max-pixels 1M
expect 12 "the pictures held with the result of BMP.Rotate would take" "$png" \
  eval "BMPRotate(\"$work/wide.png\", 45)" -o "$png" --max-memory 16M --max-pixels 0
# Inputs refused by what their headers state, however they are laid out: a JPEG with junk
# between its segments, a 16-bit PNG whose decoding holds its samples at 16 bits, a GIF
# whose screen the decoder holds at 9 bytes a pixel.
for row in "junk-jpeg 64M takes up to 309.0 MiB decoded" "deep-png 300M takes up to 488.3 MiB while it is decoded" \
  "screen-gif 300M takes up to 549.3 MiB while it is decoded"; do
  read -r kind memory message <<<"$row"
  python3 "$src/tests/host/hostile_pictures.py" "$kind" "$work/$kind"
  expect 12 "$message" "$png" eval "\"$work/$kind\"" -o "$png" --max-memory "$memory"
done
# Each intermediate is released once the call that takes it is done: 30 quarter turns of
# a 96 x 96 32-bit picture (36 KiB) hold two pictures at a time, never thirty.
nested='"samples/badge.png"'
for ((i = 0; i < 30; ++i)); do nested="BMPRotate($nested, 90)"; done
expect 0 "" "$out" eval "$nested" -o "$out" --max-memory 90K
expect 12 "would take 72.1 KiB" "$out" eval "BMPRotate(BMPRotate(\"samples/badge.png\", 90), 90)" -o "$out" --max-memory 70K
# 11: a picture too large to hold (2 GiB of pixels) is out of memory, never a crash or
# the syntax error code; only a 32-bit process meets this in a test's time.
if $windows; then
  rle_bmp "$work/wide.bmp" 4 32768 16384 '\x00\x01'
  expect 11 "out of memory" "$png" eval "\"$work/wide.bmp\"" -o "$png" --max-pixels 0 --max-memory 0
fi

if ! $windows; then
  # FIFOs and devices are refused before they are opened (no hang, no endless read).
  mkfifo "$work/fifo.bmp"
  ln -s /dev/zero "$work/zero.bmp"
  ln -s /dev/full "$work/full.png"
  runner=(timeout 20)
  expect 7 "the input '$work/fifo.bmp' is a FIFO" "$out" eval "BMPMapToGray(\"$work/fifo.bmp\")" -o "$out"
  expect 7 "the input '$work/zero.bmp' is a device" "$out" eval "BMPMapToGray(\"$work/zero.bmp\")" -o "$out"
  expect 8 "cannot write '$work/fifo.bmp': it is a FIFO" "$work/nothing" eval "\"$land\"" -o "$work/fifo.bmp"
  runner=()
  expect 8 "(/dev/full): it is a device, not a regular file" "$work/nothing" eval "\"$land\"" -o "$work/full.png"
  check "the link to /dev/full stays" [ "$(readlink "$work/full.png")" = /dev/full ]
  # Past a file-size limit: exit 8, an existing OUT unchanged, a dangling link left as it
  # was, no temporary file left beside them.
  mkdir -p "$work/limit"
  cp samples/tiles.bmp "$work/limit/kept.png"
  ln -s target.png "$work/limit/dangling.png"
  for target in kept.png dangling.png; do
    (ulimit -f 4 && exec "${host[@]}" eval "BMPRotate(\"$land\", 30)" -o "$work/limit/$target") 2>"$work/stderr"
    check "$target past the file-size limit: exit 8" [ $? -eq 8 ]
    check "$target past the file-size limit: the message" grep -q "cannot write '$work/limit/$target': File too large" "$work/stderr"
  done
  check "the existing OUT is unchanged" cmp -s "$work/limit/kept.png" samples/tiles.bmp
  check "the dangling link stays dangling" [ -L "$work/limit/dangling.png" ] && [ ! -e "$work/limit/target.png" ]
  check "no temporary file is left" [ "$(ls -A "$work/limit" | wc -l)" -eq 2 ]
  # Written through the link, the link stays; also where it leads to a regular file.
  expect 0 "" "$work/limit/target.png" eval "\"$land\"" -o "$work/limit/dangling.png"
  check "OUT written through its link" [ -L "$work/limit/dangling.png" ]
  expect 0 "" "$work/limit/target.png" eval "\"samples/tiles.bmp\"" -o "$work/limit/dangling.png" --format bmp
  check "OUT written through its link to a regular file" cmp -s "$work/limit/target.png" samples/tiles.bmp
  check "the link to a regular file stays" [ -L "$work/limit/dangling.png" ]
fi

# Languages: the module's texts come in the ANSI code page; tbxhost says what to set.
"${host[@]}" list --lang 33 >"$work/stdout" 2>"$work/stderr"
check "Russian in code page 1252: what to set" grep -q "need code page 1251 .* LC_ALL=ru_RU.UTF-8" "$work/stderr"
LC_ALL=ru_RU.UTF-8 "${host[@]}" list --lang 33 >"$work/stdout" 2>"$work/stderr"
check "Russian in code page 1251: the texts" grep -q "Поворачивает рисунок" "$work/stdout"
check "Russian in code page 1251: no warning" [ ! -s "$work/stderr" ]
"${host[@]}" list --lang 2 >"$work/stdout" 2>"$work/stderr"
check "a language without texts is warned about" grep -q "the module has no Arabic texts (--lang 2)" "$work/stderr"
"${host[@]}" list --lang 36 >"$work/stdout" 2>"$work/stderr"
check "a code without a language is warned about" grep -q -- "--lang 36 names no language" "$work/stderr"

# --help documents the exit codes, the language codes and the limits.
"${host[@]}" --help >"$work/help" 2>&1
for fragment in "10 a function handed its drawing back" "11 out of memory" "12 a picture exceeds" \
  "25 Japanese" "48 Chinese (Traditional)" "the module's texts are empty" "--max-pixels N" "--max-memory SIZE" \
  "apply FORMULA FILE... --out-dir DIR" "nested up to 200 deep"; do
  check "--help: $fragment" grep -qF -- "$fragment" "$work/help"
done

# apply: a good picture, one the module passes through (4-bit run lengths are not
# rotated) and one that is no picture. The batch goes on past the failure, writes the
# two pictures, counts them, and exits with the failure's code.
batch=$work/batch
mkdir -p "$batch/in" "$batch/out"
cp "$land" "$batch/in/good.png"
rle_bmp "$batch/in/runs.bmp" 4 4 2 '\x04\x12\x00\x00\x04\x34\x00\x01'
cp samples/make_samples.py "$batch/in/bad.png"
files=("$batch/in/good.png" "$batch/in/runs.bmp" "$batch/in/bad.png")
"${host[@]}" apply 'BMPRotate(%1, 30)' "${files[@]}" --out-dir "$batch/out" >"$work/stdout" 2>"$work/stderr"
check "apply: the exit code of the failed file" [ $? -eq 9 ]
check "apply: the summary" grep -q "^tbxhost: apply: 1 done, 1 failed, 1 passed through, of 3" "$work/stderr"
check "apply: the failed file named" grep -q "^tbxhost: $batch/in/bad.png: the input '$batch/in/bad.png' is not a picture" "$work/stderr"
check "apply: the passed-through file named" grep -q "^tbxhost: $batch/in/runs.bmp: column 1: BMP.Rotate handed its drawing back" "$work/stderr"
check "apply: no progress line off a terminal" bash -c "! grep -q '\[1/3\]' '$work/stderr'"
check "apply: the files written" [ "$(cd "$batch/out" && ls | tr '\n' ' ')" = "good.png runs.png " ]
"${host[@]}" apply 'BMPMapToGray(%1)' "$batch/in/good.png" --out-dir "$batch/out" --format jpg --quality 50 2>"$work/stderr"
check "apply --format jpg: exit 0" [ $? -eq 0 ]
check "apply --format jpg: a JPEG" [ "$(head -c 2 "$batch/out/good.jpg" | od -An -tx1 | tr -d ' ')" = ffd8 ]
expect 2 "needs the placeholder %1" "$work/nothing" apply 'BMPMapToGray("x.png")' "$batch/in/good.png" --out-dir "$batch/out"
expect 8 "the output folder '$work/none' is not an existing folder" "$work/nothing" \
  apply 'BMPMapToGray(%1)' "$batch/in/good.png" --out-dir "$work/none"
rm -rf "$batch/out" && mkdir -p "$batch/out"
expect 4 "column 1: unknown function 'Gray'" "$work/nothing" apply 'Gray(%1)' "${files[@]}" --out-dir "$batch/out"
check "apply: nothing written for a formula that fails its check" [ -z "$(ls -A "$batch/out")" ]
expect 2 "needs the placeholder %1 (without quotes)" "$work/nothing" \
  apply 'BMPMapToGray("%1")' "$batch/in/good.png" --out-dir "$batch/out"
# A missing file is blamed on the file, not on the place of %1 in the formula.
"${host[@]}" apply 'BMPMapToGray(%1)' "$work/none.png" --out-dir "$batch/out" 2>"$work/stderr"
check "apply: a missing file: exit 7" [ $? -eq 7 ]
check "apply: a missing file blamed on itself" grep -qF "tbxhost: $work/none.png: cannot read the input file '$work/none.png'" "$work/stderr"
check "apply: a missing file blamed on no column" bash -c "! grep -q column '$work/stderr'"

# apply never writes over one of its inputs, by name or by another name of the same file;
# the input stays as it was.
mkdir -p "$batch/same" "$batch/other"
cp "$land" "$batch/same/a.png"
"${host[@]}" apply 'BMPMapToGray(%1)' "$batch/same/a.png" --out-dir "$batch/same" 2>"$work/stderr"
check "apply over its input: exit 8" [ $? -eq 8 ]
check "apply over its input: both named" \
  grep -qF "$batch/same/a.png: skipped: its result '$batch/same/a.png' would replace the input '$batch/same/a.png'" "$work/stderr"
check "apply over its input: the input is unchanged" cmp -s "$batch/same/a.png" "$land"
ln "$batch/same/a.png" "$batch/other/a.png"
"${host[@]}" apply 'BMPMapToGray(%1)' "$batch/same/a.png" --out-dir "$batch/other" 2>"$work/stderr"
check "apply over its input by another name: exit 8" [ $? -eq 8 ]
check "apply over its input by another name: the input is unchanged" cmp -s "$batch/same/a.png" "$land"
# Names are compared as the file system compares them: A.png and a.png are one file
# on Windows, two on Linux.
mkdir -p "$batch/upper" "$batch/cases"
cp "$land" "$batch/upper/A.png"
"${host[@]}" apply 'BMPMapToGray(%1)' "$batch/upper/A.png" "$batch/same/a.png" --out-dir "$batch/cases" 2>"$work/stderr"
code=$?
if $windows; then
  check "apply: names that differ by case: exit 8" [ $code -eq 8 ]
  check "apply: names that differ by case: the second skipped" grep -q "same/a.png: skipped: its result would replace" "$work/stderr"
else
  check "apply: names that differ by case: exit 0" [ $code -eq 0 ]
  check "apply: names that differ by case: both written" [ -f "$batch/cases/A.png" ] && [ -f "$batch/cases/a.png" ]
fi

if ! $windows; then
  # A link already in DIR is replaced by the result, its target left alone.
  mkdir -p "$batch/links"
  echo victim >"$batch/victim.txt"
  ln -s ../victim.txt "$batch/links/a.png"
  "${host[@]}" apply 'BMPMapToGray(%1)' "$batch/same/a.png" --out-dir "$batch/links" 2>"$work/stderr"
  check "apply over a link: exit 0" [ $? -eq 0 ]
  check "apply over a link: its target unchanged" [ "$(cat "$batch/victim.txt")" = victim ]
  check "apply over a link: the link replaced by the result" bash -c "[ ! -L '$batch/links/a.png' ] && [ -s '$batch/links/a.png' ]"
fi
# An interruption while a result is written removes the temporary file and prints the
# summary so far; the exit code is the shell's for the signal (Wine: SIGINT is Ctrl+C,
# which ends the program with 0xC000013A, of which the shell sees the last byte).
signals=(INT TERM)
$windows && signals=(INT)
for signal in "${signals[@]}"; do
  rm -rf "$batch/stop" && mkdir -p "$batch/stop/out"
  for i in 1 2 3 4 5 6; do cp "$land" "$batch/stop/p$i.png"; done
  "${host[@]}" apply 'BMPRotate(BMPRotate(BMPRotate(%1, 30), 30), 30)' "$batch/stop"/p*.png --out-dir "$batch/stop/out" \
    2>"$work/stderr" &
  pid=$!
  for ((i = 0; i < 1000; ++i)); do
    ls -A "$batch/stop/out" | grep -q '\.tmp$' && break
    sleep 0.01
  done
  kill -"$signal" "$pid"
  wait "$pid"
  code=$?
  wanted=$([ $signal = INT ] && echo 130 || echo 143)
  $windows && wanted=58
  check "SIG$signal during apply: exit $code" [ "$code" -eq "$wanted" ]
  check "SIG$signal during apply: the summary" grep -q "^tbxhost: apply: interrupted: [0-9]* done, 0 failed, 0 passed through, of 6" "$work/stderr"
  check "SIG$signal during apply: no temporary file" bash -c "! ls -A '$batch/stop/out' | grep -q tmp"
done

if ! $windows; then
  # A file name that the ANSI code page would not give back is refused with the reason;
  # in code page 1252 every byte comes back.
  cp "$land" "$work/日本語.png"
  WIN32SHIM_ACP=932 "${host[@]}" eval "BMPMapToGray(\"$work/日本語.png\")" -o "$out" 2>"$work/stderr"
  check "a UTF-8 name in code page 932: exit 7" [ $? -eq 7 ]
  check "a UTF-8 name in code page 932: why" grep -q "the ANSI code page (932), which does not give these bytes back" "$work/stderr"
  expect 0 "" "$out" eval "BMPMapToGray(\"$work/日本語.png\")" -o "$out"
fi

# The README's apply example, as written there, on the bundled samples.
readme=$(grep -o "tbxhost apply .*" README.md | head -1)
mkdir -p "$work/readme" && (cd "$work/readme" && ln -sfn "$src/samples" samples && mkdir -p out &&
  eval "words=(${readme#tbxhost })" && exec "${host[@]}" "${words[@]}") 2>"$work/stderr"
check "the README's apply example: exit 0" [ $? -eq 0 ]
check "the README's apply example: pictures written" [ "$(ls "$work/readme/out" | wc -l)" -ge 2 ]

if ! $windows && command -v script >/dev/null; then
  # On a terminal: one progress line per file, rewritten in place; --quiet keeps it away.
  command=$(printf '%q ' "${host[@]}" apply 'BMPMapToGray(%1)' "${files[@]}" --out-dir "$batch/out")
  script -qec "$command" /dev/null >"$work/terminal" 2>&1
  check "apply on a terminal: the progress line" grep -q "\[3/3\] $batch/in/bad.png  .* files/s, about .* left" "$work/terminal"
  script -qec "$command --quiet" /dev/null >"$work/terminal" 2>&1
  check "apply --quiet on a terminal: no progress line" bash -c "! grep -q '\[1/3\]' '$work/terminal'"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
