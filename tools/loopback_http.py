"""Serving an HTTP handler on 127.0.0.1, for the demo and the test feed servers."""

import ssl
from http.server import ThreadingHTTPServer


def serve(handler, port=0, tls=None):
    """Listens on 127.0.0.1 (port 0 picks a free one), prints the port on
    stdout once listening and serves until interrupted. `tls` is a
    (certificate, key) pair for https."""
    server = ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0
