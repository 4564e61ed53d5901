#!/usr/bin/env python3
"""The language server's speed and memory, measured on the real program.

Usage: bench/lsp_bench.py [BREVIX] [CORPUS_DIR]
  (defaults: build/cli/brevix and ../shared/bench/corpus, or $BREVIX_CORPUS)

1. Typing: a 60 KB Markdown document (the start of md-1mb.md, cut at a line
   end) is open; one character is typed in its middle, and the time from
   sending the change to receiving its diagnostics is taken, less the
   server's 150 ms debounce. Median and worst of 30 keystrokes.
2. Memory: ten such documents open (each a different 60 KB of the corpus),
   all linted; the server's resident memory (VmRSS) and peak (VmHWM).
"""
import json
import os
import statistics
import subprocess
import sys
import threading
import time

DEBOUNCE = 0.150
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
brevix = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/cli/brevix"))
corpus = sys.argv[2] if len(sys.argv) > 2 else os.environ.get(
    "BREVIX_CORPUS", os.path.join(ROOT, "..", "shared", "bench", "corpus"))

with open(os.path.join(corpus, "md-1mb.md"), encoding="utf-8") as f:
    whole = f.read()


def piece(i):
    """The i-th 60 KB of the corpus, cut at line ends."""
    data = whole.encode()
    start = 0 if i == 0 else data.rfind(b"\n", 0, i * 60000) + 1
    end = data.rfind(b"\n", 0, start + 60000) + 1
    return data[start:end].decode()


proc = subprocess.Popen([brevix, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
lock = threading.Condition()
published = {}  # uri -> (version, arrival time)


def reader():
    out = proc.stdout
    while True:
        line = out.readline()
        if not line:
            return
        length = 0
        while line not in (b"\r\n", b""):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
            line = out.readline()
        msg = json.loads(out.read(length))
        now = time.perf_counter()
        if msg.get("method") == "textDocument/publishDiagnostics":
            with lock:
                published[msg["params"]["uri"]] = (msg["params"].get("version"), now)
                lock.notify_all()


threading.Thread(target=reader, daemon=True).start()


def send(msg):
    body = json.dumps(msg).encode()
    proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    proc.stdin.flush()


def wait_version(uri, version):
    with lock:
        lock.wait_for(lambda: published.get(uri, (None,))[0] == version, timeout=30)
        return published[uri][1]


send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})
send({"jsonrpc": "2.0", "method": "initialized", "params": {}})

text = piece(0)
uri = "file:///bench/doc0.md"
send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
      "params": {"textDocument": {"uri": uri, "languageId": "markdown", "version": 1, "text": text}}})
wait_version(uri, 1)
middle = text.count("\n") // 2
latencies = []
for version in range(2, 32):
    sent = time.perf_counter()
    send({"jsonrpc": "2.0", "method": "textDocument/didChange",
          "params": {"textDocument": {"uri": uri, "version": version},
                     "contentChanges": [{"range": {"start": {"line": middle, "character": 0},
                                                   "end": {"line": middle, "character": 0}}, "text": "x"}]}})
    arrived = wait_version(uri, version)
    latencies.append((arrived - sent - DEBOUNCE) * 1000)
print("typing in a %d KB Markdown document: diagnostics %.1f ms after the debounce (median of %d; worst %.1f ms)"
      % (len(text.encode()) // 1000, statistics.median(latencies), len(latencies), max(latencies)))

for i in range(1, 10):
    u = "file:///bench/doc%d.md" % i
    send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
          "params": {"textDocument": {"uri": u, "languageId": "markdown", "version": 1, "text": piece(i)}}})
for i in range(1, 10):
    wait_version("file:///bench/doc%d.md" % i, 1)
status = open("/proc/%d/status" % proc.pid).read()
mem = {l.split(":")[0]: int(l.split()[1]) // 1024 for l in status.splitlines() if l.startswith(("VmRSS", "VmHWM"))}
print("ten 60 KB Markdown documents open: %d MB resident, %d MB peak" % (mem["VmRSS"], mem["VmHWM"]))

send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
send({"jsonrpc": "2.0", "method": "exit"})
proc.wait(timeout=10)
