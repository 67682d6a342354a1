#!/usr/bin/env python3
"""Serves the web build on 127.0.0.1 and prints its address.

    serve.py SITE [PORT] [--extra PREFIX=FOLDER ...]

PORT 0 (the default) takes a free port. Each --extra serves FOLDER under /PREFIX/ too (the browser test puts
its scenario scripts there). Files are served as they are, with the types a browser needs for the module
(application/wasm lets it compile while downloading); nothing is cached, so a rebuilt page is picked up.
"""
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript", ".data": "application/octet-stream", ".txt": "text/plain"}
    extras = {}

    def translate_path(self, path):
        clean = path.split("?", 1)[0].split("#", 1)[0]
        for prefix, folder in self.extras.items():
            if clean.startswith("/" + prefix + "/"):
                rest = clean[len(prefix) + 2:]
                full = os.path.realpath(os.path.join(folder, rest))
                # Nothing outside the folder, whatever the address says.
                return full if full.startswith(os.path.realpath(folder) + os.sep) else os.path.join(folder, "-")
        return super().translate_path(path)

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    args = sys.argv[1:]
    extras = {}
    while "--extra" in args:
        i = args.index("--extra")
        prefix, folder = args[i + 1].split("=", 1)
        extras[prefix] = folder
        del args[i:i + 2]
    if not args:
        sys.exit(__doc__)
    site = args[0]
    port = int(args[1]) if len(args) > 1 else 0
    Handler.extras = extras
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=site))
    print("http://127.0.0.1:%d/" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
