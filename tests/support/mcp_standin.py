#!/usr/bin/env python3
"""A stand-in MCP server that misbehaves on purpose: it answers a tool call with a huge text, or
never answers it at all. It offers one tool, "answer".

  mcp_standin.py stdio [--answer-bytes N] [--silent] [--linger MARK] [ARG...]
  mcp_standin.py sse --port-file FILE [--silent]

stdio: JSON-RPC lines on standard input and output. --answer-bytes: the tool's text is "HEAD",
N letters x and "TAIL". --silent: a tool call gets no reply. --linger: at the end of its input the
server creates MARK and stays another minute, as a server that ignores its input closing does.
Further arguments are ignored, so that a test can find the process by one of them.

sse: an event stream on GET /sse on a free loopback port (written to FILE once it listens), whose
"endpoint" event names the address to post requests to; each post is answered 202 and its reply
comes as an event on the stream.
"""
import argparse
import http.server
import json
import os
import queue
import sys
import threading
import time
import urllib.parse

TOOLS = {"tools": [{"name": "answer", "description": "answers", "inputSchema": {"type": "object"}}]}


def reply_to(message, options):
    """The reply to one message, or None for a notification or a call left unanswered."""
    if "id" not in message:
        return None
    method = message.get("method")
    if method == "initialize":
        result = {"protocolVersion": message["params"].get("protocolVersion", ""), "capabilities": {}}
    elif method == "tools/list":
        result = TOOLS
    elif method == "tools/call":
        if options.silent:
            return None
        text = "HEAD" + "x" * options.answer_bytes + "TAIL" if options.answer_bytes else "ok"
        result = {"content": [{"type": "text", "text": text}]}
    else:
        return {"jsonrpc": "2.0", "id": message["id"], "error": {"code": -32601, "message": "unknown method"}}
    return {"jsonrpc": "2.0", "id": message["id"], "result": result}


def serve_stdio(options):
    for line in sys.stdin:
        if not line.strip():
            continue
        reply = reply_to(json.loads(line), options)
        if reply is not None:
            sys.stdout.write(json.dumps(reply) + "\n")
            sys.stdout.flush()
    if options.linger:
        open(options.linger, "w").close()
        time.sleep(60)


def serve_sse(options):
    sessions = {}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path != "/sse":
                self.send_error(404)
                return
            events = queue.Queue()
            with lock:
                session = str(len(sessions) + 1)
                sessions[session] = events
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            try:
                self.wfile.write(("event: endpoint\ndata: /message?session=%s\n\n" % session).encode())
                self.wfile.flush()
                while True:
                    try:
                        data = events.get(timeout=1)
                        self.wfile.write(("event: message\ndata: %s\n\n" % data).encode())
                    except queue.Empty:
                        self.wfile.write(b": waiting\n\n")  # finds a client that went away
                    self.wfile.flush()
            except OSError:
                pass

        def do_POST(self):
            query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with lock:
                events = sessions.get(query.get("session", [""])[0])
            if events is None:
                self.send_error(404)
                return
            self.send_response(202)
            self.send_header("Content-Length", "0")
            self.end_headers()
            reply = reply_to(json.loads(body), options)
            if reply is not None:
                events.put(json.dumps(reply))

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(options.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(options.port_file + ".tmp", options.port_file)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("transport", choices=["stdio", "sse"])
    parser.add_argument("--answer-bytes", type=int, default=0)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--linger")
    parser.add_argument("--port-file")
    options, _ = parser.parse_known_args()
    serve_stdio(options) if options.transport == "stdio" else serve_sse(options)


if __name__ == "__main__":
    main()
