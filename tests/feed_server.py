#!/usr/bin/env python3
"""A feed server on 127.0.0.1 for the tests of the display-point feed.

Listens on a free port (https with --tls), prints it on stdout and serves until killed. The
first path segment picks the behaviour, so one server covers every case:

  /tabs/...             the answer: the file given with --answer (read again
                        for every request), else "OK\\n5\\n10\\n"
  /status/CODE/...      an HTML error page with that status
  /status-ok/CODE/...   a good feed answer ("OK\\n5\\n10\\n") with that status
  /redirect/REST        302 to /REST
  /redirect-ftp/...     302 to an ftp:// URL
  /redirect-loop/...    302 to itself, for ever
  /hang/...             accepts the request and never answers
  /slow/MS/REST         waits MS milliseconds, then answers like /REST
  /fail-first/MS/REST   the first request waits MS milliseconds, then the
                        connection is closed without an answer; every later
                        one is answered like /REST
  /big/...              a 2 MiB body with a Content-Length
  /big-chunked/...      a 2 MiB body in chunks, without a length
  /size/N/...           a body of exactly N bytes, in chunks
  /long-header/N/...    a good answer after one header line of N bytes
  /many-headers/N/...   a good answer after N bytes of headers in lines of
                        1000 bytes
  /drip/MS/...          announces 200 bytes, then sends one every MS milliseconds
  /reset-in-head/...    part of a head, then a reset (RST) of the connection
  /reset-in-body/...    a head and part of its body, then a reset
  /stall/...            a head and part of its body, then nothing
  /stall-big/...        announces a 2 MiB body, sends its head, then nothing
  /head/N/...           a good answer whose head is N bytes long
  /close-in-head/...    part of a head, then a clean close
  /short/...            "OK\n5\n1\n" of an announced 100 bytes, then a clean close
  /short-chunked/...    a first chunk, then a clean close
  /empty/...            closes without sending anything
  /raw/NAME/...         the answer named NAME in RAW, as bytes, then a close
  /redirect-to/...?to=LOCATION[&status=CODE]
                        a redirect (302, or CODE) whose Location is LOCATION
                        percent-decoded, its bytes as they are; without "to"
                        the answer

Every request head (its request line, then one "Name: value" line per
header, then an empty line) is appended to the --record file as received.
"""

import argparse
import gzip
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from loopback_http import serve  # noqa: E402

DEFAULT_ANSWER = b"OK\n5\n10\n"
BIG = 2 * 1024 * 1024
GOOD_HEAD = b"HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n"


def chunk(data):
    return b"%x\r\n%s\r\n" % (len(data), data)


