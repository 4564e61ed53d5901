#!/usr/bin/env python3
"""A real contract through every way brevix applies fixes without review.

Usage: contract_fixes.py BREVIX CONTRACTS_DIR

In the contract profile, `brevix lint --fix`, the editor's fix-all (`brevix
lsp`, source.fixAll) and `brevix fix` into Word (tracked changes) may apply
only fixes that cannot change what the contract says. Each runs here on a
real agreement with a paragraph of traps added (an amount whose words and
figures disagree, terms of art with a plainer synonym on file); afterwards
every figure, every number in words, every defined term and every listed term
of art must still be there, as often as before, while the plain-language fixes
that are safe (utilize -> use, in order to -> to) have been applied.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

BREVIX = os.path.abspath(sys.argv[1])
CONTRACTS = sys.argv[2]
TIMEOUT = 60

TRAPS = (
    "\n\nThe liability of each party is limited to one hundred thousand dollars ($1,000,000). "
    "Either party may terminate this Agreement on notice. Customer will issue a purchase order "
    "for the remainder of the Services. Provider will assist Customer and will utilize its staff "
    "in order to meet the deadline within thirty (30) days.\n"
)
TERMS = ["terminate", "purchase order", "remainder", "assist", "one hundred thousand dollars",
         "thirty", "pursuant to"]


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def facts(text):
    """What a fix applied without review must never change."""
    figures = sorted(re.findall(r"[$€£]?\d[\d,.]*%?", text))
    defined = sorted(set(re.findall(r"“([^”]{2,60})”", text)))
    uses = {t: len(re.findall(r"\b%s\b" % re.escape(t), text)) for t in defined}
    terms = {t: len(re.findall(r"\b%s\b" % re.escape(t), text, re.I)) for t in TERMS}
    return {"figures": figures, "defined": uses, "terms": terms}


def same_facts(before, after, how):
    a, b = facts(before), facts(after)
    for key in a:
        if a[key] != b[key]:
            diff = a[key]
            if isinstance(diff, dict):
                diff = {k: (v, b[key].get(k)) for k, v in diff.items() if b[key].get(k) != v}
            raise Failure("%s changed the %s: %r" % (how, key, diff))


def safe_fixes_applied(after, how):
    check("utilize" not in after and "will use its staff to meet" in after,
          "%s did not apply the safe fixes (utilize, in order to)" % how)


def run(args, cwd, **kw):
    return subprocess.run([BREVIX] + args, cwd=cwd, capture_output=True, text=True, timeout=TIMEOUT, **kw)


def lint_fix(tmp, text):
    path = os.path.join(tmp, "contract.md")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    out = run(["lint", "--profile", "contract", "--fix", "contract.md"], tmp)
    check(out.returncode in (0, 1), "brevix lint --fix failed: " + out.stderr)
    with open(path, encoding="utf-8") as f:
        return f.read()


class Lsp:
    """A minimal editor: frames messages, collects what the server says."""

    def __init__(self, cwd):
        self.proc = subprocess.Popen([BREVIX, "lsp"], cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.messages = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 0

    def _read(self):
        out = self.proc.stdout
        while True:
            length = None
            while True:
                line = out.readline()
                if not line:
                    return
                line = line.strip()
                if not line:
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            body = json.loads(out.read(length))
            with self.cond:
                self.messages.append(body)
                self.cond.notify_all()

    def send(self, message):
        data = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(data) + data)
        self.proc.stdin.flush()

    def wait(self, pred, what):
        with self.cond:
            ok = self.cond.wait_for(lambda: any(pred(m) for m in self.messages), timeout=TIMEOUT)
            check(ok, "the language server never sent " + what)
            return next(m for m in self.messages if pred(m))

    def request(self, method, params):
        self.next_id += 1
        rid = self.next_id
        self.send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        reply = self.wait(lambda m: m.get("id") == rid and "method" not in m, method)
        check("error" not in reply, "%s: %r" % (method, reply.get("error")))
        return reply["result"]

    def close(self):
        self.request("shutdown", None)
        self.send({"jsonrpc": "2.0", "method": "exit"})
        self.proc.wait(timeout=TIMEOUT)


def utf16_offset(text, position):
    lines = text.split("\n")
    before = "\n".join(lines[:position["line"]])
    start = len(before) + (1 if position["line"] else 0)
    line = lines[position["line"]]
    units = 0
    for i, ch in enumerate(line):
        if units >= position["character"]:
            return start + i
        units += 2 if ord(ch) > 0xFFFF else 1
    return start + len(line)


def apply_lsp_edits(text, edits):
    spans = [(utf16_offset(text, e["range"]["start"]), utf16_offset(text, e["range"]["end"]), e["newText"])
             for e in edits]
    for start, end, new in sorted(spans, reverse=True):
        text = text[:start] + new + text[end:]
    return text


def editor_fix_all(tmp, text):
    uri = "file://" + os.path.join(tmp, "editor.md")
    lsp = Lsp(tmp)
    try:
        lsp.request("initialize", {"processId": None, "rootUri": "file://" + tmp, "capabilities": {},
                                   "initializationOptions": {"profile": "contract"}})
        lsp.send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
        lsp.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                  "params": {"textDocument": {"uri": uri, "languageId": "markdown", "version": 1, "text": text}}})
        lsp.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                 and m["params"]["uri"] == uri, "diagnostics")
        actions = lsp.request("textDocument/codeAction", {
            "textDocument": {"uri": uri},
            "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
            "context": {"diagnostics": [], "only": ["source.fixAll"]}})
        check(len(actions) == 1, "fix-all actions: %r" % actions)
        fixed = apply_lsp_edits(text, actions[0]["edit"]["changes"][uri])
        lsp.close()
        return fixed
    finally:
        if lsp.proc.poll() is None:
            lsp.proc.kill()


def word_fix(tmp, text):
    md = os.path.join(tmp, "word.md")
    with open(md, "w", encoding="utf-8") as f:
        f.write(text)
    made = subprocess.run(["pandoc", md, "-o", os.path.join(tmp, "word.docx")], capture_output=True, text=True)
    check(made.returncode == 0, "pandoc: " + made.stderr)
    before = run(["extract", "word.docx"], tmp)
    check(before.returncode == 0, "extract: " + before.stderr)
    out = run(["fix", "--profile", "contract", "word.docx"], tmp)
    check(out.returncode == 0, "brevix fix failed: " + out.stderr)
    after = run(["extract", "word.tracked.docx"], tmp)
    check(after.returncode == 0, "extract of the revision: " + after.stderr)
    return before.stdout, after.stdout


def main():
    if shutil.which("pandoc") is None:
        print("pandoc is missing")
        return 77
    failures = 0
    for name in ("commonpaper-csa.md", "bonterms-cloud-terms.md"):
        with open(os.path.join(CONTRACTS, name), encoding="utf-8") as f:
            text = f.read() + TRAPS
        for how, step in (("brevix lint --fix", lambda tmp: (text, lint_fix(tmp, text))),
                          ("the editor's fix-all", lambda tmp: (text, editor_fix_all(tmp, text))),
                          ("brevix fix into Word", lambda tmp: word_fix(tmp, text))):
            with tempfile.TemporaryDirectory() as tmp:
                tmp = os.path.realpath(tmp)
                try:
                    before, after = step(tmp)
                    same_facts(before, after, how)
                    safe_fixes_applied(after, how)
                    print("ok   %s: %s" % (name, how))
                except Failure as e:
                    failures += 1
                    print("FAIL %s: %s" % (name, e))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
