#!/usr/bin/env bash
# packaging/sign with a throwaway minisign key and a throwaway self-signed
# code-signing certificate, both made here: signs copies of this build's
# Windows binaries and a SHA256SUMS, checks that each signature verifies,
# that a changed byte makes it fail, that a wrong password signs nothing, and
# that no password shows in what the signing prints.
#   tests/release/signing_test.sh SOURCE_DIR MODULE HOST
set -euo pipefail
source_dir=$(realpath "$1") module=$(realpath "$2") host=$(realpath "$3")
sign=$source_dir/packaging/sign
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset BOXES_AUTHENTICODE_PKCS12 BOXES_AUTHENTICODE_CERT BOXES_AUTHENTICODE_KEY BOXES_AUTHENTICODE_PASSWORD \
    BOXES_AUTHENTICODE_TIMESTAMP BOXES_MINISIGN_KEY BOXES_MINISIGN_PASSWORD BOXES_MINISIGN_COMMENT

failures=0
ok() { echo "ok   $*"; }
bad() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
# expect pass|fail NAME COMMAND...
expect() {
    local want=$1 name=$2 got
    shift 2
    if "$@" >"$work/out" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" = "$want" ]; then ok "$name ($got)"; else bad "$name: $got, want $want"; sed 's/^/    /' "$work/out" >&2; fi
}
# flip FILE OFFSET: a copy of FILE, FILE.flipped, with the byte at OFFSET inverted.
flip() {
    cp "$1" "$1.flipped"
    local byte
    byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
    printf "$(printf '\\%03o' $((255 - byte)))" | dd of="$1.flipped" bs=1 seek="$2" conv=notrunc status=none
    cmp -s "$1" "$1.flipped" && { echo "flip did not change $1" >&2; exit 1; }
    return 0
}

# Throwaway keys and passwords, made now.
source "$source_dir/tests/release/throwaway_keys.sh"

# Nothing configured: nothing to sign with.
expect fail "no Authenticode key configured" "$sign" configured authenticode
expect fail "no minisign key configured" "$sign" configured minisign
expect fail "minisign without a key" "$sign" minisign "$module"

# Authenticode, with the key and certificate as files, and as PKCS#12.
cp "$module" boxes.dll
cp "$host" gridhost.exe
cp "$module" boxes-p12.dll
log=$work/signing.log
: >"$log"
(
    failures=0
    export BOXES_AUTHENTICODE_CERT=signer.crt BOXES_AUTHENTICODE_KEY=signer.key BOXES_AUTHENTICODE_PASSWORD=$cert_password
    expect pass "configured by certificate and key" "$sign" configured authenticode
    "$sign" authenticode boxes.dll gridhost.exe >>"$log" 2>&1
    cp "$module" wrong-password.dll
    BOXES_AUTHENTICODE_PASSWORD=not-the-password expect fail "a wrong password" "$sign" authenticode wrong-password.dll
    cat "$work/out" >>"$log"
    cmp -s "$module" wrong-password.dll && ok "a wrong password leaves the file as it was" ||
        bad "a wrong password changed the file"
    BOXES_AUTHENTICODE_PKCS12=signer.p12 expect fail "PKCS#12 and certificate both" "$sign" authenticode wrong-password.dll
    BOXES_AUTHENTICODE_KEY= expect fail "a certificate without its key" "$sign" authenticode wrong-password.dll
    BOXES_AUTHENTICODE_KEY=missing.key expect fail "a key that is not there" "$sign" authenticode wrong-password.dll
    exit "$failures"
) || failures=$((failures + $?))
BOXES_AUTHENTICODE_PKCS12=signer.p12 BOXES_AUTHENTICODE_PASSWORD=$cert_password \
    "$sign" authenticode boxes-p12.dll >>"$log" 2>&1

for file in boxes.dll gridhost.exe boxes-p12.dll; do
    cmp -s "$file" "$module" && bad "$file is unchanged by signing"
    expect pass "$file verifies" osslsigncode verify -CAfile signer.crt -in "$file"
    # Signed by the throwaway certificate, and still the binary it was:
    # the signature lies in the certificate table, after the image.
    grep -q 'boxes throwaway test signer' "$work/out" || bad "$file: the signer is not named in the verification"
    original=$module
    [ "$file" = gridhost.exe ] && original=$host
    size=$(stat -c %s "$original")
    # A changed byte in the code, in the middle of the image, and in the
    # last byte of the unsigned image.
    for offset in $((size / 2)) $((size - 1)); do
        flip "$file" "$offset"
        expect fail "$file with byte $offset changed" osslsigncode verify -CAfile signer.crt -in "$file.flipped"
    done
    # Another certificate does not vouch for it.
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=someone else" -keyout other.key -out other.crt 2>/dev/null
    expect fail "$file against another certificate" osslsigncode verify -CAfile other.crt -in "$file"
done

# minisign, on a SHA256SUMS.
sha256sum boxes.dll gridhost.exe >SHA256SUMS
(
    failures=0
    export BOXES_MINISIGN_KEY=minisign.key BOXES_MINISIGN_PASSWORD=$minisign_password BOXES_MINISIGN_COMMENT="boxes test"
    expect pass "configured by a minisign key" "$sign" configured minisign
    "$sign" minisign SHA256SUMS >>"$log" 2>&1
    cp SHA256SUMS other
    BOXES_MINISIGN_PASSWORD=not-the-password expect fail "a wrong minisign password" "$sign" minisign other
    cat "$work/out" >>"$log"
    [ ! -e other.minisig ] && ok "a wrong minisign password leaves no signature" || bad "a wrong password left other.minisig"
    exit "$failures"
) || failures=$((failures + $?))
expect pass "SHA256SUMS verifies" minisign -V -p minisign.pub -m SHA256SUMS
grep -q 'Trusted comment: boxes test' "$work/out" || bad "the trusted comment is not the one given"
for offset in 0 70 $(($(stat -c %s SHA256SUMS) - 1)); do
    flip SHA256SUMS "$offset"
    mv SHA256SUMS SHA256SUMS.kept
    mv SHA256SUMS.flipped SHA256SUMS
    expect fail "SHA256SUMS with byte $offset changed" minisign -V -p minisign.pub -m SHA256SUMS
    mv SHA256SUMS.kept SHA256SUMS
done
flip SHA256SUMS.minisig 200
expect fail "a changed signature" minisign -V -p minisign.pub -m SHA256SUMS -x SHA256SUMS.minisig.flipped
printf '%s\n%s\n' x x | minisign -G -p other-minisign.pub -s other-minisign.key >/dev/null 2>&1
expect fail "SHA256SUMS against another key" minisign -V -p other-minisign.pub -m SHA256SUMS

# What the signing printed names no password.
for password in "$minisign_password" "$cert_password"; do
    if grep -qF "$password" "$log"; then bad "a password shows in what the signing printed"; fi
done
[ -s "$log" ] || bad "the signing printed nothing to check"

[ "$failures" -eq 0 ] || { echo "$failures cases failed" >&2; exit 1; }
