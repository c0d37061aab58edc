#!/usr/bin/env bash
# The libraries each program links, as its dynamic section names them: the server and
# cuemark-playlist only the C++ standard library and the C library (and in a sanitizer build the
# sanitizers' runtimes), so that neither loads FFmpeg's libraries as it starts; the media module,
# which cuemark-playlist loads for its media command, libavformat.
#
# Usage: tests/linked_libraries_test.sh SERVER PLAYLIST_COMMAND MEDIA_MODULE (- in a build without
# media support)
set -euo pipefail
server=$1 tool=$2 module=$3

command -v readelf >/dev/null || { echo "readelf not found (Debian package binutils)" >&2; exit 1; }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }

status=0
allowed='^(libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+)$'
for program in "$server" "$tool"; do
    libraries=$(needed "$program")
    [ -n "$libraries" ] || { echo "$program: no NEEDED entries found by readelf" >&2; exit 1; }
    while IFS= read -r library; do
        if ! [[ $library =~ $allowed ]]; then
            echo "$program links $library, beyond the C++ standard library and POSIX" >&2
            status=1
        fi
    done <<<"$libraries"
    # Nor through any library it loads.
    if ldd "$program" | grep -E 'libav(format|codec|util)'; then
        echo "$program loads FFmpeg's libraries as it starts" >&2
        status=1
    fi
    [ "$status" -eq 0 ] && echo "$program: $(tr '\n' ' ' <<<"$libraries")"
done

if [ "$module" != - ]; then
    module_libraries=$(needed "$module")
    grep -qE '^libavformat\.so\.[0-9]+$' <<<"$module_libraries" ||
        { echo "$module does not link libavformat: $module_libraries" >&2; status=1; }
fi
exit "$status"
