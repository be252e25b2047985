#!/bin/sh
# gridhost.exe under wine with a file size limit (ulimit -f) far below what
# it must write. A Windows program cannot set how wine takes SIGXFSZ:
#   - left to its default, the signal ends wine mid-write; the temporary file,
#     marked to be deleted on close, goes with the process, and the old file
#     stays as it was;
#   - ignored by whoever starts wine (as gridhost's Linux build ignores it
#     itself), the write fails, and gridhost says so with exit status 5.
# Either way nothing is left beside the old file.
#   file_size_limit_under_wine.sh WINE_RUN BUILD_DIR GRIDHOST MODULE SETTINGS
set -u
wine_run=$1 build=$2 gridhost=$3 module=$4 settings=$5
folder=$(mktemp -d)
trap 'rm -rf "$folder" "$folder.err"' EXIT
# The prefix and wine's session first, outside the limit: they write large
# files of their own, and the session lives on for the runs that follow.
"$wine_run" "$build" cmd.exe /c exit >/dev/null 2>&1 || exit 1

fail() { echo "FAIL ($1): $2"; echo "exit status $status; standard error:"; cat "$folder.err"; exit 1; }
for xfsz in default ignored; do
    printf 'the old OBJ\n' > "$folder/old.obj"
    status=0
    (
        ulimit -f 10
        [ "$xfsz" = ignored ] && trap '' XFSZ
        exec "$wine_run" "$build" "$gridhost" --keep-zero-area --obj "$folder/old.obj" "$module" "$settings"
    ) >/dev/null 2>"$folder.err" || status=$?
    [ "$status" -ne 0 ] || fail $xfsz "exit status 0 under a 10 KB file size limit"
    [ "$(cat "$folder/old.obj")" = "the old OBJ" ] || fail $xfsz "the old file changed"
    [ "$(ls -A "$folder")" = "old.obj" ] || fail $xfsz "left behind: $(ls -A "$folder")"
    if [ "$xfsz" = ignored ]; then
        [ "$status" -eq 5 ] || fail $xfsz "not exit status 5"
        grep -q "^gridhost: cannot write $folder/old.obj: " "$folder.err" || fail $xfsz "no message"
    fi
    echo "SIGXFSZ $xfsz: exit status $status $(cat "$folder.err")"
done
