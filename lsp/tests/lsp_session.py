#!/usr/bin/env python3
"""Drives the real `brevix lsp` through scripted editor sessions.

Usage: lsp_session.py BREVIX

Diagnostics, quick fixes, hover and the score lens are checked against what
the command line says about the same text (`brevix lint --format json`,
`brevix lint --fix`, `brevix explain`), so the two front ends cannot drift
apart. Every byte the server writes to standard output must be part of a
framed protocol message.
"""
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

BREVIX = os.path.abspath(sys.argv[1])
TIMEOUT = 20


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


class Client:
    def __init__(self, cwd):
        self.proc = subprocess.Popen([BREVIX, "lsp"], cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.inbox = queue.Queue()
        self.stray = []
        self.next_id = 1
        self.held = []  # messages read while waiting for something else
        self.server_requests = []  # requests the server sent us, answered
        threading.Thread(target=self._read, daemon=True).start()
        self.stderr = b""
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read_err(self):
        self.stderr = self.proc.stderr.read()

    def _read(self):
        out = self.proc.stdout
        while True:
            line = out.readline()
            if not line:
                self.inbox.put(None)
                return
            headers = {}
            while line not in (b"\r\n", b""):
                if not line.endswith(b"\r\n") or b":" not in line:
                    self.stray.append(line)
                    self.inbox.put(None)
                    return
                name, value = line[:-2].split(b":", 1)
                headers[name.strip().lower()] = value.strip()
                line = out.readline()
            if b"content-length" not in headers:
                self.stray.append(b"headers without Content-Length")
                self.inbox.put(None)
                return
            body = out.read(int(headers[b"content-length"]))
            self.inbox.put(json.loads(body))

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    @staticmethod
    def frame(msg):
        body = json.dumps(msg).encode()
        return b"Content-Length: %d\r\n\r\n" % len(body) + body

    def notify(self, method, params):
        self.send_raw(self.frame({"jsonrpc": "2.0", "method": method, "params": params}))

    def send_request(self, method, params):
        rid = self.next_id
        self.next_id += 1
        self.send_raw(self.frame({"jsonrpc": "2.0", "id": rid, "method": method, "params": params}))
        return rid

    def wait(self, pred, what, timeout=TIMEOUT):
        for i, m in enumerate(self.held):
            if pred(m):
                return self.held.pop(i)
        end = time.time() + timeout
        while True:
            try:
                m = self.inbox.get(timeout=max(0.01, end - time.time()))
            except queue.Empty:
                raise Failure("timed out waiting for " + what)
            if m is None:
                raise Failure("stream ended waiting for %s (stray output: %r)" % (what, self.stray))
            if pred(m):
                return m
            if m.get("method") in ("workspace/codeLens/refresh", "client/registerCapability"):
                self.server_requests.append(m)
                self.send_raw(self.frame({"jsonrpc": "2.0", "id": m["id"], "result": None}))
                continue
            self.held.append(m)

    def response(self, rid):
        return self.wait(lambda m: m.get("id") == rid and "method" not in m, "the answer to request %s" % rid)

    def request(self, method, params):
        r = self.response(self.send_request(method, params))
        check("error" not in r, "%s failed: %s" % (method, r.get("error")))
        return r["result"]

    def diagnostics(self, uri, version):
        m = self.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                      and m["params"]["uri"] == uri and m["params"].get("version") == version,
                      "diagnostics of %s version %s" % (uri, version))
        return m["params"]["diagnostics"]

    def published(self):
        """Publications held so far (read while waiting for other messages)."""
        return [m for m in self.held if m.get("method") == "textDocument/publishDiagnostics"]

    def finish(self):
        self.proc.stdin.close()
        code = self.proc.wait(timeout=TIMEOUT)
        while True:
            m = self.inbox.get(timeout=TIMEOUT)
            if m is None:
                break
        check(not self.stray, "stdout carried something other than protocol messages: %r" % self.stray)
        return code


def uri_of(path):
    return "file://" + path


