#!/usr/bin/env bash
# A package is never made without the playground, and the refusal names the
# real cause: no playground built, or one built after the build was
# configured (so the build did not take it). packaging/cpack_prepare.cmake
# is run as CPack runs it, on a staging folder made here.
#   tests/release/playground_message_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# prepare STAGED BUILT: runs the script with the playground in the staging
# folder or not (STAGED) and in the playground folder or not (BUILT).
prepare() {
    rm -rf "$work/staging" "$work/playground"
    mkdir -p "$work/staging/runtime/pkg/playground" "$work/playground"
    [ "$1" = yes ] && echo page >"$work/staging/runtime/pkg/playground/index.html"
    [ "$2" = yes ] && echo page >"$work/playground/index.html"
    cmake -DCPACK_TEMPORARY_DIRECTORY="$work/staging" -DCPACK_PACKAGE_FILE_NAME=pkg \
        -DCPACK_BOXES_PLAYGROUND_DIR="$work/playground" -DCPACK_BOXES_SOURCE_DIR="$source_dir" \
        -P "$source_dir/packaging/cpack_prepare.cmake" >"$work/out" 2>&1
}

while IFS='|' read -r name staged built want words; do
    if prepare "$staged" "$built"; then got=pass; else got=fail; fi
    message=$(tr -s ' \n' ' ' <"$work/out")
    if [ "$got" != "$want" ] || [[ $message != *"$words"* ]]; then
        echo "FAIL $name: $got, want $want with \"$words\":" >&2
        sed 's/^/    /' "$work/out" >&2
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
done <<'TABLE'
the playground staged|yes|yes|pass|
no playground built|no|no|fail|No playground in
a playground built after the build was configured|no|yes|fail|was built after this build was configured
TABLE
[ "$failures" -eq 0 ] || exit 1
