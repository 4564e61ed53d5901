#!/usr/bin/env python3
"""Writes a Word document whose word/document.xml is about N MB, for the
benchmarks and the hostile-input suite.

    bench/gen-docx.py SOURCE.txt N_MB OUT.docx [--no-numbering | --label-flood] [--semicolons]

The body is the paragraphs of SOURCE.txt (real text, repeated as often as
needed), each cut into runs of a few words as Word saves them: most runs
plain, some bold or italic, an occasional tab or line break, and every tenth
paragraph a numbered list item (word/numbering.xml and word/styles.xml are
written too, so list numbering is computed). The package holds what
`brevix fix` needs to add comments: [Content_Types].xml and
word/_rels/document.xml.rels. Only the standard library (zipfile) is used.

With --label-flood every paragraph is numbered, in turn from three lists
whose labels a hostile file could make huge: letters counted from
999,999,999 with nine numbers in the label, a label format of 100,000
numbers, and a label of four numbers (the one that shows).

With --semicolons the body is instead one paragraph of one run holding N MB
of semicolons: a finding in every character, all in one text element.
"""
import random
import sys
import zipfile
from xml.sax.saxutils import escape

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def paragraphs(path):
    text = open(path, encoding="utf-8").read()
    out = []
    for block in text.split("\n\n"):
        words = block.split()
        if words:
            out.append(words)
    return out


def run(words, rng):
    text = escape(" ".join(words) + " ")
    kind = rng.random()
    if kind < 0.12:
        props = "<w:rPr><w:b/></w:rPr>"
    elif kind < 0.2:
        props = '<w:rPr><w:i/><w:sz w:val="22"/></w:rPr>'
    else:
        props = ""
    extra = ""
    if rng.random() < 0.02:
        extra = "<w:tab/>"
    elif rng.random() < 0.02:
        extra = "<w:br/>"
    return '<w:r>%s%s<w:t xml:space="preserve">%s</w:t></w:r>' % (props, extra, text)


def body(source, need, numbering, flood, rng):
    paras = paragraphs(source)
    chunks = []
    size = 0
    i = 0
    while size < need:
        words = paras[i % len(paras)]
        i += 1
        runs = []
        at = 0
        while at < len(words):
            n = rng.randint(3, 12)
            runs.append(run(words[at : at + n], rng))
            at += n
        ppr = ""
        if flood:
            ppr = '<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="%d"/></w:numPr></w:pPr>' % (i % 3 + 1)
        elif numbering and i % 10 == 0:
            ppr = '<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>'
        para = "<w:p>%s%s</w:p>" % (ppr, "".join(runs))
        chunks.append(para)
        size += len(para.encode("utf-8"))
    return "".join(chunks)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 3:
        sys.exit("usage: gen-docx.py SOURCE.txt N_MB OUT.docx [--no-numbering | --label-flood] [--semicolons]")
    source, mb, out = args
    numbering = "--no-numbering" not in sys.argv
    flood = "--label-flood" in sys.argv
    rng = random.Random(16)
    need = int(float(mb) * 1e6)
    document = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<w:document xmlns:w="%s"><w:body>%s<w:sectPr/></w:body></w:document>'
        % (W, "<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % (";" * need) if "--semicolons" in sys.argv
           else body(source, need, numbering, flood, rng))
    )
    types = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
        "</Types>"
    )
    root_rels = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/officeDocument" Target="word/document.xml"/></Relationships>'
    )
    doc_rels = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/styles" Target="styles.xml"/></Relationships>'
    )
    styles = '<?xml version="1.0" encoding="UTF-8"?>\n<w:styles xmlns:w="%s"/>' % W
    numbering_xml = (
        '<?xml version="1.0" encoding="UTF-8"?>\n<w:numbering xmlns:w="%s">'
        '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/>'
        '<w:numFmt w:val="decimal"/><w:lvlText w:val="%%1."/></w:lvl></w:abstractNum>'
        '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>' % W
    )
    if flood:
        lists = [(999999999, "lowerLetter", "%1" * 9), (1, "decimal", "%1" * 100000), (1, "decimal", "%1.%1.%1.%1.")]
        numbering_xml = '<?xml version="1.0" encoding="UTF-8"?>\n<w:numbering xmlns:w="%s">' % W
        for k, (start, fmt, text) in enumerate(lists):
            numbering_xml += (
                '<w:abstractNum w:abstractNumId="%d"><w:lvl w:ilvl="0"><w:start w:val="%d"/>'
                '<w:numFmt w:val="%s"/><w:lvlText w:val="%s"/></w:lvl></w:abstractNum>' % (k, start, fmt, text)
            )
        for k in range(len(lists)):
            numbering_xml += '<w:num w:numId="%d"><w:abstractNumId w:val="%d"/></w:num>' % (k + 1, k)
        numbering_xml += "</w:numbering>"
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", root_rels)
        z.writestr("word/document.xml", document)
        z.writestr("word/_rels/document.xml.rels", doc_rels)
        z.writestr("word/styles.xml", styles)
        if numbering:
            z.writestr("word/numbering.xml", numbering_xml)


if __name__ == "__main__":
    main()
