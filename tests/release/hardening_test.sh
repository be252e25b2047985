#!/usr/bin/env bash
# packaging/check-hardening against binaries built here with and without each
# protection: it must pass the protected ones and refuse every other.
#   tests/release/hardening_test.sh SOURCE_DIR elf|pe CXX
# elf builds with the system's compiler (CXX), pe with mingw-w64's.
set -euo pipefail
source_dir=$1 kind=$2 cxx=$3
check=$source_dir/packaging/check-hardening
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/lib.cpp" <<'CPP'
#include <cstdio>
extern "C" int entry(const char* s) { return std::puts(s); }
CPP
cat >"$work/main.cpp" <<'CPP'
#include <cstdio>
int main() { return std::puts("main") < 0; }
CPP

failures=0
# case NAME pass|fail SOURCE FLAGS...: builds SOURCE with FLAGS into NAME and
# runs the check on it.
case_() {
    local name=$1 want=$2 source=$3 got
    shift 3
    local out=$work/${name// /-}
    # mingw-w64 names a program without a suffix NAME.exe.
    if [ "$kind" = pe ]; then
        case " $* " in *" -shared "*) out+=.dll ;; *) out+=.exe ;; esac
    fi
    rm -f "$out"
    if ! "$cxx" -O1 "$@" -o "$out" "$work/$source" 2>"$work/build.log" || [ ! -f "$out" ]; then
        echo "FAIL $name: cannot build it:" >&2
        cat "$work/build.log" >&2
        failures=$((failures + 1))
        return
    fi
    if "$check" "$out" >"$work/out" 2>&1; then got=pass; else got=fail; fi
    # A refusal must be the check's own, naming what is missing.
    if [ "$got" = fail ] && ! grep -q '^check-hardening: ' "$work/out"; then got=error; fi
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: the check says $got, want $want" >&2
        sed 's/^/    /' "$work/out" >&2
        failures=$((failures + 1))
    else
        echo "ok   $name ($got): $(cat "$work/out")"
    fi
}

case $kind in
    elf)
        now=(-Wl,-z,relro -Wl,-z,now)
        case_ "shared object, full RELRO" pass lib.cpp -shared -fPIC "${now[@]}"
        case_ "PIE executable, full RELRO" pass main.cpp -fPIE -pie "${now[@]}"
        case_ "shared object, lazy binding" fail lib.cpp -shared -fPIC -Wl,-z,relro -Wl,-z,lazy
        case_ "executable, lazy binding" fail main.cpp -fPIE -pie -Wl,-z,relro -Wl,-z,lazy
        case_ "shared object, no RELRO" fail lib.cpp -shared -fPIC -Wl,-z,norelro -Wl,-z,now
        case_ "executable, no RELRO" fail main.cpp -fPIE -pie -Wl,-z,norelro -Wl,-z,now
        case_ "executable stack" fail main.cpp -fPIE -pie "${now[@]}" -Wl,-z,execstack
        case_ "executable at a fixed address" fail main.cpp -fno-PIE -no-pie "${now[@]}"
        ;;
    pe)
        case_ "DLL as linked by default" pass lib.cpp -shared
        case_ "program as linked by default" pass main.cpp
        case_ "DLL without ASLR" fail lib.cpp -shared -Wl,--disable-dynamicbase
        case_ "DLL without 64-bit ASLR" fail lib.cpp -shared -Wl,--disable-high-entropy-va
        case_ "DLL without DEP" fail lib.cpp -shared -Wl,--disable-nxcompat
        case_ "program without ASLR" fail main.cpp -Wl,--disable-dynamicbase
        case_ "program without 64-bit ASLR" fail main.cpp -Wl,--disable-high-entropy-va
        case_ "program without DEP" fail main.cpp -Wl,--disable-nxcompat
        case_ "program without relocations" fail main.cpp -Wl,--disable-reloc-section
        ;;
    *)
        echo "usage: hardening_test.sh SOURCE_DIR elf|pe CXX" >&2
        exit 2
        ;;
esac

# What is no binary of either kind.
printf 'MZ but nothing more' >"$work/short"
printf '\177ELF truncated' >"$work/truncated"
: >"$work/empty"
for file in short truncated empty missing; do
    if "$check" "$work/$file" >"$work/out" 2>&1 || ! grep -q '^check-hardening: ' "$work/out"; then
        echo "FAIL the check does not refuse the file $file with a message of its own" >&2
        failures=$((failures + 1))
    else
        echo "ok   refuses $file: $(cat "$work/out")"
    fi
done

[ "$failures" -eq 0 ] || { echo "$failures cases failed" >&2; exit 1; }