# Answers that bend or break HTTP/1.1 framing, each sent whole as it stands.
RAW = {
    "gzip-chunked": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
    + chunk(gzip.compress(DEFAULT_ANSWER, mtime=0)) + b"0\r\n\r\n",
    "length-twice-in-one": b"HTTP/1.1 200 OK\r\nContent-Length: 8, 8\r\n\r\n" + DEFAULT_ANSWER,
    "length-with-plus": b"HTTP/1.1 200 OK\r\nContent-Length: +8\r\n\r\n" + DEFAULT_ANSWER,
    "folded-header": b"HTTP/1.1 200 OK\r\nX-Folded: one\r\n two\r\nContent-Length: 8\r\n\r\n" + DEFAULT_ANSWER,
    "chunked-then-identity": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n"
    + chunk(DEFAULT_ANSWER) + b"0\r\n\r\n",
    "http2-status-line": b"HTTP/2 200\r\nContent-Length: 8\r\n\r\n" + DEFAULT_ANSWER,
    "switching-protocols-first": b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n"
    + GOOD_HEAD + b"\r\n" + DEFAULT_ANSWER,
    "header-without-colon": GOOD_HEAD + b"NoColonHere\r\n\r\n" + DEFAULT_ANSWER,
    "header-with-nul": GOOD_HEAD + b"X-Nul: a\0b\r\n\r\n" + DEFAULT_ANSWER,
    "long-location": b"HTTP/1.1 302 Found\r\nLocation: /" + b"a" * 100000 + b"\r\nContent-Length: 0\r\n\r\n",
    "a-mebibyte-of-continue": b"HTTP/1.1 100 Continue\r\n\r\n" * (1024 * 1024 // 25) + GOOD_HEAD + b"\r\n"
    + DEFAULT_ANSWER,
    "redirect-body-cut": b"HTTP/1.1 301 Moved Permanently\r\nLocation: /tabs/x\r\nTransfer-Encoding: chunked\r\n\r\n"
    + b"10\r\nmoved",
}


class FeedHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    answer_file = None
    record_file = None
    record_lock = threading.Lock()
    seen_lock = threading.Lock()
    seen = set()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        self.record()
        self.serve(self.path)

    def record(self):
        if not FeedHandler.record_file:
            return
        head = self.requestline + "\n" + "".join(f"{k}: {v}\n" for k, v in self.headers.items()) + "\n"
        with FeedHandler.record_lock, open(FeedHandler.record_file, "a", encoding="utf-8") as out:
            out.write(head)

    def serve(self, path):
        segments = path.split("/")
        first = segments[1] if len(segments) > 1 else ""
        if first == "status":
            self.send(int(segments[2]), b"<html><body><h1>Error</h1></body></html>\n", "text/html")
        elif first == "status-ok":
            self.send(int(segments[2]), DEFAULT_ANSWER, "text/plain")
        elif first == "fail-first":
            if self.first_time("/".join(segments[:3])):
                time.sleep(int(segments[2]) / 1000.0)
                self.close_connection = True
            else:
                self.serve("/" + "/".join(segments[3:]))
        elif first == "redirect":
            self.redirect("/" + "/".join(segments[2:]))
        elif first == "redirect-ftp":
            self.redirect("ftp://127.0.0.1/tabs/ruvuzavizer_display.php")
        elif first == "redirect-loop":
            self.redirect(path)
        elif first == "hang":
            while True:
                time.sleep(3600)
        elif first == "slow":
            time.sleep(int(segments[2]) / 1000.0)
            self.serve("/" + "/".join(segments[3:]))
        elif first == "big":
            self.send(200, b"OK\n" + b"x" * (BIG - 3), "text/plain")
        elif first == "size":
            self.send_chunked(b"OK\n" + b"x" * (int(segments[2]) - 3))
        elif first == "big-chunked":
            self.send_chunked(b"OK\n" + b"x" * (BIG - 3))
        elif first == "long-header":
            self.send_after_headers(b"X-Long: " + b"x" * (int(segments[2]) - 10) + b"\r\n")
        elif first == "many-headers":
            line = b"X-Many: " + b"x" * 990 + b"\r\n"
            self.send_after_headers(line * (int(segments[2]) // len(line)))
        elif first == "drip":
            self.drip(int(segments[2]) / 1000.0)
        elif first == "reset-in-head":
            self.reset(b"HTTP/1.1 200 OK\r\nContent-Le")
        elif first == "reset-in-body":
            self.reset(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOK\n5\n")
        elif first == "stall":
            self.send_raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOK\n5\n", hang=True)
        elif first == "stall-big":
            self.send_raw(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % BIG, hang=True)
        elif first == "head":
            # The good head padded with one header to N bytes in all.
            padding = int(segments[2]) - len(GOOD_HEAD) - len(b"X: \r\n\r\n")
            self.send_raw(GOOD_HEAD + b"X: " + b"a" * padding + b"\r\n\r\n" + DEFAULT_ANSWER)
        elif first == "close-in-head":
            self.send_raw(b"HTTP/1.1 200 OK\r\nContent-Le")
        elif first == "short":
            self.send_raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOK\n5\n1\n")
        elif first == "short-chunked":
            self.send_raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(b"OK\n5\n1\n"))
        elif first == "empty":
            self.close_connection = True
        elif first == "raw":
            self.send_raw(RAW[segments[2]])
        elif first == "redirect-to":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
            if "to" in query:
                self.redirect(urllib.parse.unquote_to_bytes(query["to"][0]), int(query.get("status", ["302"])[0]))
            else:
                self.send(200, self.answer(), "text/plain")
        else:
            self.send(200, self.answer(), "text/plain")

    def first_time(self, key):
        with FeedHandler.seen_lock:
            if key in FeedHandler.seen:
                return False
            FeedHandler.seen.add(key)
            return True

    def answer(self):
        if FeedHandler.answer_file:
            with open(FeedHandler.answer_file, "rb") as source:
                return source.read()
        return DEFAULT_ANSWER

    def send(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up on the body, as it may

    def send_chunked(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chunk = 64 * 1024
        try:
            for start in range(0, len(body), chunk):
                part = body[start:start + chunk]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up on the oversized body, as it should

    def send_after_headers(self, headers):
        head = b"HTTP/1.1 200 OK\r\n" + headers + b"Content-Length: %d\r\n\r\n" % len(DEFAULT_ANSWER)
        try:
            self.wfile.write(head + DEFAULT_ANSWER)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up on the oversized headers, as it should
    def drip(self, interval):
        self.send_response(200)
        self.send_header("Content-Length", "200")
        self.end_headers()
        try:
            for _ in range(200):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(interval)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up, as it should

    def reset(self, sent):
        self.wfile.write(sent)
        self.wfile.flush()
        # Long enough for the client to take the bytes before the reset.
        time.sleep(0.2)
        # A zero linger time: closing sends RST instead of FIN.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def redirect(self, location, status=302):
        if isinstance(location, str):
            location = location.encode("latin-1")
        self.send_raw(b"HTTP/1.1 %d Moved\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n" % (status, location))

    def send_raw(self, answer, hang=False):
        try:
            self.wfile.write(answer)
            self.wfile.flush()
            while hang:
                time.sleep(3600)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up, as it may
        self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer", help="file whose bytes are the answer to /tabs/...")
    parser.add_argument("--record", help="file to append every request to")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="serve https with this certificate")
    args = parser.parse_args()
    FeedHandler.answer_file = args.answer
    FeedHandler.record_file = args.record

    return serve(FeedHandler, tls=args.tls)


if __name__ == "__main__":
    sys.exit(main())
