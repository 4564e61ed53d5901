#!/usr/bin/env python3
"""Hostile clients of `brevix serve`, each against a server of its own.

    serve_flood.py BREVIX flood     one lint of 1 MB of ";"
    serve_flood.py BREVIX stalled   70 clients that never read their answers,
                                    while others make ordinary requests
    serve_flood.py BREVIX churn     clients that connect and close at once,
                                    while others make ordinary requests

Prints one line of figures (the server's peak memory from /proc, the
ordinary requests' latencies) and exits 0 when every ordinary request was
answered 200 within the client's patience, 1 otherwise.
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

PATIENCE = 30  # seconds an ordinary client waits for its whole answer


def start(brevix):
    server = subprocess.Popen([brevix, "serve", "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    m = re.search(r"127\.0\.0\.1:(\d+)/", server.stdout.readline())
    if not m:
        server.kill()
        sys.exit("brevix serve did not start")
    return server, int(m.group(1))


def peak_mb(server):
    with open(f"/proc/{server.pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return -1


def stop(server):
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def request(port, method, path, body=b""):
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
    if method == "POST":
        head += f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
    return head.encode() + b"\r\n" + body


def lint_request(port, text):
    return request(port, "POST", "/invoke/lint", json.dumps({"text": text}).encode())


def exchange(port, raw):
    """Sends one request; returns (status, body bytes, seconds). Status is
    the error's text when the exchange failed."""
    began = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as s:
            s.sendall(raw)
            chunks = []
            while True:
                chunk = s.recv(1 << 16)
                if not chunk:
                    break
                chunks.append(chunk)
    except OSError as e:
        return type(e).__name__, b"", time.monotonic() - began
    answer = b"".join(chunks)
    head, _, body = answer.partition(b"\r\n\r\n")
    status = head.split(b" ", 2)[1].decode() if head.startswith(b"HTTP/1.1 ") else "no answer"
    m = re.search(rb"content-length: (\d+)", head)
    if status == "200" and (not m or int(m.group(1)) != len(body)):
        status = "short answer"
    return status, body, time.monotonic() - began


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def ordinary(port, count, workers, results):
    """`count` ordinary requests (the page, a short lint) from `workers`
    clients at once; appends (status, seconds) to results."""
    page = request(port, "GET", "/")
    lint = lint_request(port, "Moreover, it is important to note that the parties agree.")

    def client(k):
        for i in range(k, count, workers):
            status, _, secs = exchange(port, lint if i % 2 else page)
            results.append((status, secs))

    threads = [threading.Thread(target=client, args=(k,)) for k in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def report(what, results, server, extra=""):
    failed = [s for s, _ in results if s != "200"]
    secs = [t for _, t in results]
    line = (f"{what}: {len(results) - len(failed)} of {len(results)} ordinary requests answered 200, "
            f"p50 {percentile(secs, 0.5):.3f} s, p99 {percentile(secs, 0.99):.3f} s, "
            f"server peak {peak_mb(server)} MB{extra}")
    print(line, file=sys.stderr)
    if failed:
        print(f"failures: {sorted(set(failed))}", file=sys.stderr)
    return not failed


def flood(port, server):
    began = time.monotonic()
    status, body, secs = exchange(port, lint_request(port, ";" * 1_000_000))
    listed = body.count(b'"ruleId"')
    m = re.search(rb'"omitted":\[\{"ruleId":"core/no-semicolons","count":(\d+)\}\]\}$', body)
    print(f"lint of 1 MB of ';': {status} in {secs:.1f} s, {len(body) / 1e6:.1f} MB answer, "
          f"{listed} findings listed, {int(m.group(1)) if m else 'no'} more of core/no-semicolons, "
          f"server peak {peak_mb(server)} MB", file=sys.stderr)
    return status == "200" and m is not None and time.monotonic() - began < PATIENCE


def stalled(port, server):
    # Each asks for an answer of some megabytes and never reads a byte of it.
    greedy = []
    for _ in range(70):
        s = socket.create_connection(("127.0.0.1", port))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(lint_request(port, ";" * 20_000))
        greedy.append(s)
    results = []
    ordinary(port, 180, 6, results)
    ok = report("70 clients not reading", results, server)
    for s in greedy:
        s.close()
    return ok


def churn(port, server):
    stop_churn = threading.Event()
    churned = [0]

    def churner():
        while not stop_churn.is_set():
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=5)
                s.close()
                churned[0] += 1
            except OSError:
                pass

    threads = [threading.Thread(target=churner) for _ in range(4)]
    for t in threads:
        t.start()
    results = []
    try:
        ordinary(port, 150, 3, results)
    finally:
        stop_churn.set()
        for t in threads:
            t.join()
    return report("connect/close churn", results, server, f", {churned[0]} connections churned")


def main():
    brevix, scenario = sys.argv[1], sys.argv[2]
    run = {"flood": flood, "stalled": stalled, "churn": churn}[scenario]
    server, port = start(brevix)
    try:
        ok = run(port, server)
    finally:
        stop(server)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
