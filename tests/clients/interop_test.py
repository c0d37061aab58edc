"""The server against the HTTP clients people use, each reusing its connection where it can: 200
back-to-back "/step" requests in order, a HEAD that gets the head alone, one more GET after it.
Then a silent connection, which must not keep a second client waiting past the server's limit.

Usage: interop_test.py SERVER_BINARY (run by ctest)."""

import itertools
import json
import pathlib
import re
import socket
import subprocess
import sys
import time
import unittest

from served import URL, served

SERVER = None  # from the command line
HERE = pathlib.Path(__file__).resolve().parent

PLAYLIST = json.dumps([{"path": "a.mp4", "frames": 50},
                       {"path": "bb.mp4", "frames": 100},
                       {"path": "ccc.mp4", "frames": 150}])
STEPS = 200
# 200 GETs from index 0, so the HEAD gets item 200 % 3 = 2 and stores 0 for the last GET.
PLAN = ["GET"] * STEPS + ["HEAD", "GET"]


# Each client sends the PLAN to /step and returns one (method, status, Content-Length, body) per
# reply, as the client itself reports them; the length is None when the client saw no such header.

def curl(plan):
    # One curl process for all URLs keeps one connection cache; `--next -I` makes the HEAD.
    mark = "\n@@ %{http_code} %header{content-length}\n"
    arguments = ["curl"]
    for method, run in itertools.groupby(plan):
        if len(arguments) > 1:
            arguments.append("--next")
        arguments += ["--silent", "--show-error", "--max-time", "30", "--write-out", mark]
        # --verbose: curl tells bytes after the head of a HEAD reply ("Excess found") only then.
        arguments += (["--head", "--verbose"] if method == "HEAD" else [])
        arguments += [URL + "/step"] * len(list(run))
    done = subprocess.run(arguments, capture_output=True, timeout=60)
    if done.returncode != 0 or b"Excess found" in done.stderr:
        raise AssertionError(f"curl, status {done.returncode}:\n{done.stderr.decode()}")
    pieces = re.findall(rb"(.*?)\n@@ (\d+) ([0-9]*)\n", done.stdout, re.DOTALL)
    replies = []
    for method, (content, status, length) in zip(plan, pieces):
        if method == "HEAD":  # --head prints the head; what follows it would be a body
            content = content.partition(b"\r\n\r\n")[2]
        replies.append((method, int(status), int(length) if length else None, content))
    return replies


def python_http_client(plan):
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", 7878, timeout=10)
    replies = []
    for method in plan:
        connection.request(method, "/step")
        response = connection.getresponse()
        body = response.read()
        length = response.getheader("Content-Length")
        replies.append((method, response.status, int(length) if length else None, body))
    connection.close()
    return replies


def requests_session(plan):
    import requests
    replies = []
    with requests.Session() as session:
        for method in plan:
            response = session.request(method, URL + "/step", timeout=10)
            length = response.headers.get("Content-Length")
            replies.append((method, response.status_code, int(length) if length else None,
                            response.content))
    return replies


def node_http_keep_alive(plan):
    done = subprocess.run(["node", str(HERE / "node_http_client.js"), *plan],
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"node failed ({done.returncode}): {done.stderr.decode()}")
    replies = []
    for line in done.stdout.decode().splitlines():
        reply = json.loads(line)
        length = reply["length"]
        replies.append((reply["method"], reply["status"], int(length) if length else None,
                        reply["body"].encode()))
    return replies


CLIENTS = [
    ("curl, many URLs on one command line, and curl -I", curl),
    ("Python http.client, one HTTPConnection", python_http_client),
    ("Python requests.Session", requests_session),
    ("Node http, keep-alive agent", node_http_keep_alive),
]


class ClientInterop(unittest.TestCase):
    def test_every_client_steps_in_order_and_heads_without_a_body(self):
        items = json.loads(PLAYLIST)
        expected = [{"frames": items[i % 3]["frames"], "index": i % 3,
                     "path": items[i % 3]["path"], "seek": 0.0} for i in range(STEPS)]
        for name, client in CLIENTS:
            with self.subTest(client=name), \
                    served(SERVER, {"playlist.json": PLAYLIST, "index.txt": "0"}) as server:
                replies = client(PLAN)
                self.assertEqual(len(replies), len(PLAN))
                self.assertEqual([r[1] for r in replies], [200] * len(PLAN))
                gets = replies[:STEPS]
                self.assertEqual([json.loads(r[3]) for r in gets], expected)
                self.assertEqual([r[2] for r in gets], [len(r[3]) for r in gets])
                _, _, head_length, head_body = replies[STEPS]
                self.assertEqual(head_body, b"")
                self.assertEqual(head_length, len(gets[2][3]))  # the GET of the same item
                self.assertEqual(replies[STEPS + 1][3], gets[0][3])  # the HEAD stored 0
                self.assertEqual(server.read("index.txt"), "1")
                self.assertEqual(server.output().splitlines()[1:], ['"/step"'] * len(PLAN))
                self.assertEqual(server.errors(), "")

    def test_a_silent_connection_is_let_go_for_the_next_client(self):
        with served(SERVER, {"playlist.json": PLAYLIST, "index.txt": "0"}) as server:
            with socket.create_connection(("127.0.0.1", 7878)) as silent:
                began = time.monotonic()
                # The server takes this one after the silent one, once it has let that go.
                done = subprocess.run(["curl", "--silent", "--show-error", "--max-time", "10",
                                       URL + "/step"], capture_output=True, timeout=30)
                waited = time.monotonic() - began
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual(json.loads(done.stdout)["index"], 0)
                self.assertGreater(waited, 4)  # it did wait behind the silent connection
                silent.settimeout(5)
                self.assertEqual(silent.recv(1024), b"")  # closed without a reply
            self.assertEqual(server.errors(), "No reply: the peer sent nothing within 5 seconds\n")
            self.assertEqual(server.output().splitlines()[1:], ['"/step"'])


if __name__ == "__main__":
    SERVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
