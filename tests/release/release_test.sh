#!/usr/bin/env bash
# The release as a user checks it: runs scripts/release (which makes and
# checks the four packages with scripts/check-package) with a throwaway
# minisign key and a throwaway self-signed certificate made now, then checks
# what it wrote as a user would: SHA256SUMS over the four packages, its
# minisign signature, and the Authenticode signatures of boxes.dll and
# gridhost.exe inside the Windows package; a changed byte must fail each.
# The build's own binaries stay unsigned. scripts/test-all runs it after the
# windows and linux builds.
#   tests/release/release_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
source "$root/tests/release/throwaway_keys.sh"

fail() {
    echo "release_test: $*" >&2
    exit 1
}
# flipped FILE OFFSET: a copy of FILE with the byte at OFFSET inverted.
flipped() {
    cp "$1" "$1.flipped"
    local byte
    byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
    printf "$(printf '\\%03o' $((255 - byte)))" | dd of="$1.flipped" bs=1 seek="$2" conv=notrunc status=none
}

BOXES_AUTHENTICODE_CERT=$work/signer.crt BOXES_AUTHENTICODE_KEY=$work/signer.key \
    BOXES_AUTHENTICODE_PASSWORD=$cert_password BOXES_AUTHENTICODE_CAFILE=$work/signer.crt \
    BOXES_MINISIGN_KEY=$work/minisign.key BOXES_MINISIGN_PASSWORD=$minisign_password \
    BOXES_RELEASE_PUBLIC_KEY=$(sed -n 2p "$work/minisign.pub") \
    "$root/scripts/release" "$work/release" 2>&1 | tee "$work/release.log"
for password in "$minisign_password" "$cert_password"; do
    if grep -qF "$password" "$work/release.log"; then fail "a password shows in what scripts/release printed"; fi
done

cd "$work/release"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/linux/CMakeCache.txt")
expected=$(printf '%s\n' "boxes-$version-win64.zip" "boxes-$version-win64-debug.zip" \
    "boxes-$version-linux-$(uname -m).tar.gz" "boxes-$version-linux-$(uname -m)-debug.tar.gz" SHA256SUMS SHA256SUMS.minisig | sort)
[ "$(ls | sort)" = "$expected" ] || fail "the release folder holds $(ls | tr '\n' ' '), not the four packages, SHA256SUMS and its signature"
[ "$(cut -d' ' -f3- SHA256SUMS | sort)" = "$(grep -v '^SHA256SUMS' <<<"$expected")" ] ||
    fail "SHA256SUMS does not list exactly the four packages"

# As the README tells a user.
sha256sum -c SHA256SUMS || fail "SHA256SUMS does not match the packages"
minisign -Vm SHA256SUMS -p "$work/minisign.pub" || fail "SHA256SUMS.minisig does not verify"
flipped SHA256SUMS 10
cp SHA256SUMS.minisig SHA256SUMS.flipped.minisig
if minisign -Vm SHA256SUMS.flipped -p "$work/minisign.pub" >/dev/null 2>&1; then fail "a changed SHA256SUMS verifies"; fi
zip=boxes-$version-win64.zip
size=$(stat -c %s "$zip")
flipped "$zip" $((size / 2))
mv "$zip" "$zip.kept" && mv "$zip.flipped" "$zip"
if sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1; then fail "a changed package matches SHA256SUMS"; fi
mv "$zip.kept" "$zip"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$work/release/$zip")
for binary in boxes.dll gridhost.exe; do
    file=$work/unpacked/boxes-$version-win64/$binary
    osslsigncode verify -CAfile "$work/signer.crt" -in "$file" >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log" >&2; fail "$binary in $zip does not verify"; }
    flipped "$file" $(($(stat -c %s "$file") / 3))
    if osslsigncode verify -CAfile "$work/signer.crt" -in "$file.flipped" >/dev/null 2>&1; then
        fail "$binary with a changed byte verifies"
    fi
    # The build's own copy, which the reproducibility check compares, is
    # unsigned: its certificate table is empty.
    header=$(x86_64-w64-mingw32-objdump -p "$root/build/windows/dist/$binary")
    grep -Eq '^Entry 4 0+ 0+ Security Directory' <<<"$header" || fail "build/windows/dist/$binary is signed"
    echo "release_test: $binary in $zip: signature verified, a changed byte fails it"
done
echo "release_test: the signed release verifies; changed bytes fail SHA256SUMS, its signature and the Authenticode signatures"
