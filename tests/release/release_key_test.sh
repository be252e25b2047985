#!/usr/bin/env bash
# packaging/check-release-key against READMEs of every kind, with throwaway
# keys made now: a README that names no key yet, no line, or something that
# is not a key refuses; a README that names key A takes a signature by A and
# refuses one by B or of a changed file; BOXES_RELEASE_PUBLIC_KEY overrides
# the README. The project's own README passes only as a key or as "none yet",
# which refuses.
#   tests/release/release_key_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
check=$source_dir/packaging/check-release-key
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset BOXES_RELEASE_PUBLIC_KEY

failures=0
# expect pass|fail NAME COMMAND...
expect() {
    local want=$1 name=$2 got
    shift 2
    if "$@" >"$work/out" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" = "$want" ]; then echo "ok   $name ($got)"; else
        echo "FAIL $name: $got, want $want" >&2
        sed 's/^/    /' "$work/out" >&2
        failures=$((failures + 1))
    fi
}

mkdir a b
for k in a b; do
    (cd "$k" && minisign -G -W -p minisign.pub -s minisign.key >/dev/null 2>&1)
done
key_a=$(sed -n 2p a/minisign.pub) key_b=$(sed -n 2p b/minisign.pub)
printf 'boxes 1.2.3\n' >SHA256SUMS
minisign -S -s a/minisign.key -m SHA256SUMS >/dev/null 2>&1
cp SHA256SUMS by-b && minisign -S -s b/minisign.key -m by-b >/dev/null 2>&1
cp SHA256SUMS changed && cp SHA256SUMS.minisig changed.minisig && printf 'x' >>changed

readme() { printf '# boxes\n\n%s\n\nmore\n' "$1" >"$work/README.md"; }
with_readme() { README=$work/README.md "$check" "$@"; }

# A table of READMEs: what each names, and whether the key is taken.
while IFS='|' read -r name line want; do
    readme "$line"
    expect "$want" "README with $name" with_readme key
    expect "$want" "README with $name: a signature by its key" with_readme verify SHA256SUMS
done <<TABLE
no key yet|    release public key: none yet|fail
no key line|    the key: $key_a|fail
an empty key|    release public key: |fail
a key cut short|    release public key: ${key_a:0:40}|fail
a key with text after it|    release public key: $key_a and more|fail
a secret key's first line|    release public key: $(sed -n 2p a/minisign.key)|fail
key A|    release public key: $key_a|pass
TABLE

readme "    release public key: $key_a"
[ "$(with_readme key)" = "$key_a" ] && echo "ok   the key printed is the README's" ||
    { echo "FAIL the key printed is not the README's" >&2; failures=$((failures + 1)); }
expect fail "a signature by another key" with_readme verify by-b
expect fail "a changed file" with_readme verify changed
expect fail "no signature" with_readme verify README.md
BOXES_RELEASE_PUBLIC_KEY=$key_b expect pass "the key named by BOXES_RELEASE_PUBLIC_KEY" with_readme verify by-b
BOXES_RELEASE_PUBLIC_KEY=$key_b expect fail "the README's key when another is named" with_readme verify SHA256SUMS
BOXES_RELEASE_PUBLIC_KEY="not a key" expect fail "BOXES_RELEASE_PUBLIC_KEY that is not a key" with_readme key

# Random keys near key A (one character changed, dropped or added, at a
# random place) never verify A's signature.
chars=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=
for _ in $(seq 40); do
    at=$((RANDOM % ${#key_a})) c=${chars:$((RANDOM % ${#chars})):1}
    case $((RANDOM % 3)) in
        0) near=${key_a:0:at}$c${key_a:at+1} ;;
        1) near=${key_a:0:at}${key_a:at+1} ;;
        *) near=${key_a:0:at}$c${key_a:at} ;;
    esac
    [ "$near" = "$key_a" ] && continue
    readme "    release public key: $near"
    if with_readme verify SHA256SUMS >/dev/null 2>&1; then
        echo "FAIL a key near A verifies A's signature: $near" >&2
        failures=$((failures + 1))
    fi
done
echo "ok   keys near A refuse A's signature"

# The project's README: a key, or none yet, which refuses.
project=$(sed -n 's/^ *release public key: *//p' "$source_dir/README.md" | head -n 1)
if [ "$project" = "none yet" ]; then
    expect fail "the project's README, which names no key yet" "$check" key
    grep -q "no release key yet" "$work/out" || { echo "FAIL the refusal does not say why" >&2; failures=$((failures + 1)); }
else
    expect pass "the project's README's key" "$check" key
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