def cli_lint(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    out = subprocess.run([BREVIX, "lint", "--format", "json", "--max-findings", "0", path],
                         capture_output=True, text=True, cwd=os.path.dirname(path))
    check(out.returncode in (0, 1), "brevix lint failed: " + out.stderr)
    return json.loads(out.stdout)[0]["result"]


def utf8_position(text, offset):
    data = text.encode()
    before = data[:offset]
    line = before.count(b"\n")
    start = before.rfind(b"\n") + 1
    return {"line": line, "character": offset - start}


def expected_diagnostics(result, text, encoding):
    out = []
    for d in result["diagnostics"]:
        if encoding == "utf-16":
            rng = {"start": {"line": d["line"] - 1, "character": d["column"] - 1},
                   "end": {"line": d["endLine"] - 1, "character": d["endColumn"] - 1}}
        else:
            rng = {"start": utf8_position(text, d["span"]["start"]), "end": utf8_position(text, d["span"]["end"])}
        sev = {"error": 1, "warning": 2, "suggestion": 3}[d["severity"]]
        message = d["message"] + (" " + d["suggestion"] if d.get("suggestion") else "")
        out.append((d["ruleId"], json.dumps(rng, sort_keys=True), sev, message))
    return sorted(out)


def got_diagnostics(diags):
    for d in diags:
        check(d["source"] == "brevix", "source is %r" % d["source"])
    suffix = " (about the whole document)"
    return sorted((d["code"], json.dumps(d["range"], sort_keys=True), d["severity"],
                   d["message"][:-len(suffix)] if d["message"].endswith(suffix) else d["message"]) for d in diags)


def apply_edits(text, edits, encoding):
    """Applies protocol TextEdits (non-overlapping, against `text`)."""
    def offset(pos):
        lines = text.encode().split(b"\n")
        base = sum(len(l) + 1 for l in lines[:pos["line"]])
        line = lines[pos["line"]] if pos["line"] < len(lines) else b""
        if encoding == "utf-8":
            return base + pos["character"]
        units = 0
        chars = line.decode()
        i = 0
        while units < pos["character"]:
            units += 2 if ord(chars[i]) > 0xFFFF else 1
            i += 1
        return base + len(chars[:i].encode())
    data = text.encode()
    for e in sorted(edits, key=lambda e: offset(e["range"]["start"]), reverse=True):
        s, t = offset(e["range"]["start"]), offset(e["range"]["end"])
        data = data[:s] + e["newText"].encode() + data[t:]
    return data.decode()


TEXT = ("# Notes\r\n\r\n\U0001F600 We utilize the data. It is important to note that we leverage synergies.\r\n"
        "\r\nIn order to proceed, we will utilize the plan.\r\n")


def main_session(tmp):
    doc_path = os.path.join(tmp, "doc.md")
    cli_path = os.path.join(tmp, "cli", "doc.md")
    os.makedirs(os.path.dirname(cli_path))
    uri = uri_of(doc_path)
    with open(doc_path, "w", encoding="utf-8", newline="") as f:
        f.write(TEXT)
    c = Client(tmp)

    # Nothing but exit is answered before initialize.
    early = c.response(c.send_request("textDocument/codeLens", {"textDocument": {"uri": uri}}))
    check(early["error"]["code"] == -32002, "before initialize: %r" % early)

    init = c.request("initialize", {"processId": None, "rootUri": uri_of(tmp),
                                    "capabilities": {"general": {"positionEncodings": ["utf-16"]},
                                                     "workspace": {"codeLens": {"refreshSupport": True},
                                                                   "didChangeWatchedFiles": {"dynamicRegistration": True}}}})
    check(init["capabilities"]["positionEncoding"] == "utf-16", "negotiated %r" % init["capabilities"])
    check(init["capabilities"]["textDocumentSync"]["change"] == 2, "incremental sync not offered")
    c.notify("initialized", {})

    # Open: diagnostics at once, the same as the command line's.
    c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "markdown", "version": 1, "text": TEXT}})
    got = c.diagnostics(uri, 1)
    want = cli_lint(cli_path, TEXT)
    check(got_diagnostics(got) == expected_diagnostics(want, TEXT, "utf-16"),
          "open: %r\n!=\n%r" % (got_diagnostics(got), expected_diagnostics(want, TEXT, "utf-16")))
    check(any(d["code"] == "core/prefer-short-words" and d["range"]["start"] == {"line": 2, "character": 6}
              for d in got), "utilize after an emoji is not at UTF-16 column 6: %r" % got)
    whole = [d for d in got if d["message"].endswith("(about the whole document)")]
    for d in got:
        if d["code"] in ("core/uniform-sentence-rhythm", "core/triad-overuse"):
            check(d in whole, "a whole-document finding does not say so: %r" % d)

    # The server asked to hear of project files and refreshes the score lens.
    asked = {m["method"]: m["params"] for m in c.server_requests}
    check(asked.get("client/registerCapability", {}).get("registrations", [{}])[0].get("registerOptions")
          == {"watchers": [{"globPattern": "**/.brevix.yaml"}]}, "watch registration: %r" % asked)

    # Quick typing: only the last version is linted and published.
    text = TEXT
    for version, (rng, new) in enumerate([
            ({"start": {"line": 2, "character": 3}, "end": {"line": 2, "character": 3}}, "\U0001F680"),
            ({"start": {"line": 2, "character": 5}, "end": {"line": 2, "character": 5}}, " Indeed,"),
            ({"start": {"line": 4, "character": 0}, "end": {"line": 4, "character": 0}}, "\u00c9t\u00e9: ")], start=2):
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                            "contentChanges": [{"range": rng, "text": new}]})
        text = apply_edits(text, [{"range": rng, "newText": new}], "utf-16")
    got = c.diagnostics(uri, 4)
    check(not any(m["params"].get("version") in (2, 3) for m in c.published()), "an intermediate version was published")
    check(any(m["method"] == "workspace/codeLens/refresh" for m in c.server_requests),
          "no code lens refresh after diagnostics")
    want = cli_lint(cli_path, text)
    check(got_diagnostics(got) == expected_diagnostics(want, text, "utf-16"), "after incremental edits: %r" % got)

    # Quick fixes on "utilize" in the last line.
    line4 = text.split("\r\n")[4]
    col = len(line4[:line4.index("utilize")].encode("utf-16-le")) // 2
    at = {"start": {"line": 4, "character": col}, "end": {"line": 4, "character": col + 1}}
    actions = c.request("textDocument/codeAction", {"textDocument": {"uri": uri}, "range": at,
                                                    "context": {"diagnostics": []}})
    titles = [a["title"] for a in actions]
    check("Replace with \u201cuse\u201d" in titles, "no replace action: %r" % titles)
    check("Silence core/prefer-short-words on this line" in titles, "no silence action: %r" % titles)
    replace = next(a for a in actions if a["title"] == "Replace with \u201cuse\u201d")
    check(replace["kind"] == "quickfix" and replace["diagnostics"][0]["code"] == "core/prefer-short-words",
          "replace action: %r" % replace)
    replaced = apply_edits(text, replace["edit"]["changes"][uri], "utf-16")
    check("we will use the plan" in replaced, "replace edit gave %r" % replaced)

    # Fix all: the same text as brevix lint --fix.
    fixall = c.request("textDocument/codeAction", {"textDocument": {"uri": uri}, "range": at,
                                                   "context": {"diagnostics": [], "only": ["source.fixAll"]}})
    check([a["kind"] for a in fixall] == ["source.fixAll.brevix"], "fix-all actions: %r" % fixall)
    check(fixall[0]["title"] == "Fix all brevix findings in this file", fixall[0]["title"])
    fixed = apply_edits(text, fixall[0]["edit"]["changes"][uri], "utf-16")
    cli_lint(cli_path, text)
    subprocess.run([BREVIX, "lint", "--fix", cli_path], capture_output=True, check=False)
    with open(cli_path, encoding="utf-8", newline="") as f:
        check(fixed == f.read(), "fix all differs from brevix lint --fix")

    # Silence: apply its edit as the editor would; the finding is gone.
    silence = next(a for a in actions if a["title"].startswith("Silence "))
    edits = silence["edit"]["changes"][uri]
    check(len(edits) == 1 and edits[0]["newText"].startswith("<!-- brevix-disable-next-line core/prefer-short-words -->"),
          "silence edit: %r" % edits)
    c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 5},
                                        "contentChanges": [{"range": edits[0]["range"], "text": edits[0]["newText"]}]})
    text = apply_edits(text, edits, "utf-16")
    got = c.diagnostics(uri, 5)
    check(got_diagnostics(got) == expected_diagnostics(cli_lint(cli_path, text), text, "utf-16"), "after silence")
    silenced_line = [i for i, l in enumerate(text.split("\r\n")) if "will utilize" in l][0]
    check(not any(d["code"] == "core/prefer-short-words" and d["range"]["start"]["line"] == silenced_line for d in got),
          "silenced finding still reported")

    # Hover: the rule's explanation, as brevix explain prints it.
    first = next(d for d in got if d["code"] == "core/prefer-short-words")
    hover = c.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": first["range"]["start"]})
    explain = subprocess.run([BREVIX, "explain", "core/prefer-short-words"], capture_output=True, text=True).stdout
    check(hover["contents"]["value"] == explain, "hover: %r" % hover)
    nothing = c.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}})
    check(nothing is None, "hover off any finding: %r" % nothing)

    # Code lens: the score and count of the command line.
    lens = c.request("textDocument/codeLens", {"textDocument": {"uri": uri}})
    want = cli_lint(cli_path, text)
    title = "Human-likeness %d/100 \u00b7 %d findings" % (want["stats"]["score"], len(want["diagnostics"]))
    check(len(lens) == 1 and lens[0]["command"]["title"] == title and lens[0]["range"]["start"] == {"line": 0, "character": 0},
          "lens %r, wanted %r" % (lens, title))

    # Editor settings over the defaults.
    c.notify("workspace/didChangeConfiguration", {"settings": {"brevix": {"severity": {"prefer-short-words": "error"}}}})
    got = c.diagnostics(uri, 5)
    check(all(d["severity"] == 1 for d in got if d["code"] == "core/prefer-short-words"), "severity setting ignored")
    check(any(d["code"] == "core/prefer-short-words" for d in got), "rule lost")

    # A project file: read on change, its rules applied.
    with open(os.path.join(tmp, ".brevix.yaml"), "w") as f:
        f.write("disable: [prefer-concise-phrases]\n")
    c.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": uri_of(os.path.join(tmp, ".brevix.yaml")), "type": 1}]})
    got = c.diagnostics(uri, 5)
    check(not any(d["code"] == "core/prefer-concise-phrases" for d in got), "the project file was not applied")
    check(any(d["code"] == "core/prefer-short-words" and d["severity"] == 1 for d in got), "settings lost over the file")

    # A broken project file: shown once, the last good rules keep serving.
    with open(os.path.join(tmp, ".brevix.yaml"), "w") as f:
        f.write("disabel: [prefer-concise-phrases]\n")
    for _ in range(2):
        c.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": uri_of(os.path.join(tmp, ".brevix.yaml")), "type": 2}]})
        got = c.diagnostics(uri, 5)
        check(not any(d["code"] == "core/prefer-concise-phrases" for d in got), "last good rules not kept")
    shown = [m for m in c.held if m.get("method") == "window/showMessage"]
    check(len(shown) == 1 and "disabel" in shown[0]["params"]["message"] and shown[0]["params"]["type"] == 1,
          "configuration error shown %r" % shown)

    # Malformed messages get error answers and the server stays up.
    c.send_raw(b"Content-Length: abc\r\n\r\n")
    r = c.wait(lambda m: "error" in m and m.get("id") is None, "an answer to a bad header")
    check(r["error"]["code"] == -32700, "bad header: %r" % r)
    c.send_raw(b"Content-Length: 9\r\n\r\n{not json")
    r = c.wait(lambda m: "error" in m and m.get("id") is None, "an answer to bad JSON")
    check(r["error"]["code"] == -32700 and r["error"]["message"] == "message body is not valid JSON", "bad JSON: %r" % r)
    c.send_raw(c.frame({"jsonrpc": "1.0", "id": 77, "method": "shutdown"}))
    r = c.response(77)
    check(r["error"]["code"] == -32600, "wrong jsonrpc version: %r" % r)
    r = c.response(c.send_request("brevix/noSuchMethod", {}))
    check(r["error"] == {"code": -32601, "message": "unknown method 'brevix/noSuchMethod'"}, "unknown method: %r" % r)
    r = c.response(c.send_request("textDocument/codeLens", {"textDocument": {"uri": "file:///nowhere.md"}}))
    check(r["error"]["code"] == -32602 and "unknown document file:///nowhere.md" in r["error"]["message"],
          "unknown document: %r" % r)
    r = c.response(c.send_request("textDocument/hover", {"textDocument": {"uri": uri}}))
    check(r["error"] == {"code": -32602, "message": "params.position is missing"}, "missing position: %r" % r)

    # A request cancelled before it ran.
    rid = c.next_id
    c.send_raw(c.frame({"jsonrpc": "2.0", "id": rid, "method": "textDocument/codeLens", "params": {"textDocument": {"uri": uri}}})
               + c.frame({"jsonrpc": "2.0", "method": "$/cancelRequest", "params": {"id": rid}}))
    c.next_id += 1
    r = c.response(rid)
    check(r.get("error", {}).get("code") == -32800, "cancelled request: %r" % r)

    # Closing clears the document's diagnostics.
    c.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
    c.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri
           and m["params"]["diagnostics"] == [], "cleared diagnostics")

    check(c.request("shutdown", None) is None, "shutdown result")
    r = c.response(c.send_request("textDocument/codeLens", {"textDocument": {"uri": uri}}))
    check(r["error"]["code"] == -32600, "request after shutdown: %r" % r)
    c.notify("exit", None)
    code = c.finish()
    check(code == 0, "exit after shutdown gave %d; stderr %s" % (code, c.stderr))


