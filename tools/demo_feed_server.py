#!/usr/bin/env python3
"""The demo's feed server: a stand-in for the real one, on 127.0.0.1 only.

It answers every feed request with a good answer ("OK", the transition speed,
the seconds per picture) until it is told to refuse:

  GET /control/refuse     from now on the feed answers "NO"
  GET /control/accept     from now on the feed answers the good answer again
  GET /control/requests   the number of feed requests served so far

Every other path is a feed request. The port (0 picks a free one) is printed
on stdout as soon as the server listens.

    tools/demo_feed_server.py --speed 5 --seconds 3 --port 8765
"""

import argparse
import sys
import threading
from http.server import BaseHTTPRequestHandler

sys.dont_write_bytecode = True
from loopback_http import serve  # noqa: E402


class DemoFeed:
    def __init__(self, speed, seconds):
        self.good = f"OK\n{speed}\n{seconds}\n".encode()
        self.refusing = False
        self.requests = 0
        self.lock = threading.Lock()

    def answer(self):
        with self.lock:
            self.requests += 1
            return b"NO\n" if self.refusing else self.good

    def control(self, command):
        with self.lock:
            if command == "refuse":
                self.refusing = True
            elif command == "accept":
                self.refusing = False
            elif command != "requests":
                return None
            return f"{self.requests}\n".encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    feed = None

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        if self.path.startswith("/control/"):
            body = self.feed.control(self.path[len("/control/"):])
            status = 200 if body is not None else 404
            self.send(status, body if body is not None else b"unknown control\n")
        else:
            self.send(200, self.feed.answer())

    def send(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--speed", type=int, default=5, help="transition speed of the answer (default 5)")
    parser.add_argument("--seconds", type=int, default=3, help="seconds per picture of the answer (default 3)")
    args = parser.parse_args()
    Handler.feed = DemoFeed(args.speed, args.seconds)

    return serve(Handler, port=args.port)


if __name__ == "__main__":
    sys.exit(main())
