#!/usr/bin/env bash
# The changelog check (packaging/check_changelog.cmake) against a table of
# changelogs, each of which it must pass or refuse for version 1.1.0:
#   tests/release/changelog_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# check NAME pass|fail TEXT: printf's escapes (\n, \r) are read in TEXT.
check() {
    local name=$1 want=$2 text=$3 got
    printf "$text" >"$work/CHANGELOG.md"
    if cmake -DCHANGELOG="$work/CHANGELOG.md" -DVERSION=1.1.0 -P "$source_dir/packaging/check_changelog.cmake" \
        >"$work/out" 2>&1; then got=pass; else got=fail; fi
    # A refusal is the check's own message, not CMake failing on the input.
    if [ "$got" = fail ] && ! grep -q 'check_changelog.cmake:[0-9]* (message)' "$work/out"; then got=error; fi
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: the check says $got, want $want" >&2
        sed 's/^/    /' "$work/out" >&2
        failures=$((failures + 1))
    else
        echo "ok   $name ($got)"
    fi
}

head='# Changelog\n\nKeep a Changelog, [Unreleased] and [1.0.0] are named here in prose.\n\n'
old='## [1.0.0] - 2026-12-14\n\n### Added\n\n- The first release.\n'
new='## [1.1.0] - 2026-12-15\n\n### Added\n\n- The playground.\n\n'

# What a release may ship.
check "dated section first" pass "$head$new$old"
check "empty Unreleased above it" pass "$head## [Unreleased]\n\n$new$old"
check "empty Unreleased, CR LF line ends" pass "${head//\\n/\\r\\n}## [Unreleased]\r\n\r\n${new//\\n/\\r\\n}"
check "the only section" pass "$head$new"
check "leap day" pass "${head}## [1.1.0] - 2028-02-29\n\n- x\n"
check "no title, text with ; and [ ]" pass "## [1.1.0] - 2026-12-15\n\n- a; b [c] ]]\n"

# What it may not.
check "entries under Unreleased" fail "$head## [Unreleased]\n\n- not released yet\n\n$new$old"
check "an empty subsection under Unreleased" fail "$head## [Unreleased]\n\n### Added\n\n$new$old"
check "entries under Unreleased below the version" fail "$head$new## [Unreleased]\n\n- stray\n\n$old"
check "unreleased spelt otherwise" fail "$head## Unreleased\n\n- x\n\n$new"
check "unreleased in lower case" fail "$head## [unreleased]\n\n- x\n\n$new"
check "no section for the version" fail "$head## [Unreleased]\n\n- x\n\n$old"
check "no section at all" fail "$head"
check "an empty file" fail ""
check "undated" fail "$head## [1.1.0]\n\n- x\n\n$old"
check "dated later" fail "$head## [1.1.0] - TBD\n\n- x\n\n$old"
check "month 13" fail "$head## [1.1.0] - 2026-13-01\n\n- x\n"
check "month 00" fail "$head## [1.1.0] - 2026-00-10\n\n- x\n"
check "day 00" fail "$head## [1.1.0] - 2026-12-00\n\n- x\n"
check "31 November" fail "$head## [1.1.0] - 2026-11-31\n\n- x\n"
check "29 February in a common year" fail "$head## [1.1.0] - 2026-02-29\n\n- x\n"
check "29 February 2100" fail "$head## [1.1.0] - 2100-02-29\n\n- x\n"
check "a two-digit year" fail "$head## [1.1.0] - 26-12-15\n\n- x\n"
check "text after the date" fail "$head## [1.1.0] - 2026-12-15 [YANKED]\n\n- x\n"
check "another version first" fail "$head## [1.2.0] - 2026-12-20\n\n- x\n\n$new$old"
check "the version below an older one" fail "$head$old$new"
check "the version twice" fail "$head$new$new$old"
check "an empty section" fail "$head## [1.1.0] - 2026-12-15\n\n$old"
check "a longer version that starts alike" fail "$head## [1.1.0.1] - 2026-12-15\n\n- x\n"
check "a version that ends alike" fail "$head## [11.1.0] - 2026-12-15\n\n- x\n"
check "a version with another separator" fail "$head## [1x1x0] - 2026-12-15\n\n- x\n"
check "a heading of another level" fail "$head### [1.1.0] - 2026-12-15\n\n- x\n"

# The check's own arguments.
printf '## [1.1.0] - 2026-12-15\n\n- x\n' >"$work/CHANGELOG.md"
for bad in "-DVERSION=1.1" "-DVERSION=1.1.0;x" "-DCHANGELOG=$work/missing.md" "-DCHANGELOG=$work"; do
    args=(-DCHANGELOG="$work/CHANGELOG.md" -DVERSION=1.1.0 "$bad")
    if cmake "${args[@]}" -P "$source_dir/packaging/check_changelog.cmake" >"$work/out" 2>&1 ||
        ! grep -q 'check_changelog.cmake:[0-9]* (message)' "$work/out"; then
        echo "FAIL the check does not refuse $bad with a message of its own" >&2
        failures=$((failures + 1))
    else
        echo "ok   refuses $bad"
    fi
done

[ "$failures" -eq 0 ] || { echo "$failures cases failed" >&2; exit 1; }
