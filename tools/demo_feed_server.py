#!/usr/bin/env python3
"""The demo's feed server: a stand-in for the real one, on 127.0.0.1 only.

It answers every feed request with a good answer ("OK", the transition speed,
the seconds per picture). With --ask it holds each feed request instead:
it writes "request PATH" on stdout and answers once a line arrives on stdin,
the good answer for "ok", "NO" for any other line or the end of stdin. That
lets whoever runs it act at the moments the program asks, before it knows
the answer.

The port (0 picks a free one) is printed on stdout as soon as the server
listens.

    tools/demo_feed_server.py --speed 5 --seconds 3 --port 8765 [--ask]
"""

import argparse
import sys
import threading
from http.server import BaseHTTPRequestHandler

sys.dont_write_bytecode = True
from loopback_http import serve  # noqa: E402


class DemoFeed:
    def __init__(self, speed, seconds, ask):
        self.good = f"OK\n{speed}\n{seconds}\n".encode()
        self.ask = ask
        # One request is asked about at a time: the lines on stdin answer
        # the requests in the order they were written.
        self.asking = threading.Lock()

    def answer(self, path):
        if not self.ask:
            return self.good
        with self.asking:
            print(f"request {path}", flush=True)
            return self.good if sys.stdin.readline().strip() == "ok" else b"NO\n"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    feed = None

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        body = self.feed.answer(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--speed", type=int, default=5, help="transition speed of the answer (default 5)")
    parser.add_argument("--seconds", type=int, default=3, help="seconds per picture of the answer (default 3)")
    parser.add_argument("--ask", action="store_true", help="answer each feed request as told on stdin")
    args = parser.parse_args()
    Handler.feed = DemoFeed(args.speed, args.seconds, args.ask)

    return serve(Handler, port=args.port)


if __name__ == "__main__":
    sys.exit(main())
