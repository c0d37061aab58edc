#!/usr/bin/env bash
# The libraries each program links, as its dynamic section names them: the server only the C++
# standard library and the C library (and in a sanitizer build the sanitizers' runtimes), so that
# it never pulls FFmpeg's libraries; cuemark-playlist, built with media support, libavformat.
#
# Usage: tests/linked_libraries_test.sh SERVER PLAYLIST_COMMAND MEDIA (ON or OFF)
set -euo pipefail
server=$1 tool=$2 media=$3

command -v readelf >/dev/null || { echo "readelf not found (Debian package binutils)" >&2; exit 1; }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }

status=0
allowed='^(libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+)$'
server_libraries=$(needed "$server")
[ -n "$server_libraries" ] || { echo "$server: no NEEDED entries found by readelf" >&2; exit 1; }
while IFS= read -r library; do
    if ! [[ $library =~ $allowed ]]; then
        echo "$server links $library, beyond the C++ standard library and POSIX" >&2
        status=1
    fi
done <<<"$server_libraries"
# Nor through any library it loads.
if ldd "$server" | grep -E 'libav(format|codec|util)'; then
    echo "$server loads FFmpeg's libraries" >&2
    status=1
fi

tool_libraries=$(needed "$tool")
if [ "$media" = ON ]; then
    grep -qE '^libavformat\.so\.[0-9]+$' <<<"$tool_libraries" ||
        { echo "$tool does not link libavformat: $tool_libraries" >&2; status=1; }
elif grep -E '^libav' <<<"$tool_libraries"; then
    echo "$tool links FFmpeg's libraries in a build without media support" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "$server: $(tr '\n' ' ' <<<"$server_libraries")"
exit "$status"
