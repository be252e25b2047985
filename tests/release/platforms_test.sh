#!/usr/bin/env bash
# packaging/check-platforms against this build's binaries and a table of
# READMEs, each stating what the binaries need; the check must pass those
# that state no less than the binaries need, and refuse every other. The
# project's own README.md is among those it must pass.
#   tests/release/platforms_test.sh SOURCE_DIR elf MODULE HOST
#   tests/release/platforms_test.sh SOURCE_DIR pe MODULE HOST CXX
# pe also builds programs with mingw-w64's compiler (CXX) that ask for a
# newer Windows in their header, or import what the table does not list.
set -euo pipefail
source_dir=$1 kind=$2 module=$3 host=$4 cxx=${5:-}
check=$source_dir/packaging/check-platforms
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# case NAME pass|fail README_TEXT BINARY...: printf's escapes are read in
# README_TEXT; IMPORTS, when set, is the table of imports, and a refusal must
# hold EXPECT, when set.
case_() {
    local name=$1 want=$2 text=$3 got
    shift 3
    printf "$text" >"$work/README"
    if "$check" --readme "$work/README" "$@" >"$work/out" 2>&1; then got=pass; else got=fail; fi
    # A refusal must be the check's own, saying what falls behind.
    if [ "$got" = fail ] && ! grep -q '^check-platforms: ' "$work/out"; then got=error; fi
    if [ "$got" = fail ] && [ -n "${EXPECT:-}" ] && ! grep -qF -- "$EXPECT" "$work/out"; then got="fail for another reason"; fi
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: the check says $got, want $want" >&2
        sed 's/^/    /' "$work/out" >&2
        failures=$((failures + 1))
    else
        echo "ok   $name ($got): $(tail -n 1 "$work/out")"
    fi
}

m=$(basename "$module") h=$(basename "$host")
# The binaries under their own names, as the README names them.
mkdir "$work/bin"
cp "$module" "$work/bin/$m"
cp "$host" "$work/bin/$h"
bins=("$work/bin/$m" "$work/bin/$h")

readme=$(sed 's/%/%%/g; s/\\/\\\\/g' "$source_dir/README.md")
case_ "the project's README.md" pass "$readme" "${bins[@]}"

