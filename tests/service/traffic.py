#!/usr/bin/env python3
"""Requests to the installed service on 127.0.0.1:7878, for scripts/check-service, which runs it
inside the booted container. Python 3's standard library only.

  traffic.py body PLAYLIST INDEX       print the body "/step" gives for the item INDEX
  traffic.py mix PLAYLIST NEXT COUNT SEED
      send COUNT requests mixing GET /step, HEAD /step, GET /init and paths that must get the 404,
      one connection each; NEXT is the index the first "/step" must hand out. Every request must
      be answered, "/step" with the item at the index that follows the previous one, "/init"
      with the item of the local hour (the playlist is one item an hour). Prints the index the
      next "/step" must hand out; exits 1 at the first wrong or missing answer."""

import json
import random
import socket
import sys
import time

ADDRESS = ("127.0.0.1", 7878)
NOT_FOUND_PATHS = ["/", "/steps", "/init/", "/step?x=1", "/favicon.ico", "/INIT"]


def exchange(request):
    """Sends one request and reads the whole answer, until the server closes the connection."""
    with socket.create_connection(ADDRESS, timeout=10) as connection:
        connection.sendall(request)
        chunks = []
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


def split_answer(answer):
    """The status line, the header fields (lower-case names) and the body of an answer."""
    head, separator, body = answer.partition(b"\r\n\r\n")
    if not separator:
        raise ValueError("no end of head")
    status, *lines = head.decode("ascii").split("\r\n")
    fields = {}
    for line in lines:
        field, colon, value = line.partition(":")
        if not colon:
            raise ValueError(f"bad header line {line!r}")
        fields[field.strip().lower()] = value.strip()
    return status, fields, body


def step_body(items, index):
    item = items[index]
    path = json.dumps(item["path"], separators=(",", ":"))
    return f'{{"frames":{item["frames"]},"index":{index},"path":{path},"seek":0.0}}'.encode()


def hours():
    return time.localtime().tm_hour


def mix(items, next_index, count, seed):
    rng = random.Random(seed)
    kinds = ["GET /step"] * 10 + ["HEAD /step"] * 4 + ["GET /init"] * 3 + ["404"] * 3
    sent = dict.fromkeys(["GET /step", "HEAD /step", "GET /init", "404"], 0)
    for number in range(1, count + 1):
        kind = rng.choice(kinds)
        if kind == "404":
            target = rng.choice(NOT_FOUND_PATHS)
            method = rng.choice(["GET", "HEAD", "POST"])
        else:
            method, target = kind.split()
        request = f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1:7878\r\n\r\n".encode()
        hour_before = hours()
        answer = b""
        try:
            answer = exchange(request)
            hour_after = hours()
            status, fields, body = split_answer(answer)
            if kind == "404":
                if status != "HTTP/1.1 404 NOT FOUND" or body:
                    raise ValueError("not the 404 reply")
                sent[kind] += 1
                continue
            if status != "HTTP/1.1 200 OK":
                raise ValueError(f"status {status!r}")
            if kind == "GET /init":
                reply = json.loads(body)
                index = reply["index"]
                if index not in {hour_before, hour_after}:
                    raise ValueError(f"item {index} at local hour {hour_before}")
                item = items[index]
                if (reply["frames"], reply["path"]) != (item["frames"], item["path"]):
                    raise ValueError("not the item of the playlist")
                if not 0 <= reply["seek"] < item["frames"] / 50:
                    raise ValueError("seek outside the item")
            else:
                expected = step_body(items, next_index)
                if fields.get("content-length") != str(len(expected)):
                    raise ValueError(f"Content-Length is not {len(expected)}")
                if body != (expected if method == "GET" else b""):
                    raise ValueError(f"body is not {expected!r}")
                index = next_index
            next_index = (index + 1) % len(items)
            sent[kind] += 1
        except (OSError, ValueError, KeyError, TypeError) as error:
            print(f"request {number} of {count} ({request!r}): {error}; "
                  f"answer {answer!r}", file=sys.stderr)
            return 1
    print(", ".join(f"{n} {kind}" for kind, n in sent.items()), file=sys.stderr)
    print(next_index)
    return 0


def main(argv):
    with open(argv[2], encoding="utf-8") as playlist:
        items = json.load(playlist)
    if argv[1] == "body" and len(argv) == 4:
        sys.stdout.buffer.write(step_body(items, int(argv[3])))
        return 0
    if argv[1] == "mix" and len(argv) == 6:
        return mix(items, int(argv[3]), int(argv[4]), int(argv[5]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
