#!/usr/bin/env python3
"""Development only: serves a built page on 127.0.0.1 the way the program's asset protocol
does (the path, path + ".html", path + "/index.html", else "/index.html")."""
import http.server
import os
import sys

ROOT = os.path.abspath(sys.argv[1])
PORT = int(sys.argv[2]) if len(sys.argv) > 2 else 8765


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def send_head(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        for candidate in (path, path + ".html", path.rstrip("/") + "/index.html"):
            local = os.path.join(ROOT, candidate.lstrip("/"))
            if candidate != "/" and os.path.isfile(local):
                self.path = candidate
                return super().send_head()
        self.path = "/index.html"
        return super().send_head()

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