case $kind in
    elf)
        # What the binaries need, as the check reads them: the README's
        # figures are built from them, so that the table holds whatever
        # the toolchain is.
        "$check" "${bins[@]}" >"$work/needs"
        glibc_m=$(sed -n "s/^$m: glibc \([0-9.]*\).*/\1/p" "$work/needs")
        glibc_h=$(sed -n "s/^$h: glibc \([0-9.]*\).*/\1/p" "$work/needs")
        cxx_h=$(sed -n "s/^$h: .*GLIBCXX_\([0-9.]*\)$/\1/p" "$work/needs")
        [ -n "$glibc_m" ] && [ -n "$glibc_h" ] && [ -n "$cxx_h" ] ||
            { echo "FAIL the check does not read the binaries' needs:" >&2; cat "$work/needs" >&2; exit 1; }
        # A version one lower in its last part (2.34 -> 2.33, 3.4.29 ->
        # 3.4.28), and one higher.
        lower() { awk -F. -v OFS=. '{ $NF = $NF - 1; print }' <<<"$1"; }
        higher() { awk -F. -v OFS=. '{ $NF = $NF + 1; print }' <<<"$1"; }
        right="$m needs glibc $glibc_m or later; $h needs glibc $glibc_h or later and GLIBCXX_$cxx_h or later.\n"
        case_ "exact figures" pass "$right" "${bins[@]}"
        case_ "marked up and wrapped" pass "\`$m\` needs\r\nglibc  $glibc_m;\n\`$h\` needs glibc\n   $glibc_h or later and\nGLIBCXX_$cxx_h.\n" "${bins[@]}"
        case_ "higher figures" pass "$m needs glibc $(higher "$glibc_m"); $h needs glibc 9.0 and GLIBCXX_$(higher "$cxx_h").\n" "${bins[@]}"
        case_ "the module's glibc behind" fail "$m needs glibc $(lower "$glibc_m"); $h needs glibc $glibc_h and GLIBCXX_$cxx_h.\n" "${bins[@]}"
        case_ "gridhost's glibc behind" fail "$m needs glibc $glibc_m; $h needs glibc $(lower "$glibc_h") and GLIBCXX_$cxx_h.\n" "${bins[@]}"
        case_ "gridhost's GLIBCXX behind" fail "$m needs glibc $glibc_m; $h needs glibc $glibc_h and GLIBCXX_$(lower "$cxx_h").\n" "${bins[@]}"
        case_ "gridhost's GLIBCXX not stated" fail "$m needs glibc $glibc_m; $h needs glibc $glibc_h.\n" "${bins[@]}"
        case_ "the module not named" fail "$h needs glibc $glibc_h and GLIBCXX_$cxx_h.\n" "${bins[@]}"
        case_ "nothing stated" fail "This module runs on Linux.\n" "${bins[@]}"
        case_ "2.4 is older than 2.33, not newer" fail "$m needs glibc 2.4; $h needs glibc 2.4 and GLIBCXX_3.4.4.\n" "${bins[@]}"
        case_ "another file's figure" fail "x$m needs glibc 99.0; $h needs glibc $glibc_h and GLIBCXX_$cxx_h.\n" "${bins[@]}"
        case_ "a figure without its name" fail "needs glibc 99.0; $h needs glibc $glibc_h and GLIBCXX_$cxx_h.\n" "${bins[@]}"
        ;;
    pe)
        right="64-bit Windows Vista or later (Windows NT 6.0)\n"
        case_ "Vista" pass "$right" "${bins[@]}"
        case_ "Windows 10" pass "Windows NT 10.0\n" "${bins[@]}"
        case_ "wrapped" pass "Windows NT\r\n  6.0\n" "${bins[@]}"
        EXPECT="says Windows NT 5.2, but" case_ "XP x64 (behind)" fail "Windows NT 5.2\n" "${bins[@]}"
        EXPECT="says Windows NT 5.2, but" case_ "one figure of two behind" fail "Windows NT 6.0, or Windows NT 5.2 for the module\n" "${bins[@]}"
        case_ "no figure" fail "64-bit Windows Vista or later\n" "${bins[@]}"
        # The imports' table, changed: a function that needs a newer Windows
        # than the README says, and one that is not listed at all.
        sed -E 's/^(KERNEL32\.dll +GetTickCount64 +)6\.0$/\16.1/' "$source_dir/packaging/windows-imports.txt" >"$work/imports-7"
        grep -q 'GetTickCount64 *6\.1$' "$work/imports-7" || { echo "FAIL cannot make the changed table" >&2; exit 1; }
        IMPORTS=$work/imports-7 EXPECT="needs Windows NT 6.1" case_ "an import that needs Windows 7" fail "$right" "${bins[@]}"
        grep -v 'GetTickCount64' "$source_dir/packaging/windows-imports.txt" >"$work/imports-unlisted"
        IMPORTS=$work/imports-unlisted EXPECT="imports GetTickCount64 from KERNEL32.dll, which" case_ "an import not in the table" fail "Windows NT 10.0\n" "${bins[@]}"
        IMPORTS=$work/missing case_ "no table" fail "$right" "${bins[@]}"
        # Programs of our own: one that calls a function of Windows 8, and
        # one whose header asks for Windows 10.
        cat >"$work/new-api.cpp" <<'CPP'
#include <windows.h>
int main() { FILETIME t; GetSystemTimePreciseAsFileTime(&t); return static_cast<int>(t.dwLowDateTime & 1); }
CPP
        cat >"$work/plain.cpp" <<'CPP'
int main() { return 0; }
CPP
        "$cxx" -O1 -o "$work/new-api.exe" "$work/new-api.cpp"
        "$cxx" -O1 -Wl,--major-subsystem-version,10 -Wl,--minor-subsystem-version,0 -o "$work/win10.exe" "$work/plain.cpp"
        EXPECT="imports GetSystemTimePreciseAsFileTime from KERNEL32.dll, which" \
            case_ "a program importing a function not in the table" fail "Windows NT 10.0\n" "$work/new-api.exe"
        # The start-up code's imports, vetted for the test, leave the header.
        { cat "$source_dir/packaging/windows-imports.txt"
          "${OBJDUMP:-x86_64-w64-mingw32-objdump}" -p "$work/win10.exe" |
              awk '/DLL Name:/ { dll = $3 } /^\t[0-9a-f]+\t +[0-9]+ +[^ <]+$/ && dll != "" { print dll, $3, "5.2" }'
        } >"$work/imports-win10"
        IMPORTS=$work/imports-win10 EXPECT="needs Windows NT 10.0 (its header asks for 10.0)" \
            case_ "a header that asks for Windows 10" fail "$right" "$work/win10.exe"
        IMPORTS=$work/imports-win10 case_ "the same, stated" pass "Windows NT 10.0\n" "$work/win10.exe"
        ;;
    *)
        echo "usage: platforms_test.sh SOURCE_DIR elf|pe MODULE HOST [CXX]" >&2
        exit 2
        ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures cases failed" >&2; exit 1; }
