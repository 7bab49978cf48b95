#!/usr/bin/env bash
# The program as it is installed holds nothing of the test doubles: no symbol
# that their libraries define, and no name of theirs. The libraries themselves
# are read first, so that a listing nm cannot give fails instead of passing.
#   test_doubles_test.sh PROGRAM TEST_DOUBLE_LIBRARY...
set -uo pipefail
program=$1
shift

# Names of the test doubles, wherever they stand in a symbol: their
# namespaces, the fake drive, the table of faulty file operations.
names='fakedisc|fileiofaults|FakeDrive|[Ff]aulty'

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

if ! inside=$(nm -C --defined-only "$program" 2>&1); then
    echo "FAILED: nm cannot read $program: $inside"
    exit 1
fi

for library in "$@"; do
    # Strong definitions only: template code the program has as well is weak.
    own=$(nm -C --defined-only "$library" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }')
    [ -n "$own" ] || { fail "nm lists no symbol of $library"; continue; }
    grep -Eq "$names" <<<"$own" || fail "none of the names looked for is in $library: $names"
    found=$(grep -Fxf <(printf '%s\n' "$own") <(awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' <<<"$inside"))
    [ -z "$found" ] || fail "$program holds symbols of $library:
$found"
done

found=$(grep -E "$names" <<<"$inside")
[ -z "$found" ] || fail "$program holds symbols of the test doubles:
$found"

[ "$failures" -eq 0 ] || exit 1
echo "no test double in $program"