def utf8_session(tmp):
    path = os.path.join(tmp, "plain.txt")
    text = "\U0001F600 We utilize the data.\nIn order to proceed, we will utilize the plan.\n"
    c = Client(tmp)
    init = c.request("initialize", {"processId": None, "rootUri": None,
                                    "capabilities": {"general": {"positionEncodings": ["utf-8", "utf-16"]}}})
    check(init["capabilities"]["positionEncoding"] == "utf-8", "negotiated %r" % init["capabilities"])
    c.notify("initialized", {})
    c.notify("textDocument/didOpen", {"textDocument": {"uri": uri_of(path), "languageId": "plaintext", "version": 7, "text": text}})
    got = c.diagnostics(uri_of(path), 7)
    want = cli_lint(path.replace(".txt", "-cli.txt"), text)
    check(got_diagnostics(got) == expected_diagnostics(want, text, "utf-8"), "utf-8 ranges: %r" % got)
    check(any(d["range"]["start"] == {"line": 0, "character": 8} for d in got), "utilize after an emoji not at byte 8")
    # Plain text is silenced with the bare directive.
    first = next(d for d in got if d["code"] == "core/prefer-short-words")
    actions = c.request("textDocument/codeAction", {"textDocument": {"uri": uri_of(path)}, "range": first["range"],
                                                    "context": {"diagnostics": [], "only": ["quickfix"]}})
    silence = next(a for a in actions if a["title"].startswith("Silence "))
    check(silence["edit"]["changes"][uri_of(path)][0]["newText"] == "brevix-disable-next-line core/prefer-short-words\n",
          "plain-text directive: %r" % silence)
    check(all(a["kind"] == "quickfix" for a in actions), "only quickfix asked: %r" % actions)
    c.notify("exit", None)
    code = c.finish()
    check(code == 1, "exit without shutdown gave %d" % code)


def main():
    failures = 0
    for session in (main_session, utf8_session):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = os.path.realpath(tmp)
            try:
                session(tmp)
                print("ok   " + session.__name__)
            except Failure as e:
                failures += 1
                print("FAIL %s: %s" % (session.__name__, e))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
