#!/usr/bin/env python3
# Recall of the legal package (drafting checks): plants one fault of each
# kind in copies of the real contracts in the corpus (a doubled word, words
# and figures that disagree, a second definition, a definition nothing
# uses, a use before an inline definition, a defined term in lower case, a
# reference to a missing section) and reports which the package finds. A
# finding counts only when the unseeded contract does not have it.
#
#   scripts/legal-recall.py [BUILD_DIR]     (default: build)
#
# BREVIX_CORPUS overrides where the corpora are read from; the seeded copies
# are written to a temporary folder (SEEDED=DIR keeps them there).
import json, os, re, subprocess, sys, tempfile
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(os.environ.get("BREVIX_CORPUS", os.path.join(ROOT, "..", "shared", "bench", "corpus")),
                   "contracts")
OUT = os.environ.get("SEEDED") or tempfile.mkdtemp(prefix="legal-recall-")
os.makedirs(OUT, exist_ok=True)
B = os.path.join(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"), "cli", "brevix")
RULES = {"repeated": "legal/repeated-word", "amount": "legal/number-mismatch",
         "duplicate": "legal/duplicate-definition", "unused": "legal/unused-definition",
         "before": "legal/term-before-definition", "lowercase": "legal/lowercase-defined-term",
         "reference": "legal/broken-cross-reference"}

def lint(text):
    args = {"text": text, "options": {"markdown": True, "packages": ["legal"],
            "enable": list(RULES.values())}}
    r = subprocess.run([B, "invoke", "lint", "-"], input=json.dumps(args), capture_output=True, text=True)
    return json.loads(r.stdout)["diagnostics"]

def defs(text):
    means = re.findall(r'[“"]\*{0,2}([A-Z][A-Za-z ]{2,40}?)\*{0,2}[”"]\*{0,2}(?:</span>)?\s+means', text)
    inline = re.findall(r'\((?:the |each, a |each a )?[“"]\*{0,2}([A-Z][A-Za-z ]{2,40}?)\*{0,2}[”"]\)', text)
    return means, inline

def plant(name, text):
    out = {}
    means, inline = defs(text)
    body = text.index("\n", text.index("1.")) if "1." in text else 0
    # repeated word
    i = text.index(" the ", body + 200)
    out["repeated"] = text[:i] + " the the " + text[i + 5:]
    # broken amount: a figure in words whose figure disagrees
    m = re.search(r"\b30 days\b", text)
    if m:
        out["amount"] = text[:m.start()] + "thirty (13) days" + text[m.end():]
    else:
        i = text.index(". ", body + 300) + 2
        out["amount"] = text[:i] + "Each notice period is ten (12) days. " + text[i:]
    # duplicated definition: a second, different definition of a defined term
    term = (means or inline)[0]
    i = text.rindex("\n\n")
    out["duplicate"] = text[:i] + f"\n\n“{term}” means the {term.lower()} named on the Cover Page." + text[i:]
    # a definition nothing uses
    i = text.index(". ", body + 400) + 2
    out["unused"] = text[:i] + "Any overdue amount bears a charge (the “Late Charge”). " + text[i:]
    # a term used before its inline definition: a new first paragraph
    def early(t):
        pos = re.search(r'[“"]\*{0,2}' + re.escape(t) + r'\*{0,2}[”"]', text).start()
        return text[:pos].count(t)
    cand = [t for t in inline if t not in means and not t.isupper() and early(t) == 0]
    if cand:
        t = cand[-1]
        i = text.index("\n\n") + 2
        out["before"] = text[:i] + f"Nothing in these terms limits the {t}.\n\n" + text[i:]
    # a defined term of several words later written in lower case after "the"
    multi = [t for t in means + inline if " " in t]
    for t in multi:
        occ = [m.start() for m in re.finditer(r"\bthe " + re.escape(t) + r"\b", text)]
        if len(occ) >= 3:
            k = occ[-1] + 4
            out["lowercase"] = text[:k] + t.lower() + text[k + len(t):]
            break
    # a renamed section: a reference to a section that does not exist
    m = re.search(r"Section (\d+)(\.\d+)?", text)
    if m:
        out["reference"] = text[:m.start()] + "Section 99" + text[m.end():]
    return out

results = []
for f in sorted(os.listdir(SRC)):
    if not f.endswith(".md") or f == "SOURCES.md":
        continue
    text = open(os.path.join(SRC, f), encoding="utf-8").read()
    base = {(d["ruleId"], d["line"], d["message"]) for d in lint(text)}
    for kind, seeded in plant(f, text).items():
        path = os.path.join(OUT, f.replace(".md", f".{kind}.md"))
        open(path, "w", encoding="utf-8").write(seeded)
        new = [d for d in lint(seeded) if (d["ruleId"], d["line"], d["message"]) not in base]
        found = [d for d in new if d["ruleId"] == RULES[kind]]
        results.append((f, kind, bool(found), found[0]["message"] if found else "", len(new) - len(found)))
for r in results:
    print("%-26s %-10s %-6s extra=%d  %s" % (r[0], r[1], "FOUND" if r[2] else "missed", r[4], r[3][:90]))
print("found %d of %d" % (sum(r[2] for r in results), len(results)))
sys.exit(0 if all(r[2] for r in results) else 1)
