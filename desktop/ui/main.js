// The page: an editor on the left, the score and diagnostics on the right.
// Everything the page asks of the application goes through `bridge`.

// ---------------------------------------------------------------------------
// Bridge: the only code that knows where the application lives.
//
// In the desktop window the shell registers script message handlers
// (window.webkit.messageHandlers.*) whose postMessage returns a promise;
// everywhere else (the development server) commands are POSTed to
// /invoke/<command>. JSON travels as text both ways so that key order holds.
//
//   invoke(command, args)  -> the command's result, parsed
//   openFile()             -> a picked file {path, name}, or null when cancelled
//   readText(picked)       -> the picked file's text (UTF-8, bad bytes as U+FFFD)
// ---------------------------------------------------------------------------

const bridge = (() => {
  const handlers = globalThis.webkit?.messageHandlers;
  const inShell = Boolean(handlers?.invoke);

  const errorOf = (e) => new Error(e instanceof Error ? e.message : String(e));

  async function call(handler, payload) {
    try {
      return JSON.parse(await handler.postMessage(JSON.stringify(payload)));
    } catch (e) {
      throw errorOf(e);
    }
  }

  if (inShell) {
    return {
      invoke: (command, args) => call(handlers.invoke, { command, args }),
      async openFile() {
        const path = await call(handlers.openFile, {});
        return path === null ? null : { path, name: path.split("/").pop() };
      },
      readText: (picked) => call(handlers.readTextFile, { path: picked.path }),
    };
  }

  async function post(url, body, contentType) {
    const response = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": contentType },
      body,
    });
    const text = await response.text();
    if (!response.ok) throw new Error(text);
    return JSON.parse(text);
  }

  // The development server opens files through an <input type=file>. A Word
  // document is uploaded; the server keeps it in a private folder and answers
  // with its path there, which the docx commands then accept.
  function chooseFile() {
    return new Promise((resolve) => {
      const input = document.createElement("input");
      input.type = "file";
      input.accept = ".txt,.md,.markdown,.docx";
      input.hidden = true;
      input.addEventListener("change", () => {
        resolve(input.files[0] ?? null);
        input.remove();
      });
      input.addEventListener("cancel", () => {
        resolve(null);
        input.remove();
      });
      document.body.append(input);
      input.click();
    });
  }

  return {
    invoke: (command, args) =>
      post(`/invoke/${encodeURIComponent(command)}`, JSON.stringify(args), "application/json"),
    async openFile() {
      const file = await chooseFile();
      if (!file) return null;
      if (!/\.docx$/i.test(file.name)) return { path: file.name, name: file.name, file };
      const { path } = await post(
        `/upload?name=${encodeURIComponent(file.name)}`,
        file,
        "application/octet-stream",
      );
      return { path, name: file.name };
    },
    readText: (picked) => picked.file.text(),
  };
})();

// ---------------------------------------------------------------------------
// Page
// ---------------------------------------------------------------------------

const SAMPLE = [
  "It is important to note that in today's fast-paced world, legal teams must delve into the landscape of regulatory obligations. Moreover, the aforementioned parties shall, pursuant to Section 4(b), cease and desist any and all conduct hereinafter described.",
  "Moreover, this Agreement is not only binding but also enforceable. Moreover, it could be said that the obligations herein are arguably very significant — indeed, they are crucially important.",
  "The parties agree. The parties covenant. The parties acknowledge that this arrangement — negotiated, drafted, and executed in good faith — shall be deemed accepted, notwithstanding the foregoing.",
].join("\n\n");

const DEBOUNCE_MS = 120;
const EMPTY_TEXT = "Diagnostics will appear here as you type.";
// Severity weights of the score, as the engine counts them.
const SEVERITY_WEIGHT = { error: 5, warning: 3, suggestion: 1 };
const SEVERITY_RANK = { error: 0, warning: 1, suggestion: 2 };
// Occurrences of a grouped message shown before "Show all".
const GROUP_PREVIEW = 3;
const QUOTE_CHARS = 64;

const $ = (id) => document.getElementById(id);
const el = {
  input: $("input"),
  editor: $("editor"),
  highlights: $("highlights"),
  charCount: $("char-count"),
  lintKey: $("lint-key"),
  score: $("score"),
  band: $("score-band"),
  basis: $("score-basis"),
  costs: $("score-costs"),
  announce: $("score-announce"),
  words: $("stat-words"),
  sentences: $("stat-sentences"),
  issues: $("stat-issues"),
  bar: $("findings-bar"),
  applyAll: $("apply-all"),
  diagnostics: $("diagnostics"),
  markdown: $("markdown-toggle"),
  loadSample: $("load-sample"),
  openFile: $("open-file"),
  applyDocx: $("apply-docx"),
  clear: $("clear"),
  status: $("docx-status"),
};

const state = {
  docxPath: null, // the open Word document, or null for ordinary text
  timer: null, // the pending debounce timer
  lintSeq: 0, // only the newest lint request may paint its result
  findings: [], // the painted result's findings (see makeFinding)
  omitted: [], // findings of the painted result left out of its list: {ruleId, count, label} per rule
  current: -1, // the finding selected in the list and the editor
  filter: "all", // the severity shown, or "all"
  expanded: new Set(), // keys of groups showing every occurrence
  openWhy: new Set(), // keys of items whose explanation is open
  rules: new Map(), // rule id -> explanation (null when it could not be had)
  rulePending: new Map(), // rule id -> promise of its explanation
  announced: "", // the score last announced
  undo: null, // {before}: the text before the last replacement the status offers to undo
  ownEdit: false, // an edit of the page itself is being made
};

const isMac = /mac|iphone|ipad/i.test(navigator.platform || navigator.userAgentData?.platform || "");

function escapeHtml(value) {
  return String(value)
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;");
}

const isMarkdownName = (name) => /\.(md|markdown)$/i.test(name);
const isDocxName = (name) => /\.docx$/i.test(name);
const isBlank = (text) => !/\S/.test(text);
const severityLabel = (severity) => (severity === "info" ? "suggestion" : severity);
const plural = (n, one, many) => `${n.toLocaleString()} ${n === 1 ? one : many}`;

// ---------------------------------------------------------------------------
// Positions. Results count UTF-8 bytes; the editor counts UTF-16 code units.

// A function from a byte offset of `text` (on a character boundary) to its
// index in the string, and the text's length in bytes.
function byteIndexer(text) {
  if (!/[^\x00-\x7f]/.test(text)) {
    return { at: (b) => Math.min(b, text.length), bytes: text.length };
  }
  const starts = new Uint32Array(text.length + 1);
  let b = 0;
  for (let i = 0; i < text.length; i++) {
    starts[i] = b;
    const c = text.charCodeAt(i);
    if (c < 0x80) b += 1;
    else if (c < 0x800) b += 2;
    else if ((c & 0xfc00) === 0xd800 && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      starts[++i] = b + 2; // inside the pair: never a boundary
      b += 4;
    } else b += 3;
  }
  starts[text.length] = b;
  const at = (offset) => {
    let lo = 0;
    let hi = text.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (starts[mid] < offset) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return { at, bytes: b };
}

// The one replaced stretch between two texts: [start, oldEnd) of `before`
// became [start, newEnd) of `after`.
function editBetween(before, after) {
  const n = Math.min(before.length, after.length);
  let start = 0;
  while (start < n && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let tail = 0;
  while (tail < n - start && before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)) tail++;
  return { start, oldEnd: before.length - tail, newEnd: after.length - tail };
}

// Moves range `r` ({start, end}) through `edit`; a range the edit touches
// is marked stale (its words changed since the lint).
function shiftRange(r, edit) {
  const delta = edit.newEnd - edit.oldEnd;
  if (r.end <= edit.start && !(r.end === edit.start && r.start === r.end && edit.oldEnd > edit.start)) return;
  if (r.start >= edit.oldEnd) {
    r.start += delta;
    r.end += delta;
    return;
  }
  r.start = Math.min(r.start, edit.start);
  r.end = Math.max(edit.newEnd, r.end + delta);
  r.stale = true;
}

function shiftFindings(edit) {
  for (const f of state.findings) {
    shiftRange(f, edit);
    for (const e of f.edits ?? []) {
      shiftRange(e, edit);
      if (e.stale) f.stale = true;
    }
  }
}

// ---------------------------------------------------------------------------
// Findings: each diagnostic with its place in the editor.

function makeFinding(d, i, index, text) {
  const rule = state.rules.get(d.ruleId);
  const start = index.at(d.span.start);
  const end = index.at(d.span.end);
  const f = {
    i,
    d,
    label: severityLabel(d.severity),
    start,
    end,
    stale: false,
    docWide: rule?.documentWide === true,
    // a document-wide count points at its first occurrence; a measure of the
    // whole text at no words in particular
    firstOf: rule?.documentWide === true && rule.engine === "density",
    quote: text.slice(start, end),
    edits: null,
    safe: false,
  };
  const editsOf = (fix) => fix.edits.map((e) => ({ start: index.at(e.range.start), end: index.at(e.range.end), text: e.replacement }));
  if (d.fix && d.fix.edits.length > 0) {
    f.edits = editsOf(d.fix);
    f.safe = d.fix.applicability === "machine-applicable";
  }
  // Other corrections to choose from instead ("thirty (13)": the figure or the words).
  f.alternatives = (d.alternatives ?? []).filter((a) => a.edits.length > 0).map(editsOf);
  return f;
}

const hasPlace = (f) => !f.docWide || f.firstOf;
const shown = (f) => state.filter === "all" || f.label === state.filter;

// Fixes applied by "Apply all safe fixes": every machine-applicable fix that
// overlaps no fix accepted before it, in the order of its first edit, taken
// whole or not at all — the set `brevix lint --fix` applies.
function safeFixes(findings, textBytes) {
  const overlaps = (a, b) => {
    const ae = a.start === a.end;
    const be = b.start === b.end;
    if (ae && be) return false;
    if (ae) return b.start < a.start && a.start < b.end;
    if (be) return a.start < b.start && b.start < a.end;
    return a.start < b.end && b.start < a.end;
  };
  const candidates = findings
    .filter((f) => f.d.fix && f.d.fix.edits.length > 0 && f.d.fix.applicability === "machine-applicable")
    .map((f) => ({ f, edits: f.d.fix.edits.map((e) => e.range) }));
  candidates.sort((a, b) => a.edits[0].start - b.edits[0].start || a.edits[0].end - b.edits[0].end);
  const accepted = [];
  const ranges = [];
  for (const c of candidates) {
    let ok = true;
    c.edits.forEach((e, k) => {
      ok = ok && e.start <= e.end && e.end <= textBytes;
      ok = ok && ranges.every((a) => !overlaps(e, a));
      ok = ok && c.edits.slice(0, k).every((p) => !overlaps(e, p));
    });
    if (!ok) continue;
    ranges.push(...c.edits);
    accepted.push(c.f);
  }
  return accepted;
}

// ---------------------------------------------------------------------------
// Highlights: a copy of the editor's text behind it, with the flagged words
// marked, laid out exactly as the editor lays out its text and scrolled with
// it. The copy is one block per line of the text, so that a keystroke or a
// new result lays out again only the lines it changes: a line whose text and
// marks are unchanged keeps its block.

const overlay = {
  text: "", // the text the copy holds
  lines: [], // {start, end, key, div, segs: [{a, b, cls, node}]}, a and b relative to start
};

// The marked pieces of every line: for each line [start, end) of `text`, its
// pieces [a, b) with the class of the most severe finding covering them.
function linePieces(text, marks) {
  const lines = [];
  let next = 0;
  let active = [];
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf("\n", start);
    if (end === -1) end = text.length;
    const cuts = new Set([start, end]);
    for (let k = next; k < marks.length && marks[k].start < end; k++) {
      cuts.add(Math.max(start, marks[k].start));
      cuts.add(Math.min(end, marks[k].end));
    }
    for (const f of active) if (f.end < end) cuts.add(f.end);
    const points = [...cuts].sort((x, y) => x - y);
    const segs = [];
    for (let i = 0; i < points.length - 1 || segs.length === 0; i++) {
      const a = points[i] ?? start;
      const b = points[i + 1] ?? end;
      active = active.filter((f) => f.end > a);
      while (next < marks.length && marks[next].start <= a) {
        if (marks[next].end > a) active.push(marks[next]);
        next++;
      }
      let cls = "";
      if (active.length > 0 && b > a) {
        let worst = active[0].label;
        for (const f of active) if (SEVERITY_RANK[f.label] < SEVERITY_RANK[worst]) worst = f.label;
        cls = `hl hl-${worst}` + (active.some((f) => f.i === state.current) ? " hl-current" : "");
      }
      const last = segs.at(-1);
      if (last && last.cls === cls) last.b = b - start;
      else segs.push({ a: a - start, b: b - start, cls });
    }
    lines.push({ start, end, segs });
    start = end + 1;
  }
  return lines;
}

const lineKey = (text, line) => `${text.slice(line.start, line.end)}\u0001${line.segs.map((g) => `${g.a},${g.b},${g.cls}`).join(";")}`;

function lineBlock(text, line) {
  const div = document.createElement("div");
  div.className = "hl-line";
  for (const g of line.segs) {
    g.node = document.createTextNode(text.slice(line.start + g.a, line.start + g.b));
    if (g.cls) {
      const mark = document.createElement("mark");
      mark.className = g.cls;
      mark.append(g.node);
      div.append(mark);
    } else {
      div.append(g.node);
    }
  }
  return div;
}

function paintHighlights() {
  const text = el.input.value;
  const marks = state.findings
    .filter((f) => !f.docWide && !f.stale && f.end > f.start && shown(f))
    .sort((a, b) => a.start - b.start);
  const old = new Map();
  for (const line of overlay.lines) {
    const list = old.get(line.key);
    if (list) list.push(line);
    else old.set(line.key, [line]);
  }
  const lines = linePieces(text, marks);
  let cursor = el.highlights.firstChild;
  for (const line of lines) {
    line.key = lineKey(text, line);
    const kept = old.get(line.key)?.shift();
    if (kept) {
      line.div = kept.div;
      line.segs = kept.segs;
    } else {
      line.div = lineBlock(text, line);
    }
    if (line.div === cursor) cursor = cursor.nextSibling;
    else el.highlights.insertBefore(line.div, cursor);
  }
  while (cursor) {
    const gone = cursor;
    cursor = cursor.nextSibling;
    gone.remove();
  }
  overlay.lines = lines;
  overlay.text = text;
  syncScroll();
}

// Follows an edit in the copy: the piece of text it falls in changes, the
// lines after it move. An edit across pieces or lines paints the copy again.
function followEdit(edit) {
  const before = overlay.text;
  const text = el.input.value;
  const lines = overlay.lines;
  if (lines.length === 0 || before.slice(edit.start, edit.oldEnd).includes("\n") || text.slice(edit.start, edit.newEnd).includes("\n")) {
    paintHighlights();
    return;
  }
  let lo = 0;
  let hi = lines.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (lines[mid].start <= edit.start) lo = mid;
    else hi = mid - 1;
  }
  const line = lines[lo];
  const a = edit.start - line.start;
  const b = edit.oldEnd - line.start;
  // At the border of two pieces, text typed goes to the one after it.
  const seg = line.segs.find((g) => g.a === a && g.a < g.b && b <= g.b) ?? line.segs.find((g) => g.a <= a && b <= g.b);
  if (!seg) {
    paintHighlights();
    return;
  }
  const delta = edit.newEnd - edit.oldEnd;
  seg.b += delta;
  for (const g of line.segs) if (g.a > seg.a) (g.a += delta), (g.b += delta);
  line.end += delta;
  seg.node.data = text.slice(line.start + seg.a, line.start + seg.b);
  line.key = lineKey(text, line);
  for (let k = lo + 1; k < lines.length; k++) {
    lines[k].start += delta;
    lines[k].end += delta;
  }
  overlay.text = text;
}

// The findings list ends at the bottom of the window (when the page is at its
// top), so that it scrolls by itself rather than the page.
function fitList() {
  const top = el.diagnostics.getBoundingClientRect().top + window.scrollY;
  const below = parseFloat(getComputedStyle(document.querySelector(".app-shell")).paddingBottom) || 0;
  el.diagnostics.style.maxHeight = `${Math.max(260, Math.floor(window.innerHeight - top - below))}px`;
}

// The copy scrolls with the editor (once per frame, when it is laid out anyway).
let scrollPending = false;
function syncScroll() {
  if (scrollPending) return;
  scrollPending = true;
  requestAnimationFrame(() => {
    scrollPending = false;
    el.highlights.scrollTop = el.input.scrollTop;
    el.highlights.scrollLeft = el.input.scrollLeft;
  });
}

// The copy's text box matches the editor's, scroll bar included.
function fitHighlights() {
  const bar = el.input.offsetWidth - el.input.clientWidth;
  el.highlights.style.paddingRight = `${20 + bar}px`;
  syncScroll();
}

// ---------------------------------------------------------------------------
// Score

function scoreBand(score) {
  if (score >= 90) return "Natural";
  if (score >= 70) return "Mostly natural";
  if (score >= 40) return "Mixed";
  return "Reads generated";
}

// Every finding of a result, the listed ones and those a long list left out.
function findingCount(result) {
  return result.diagnostics.length + (result.omitted ?? []).reduce((n, o) => n + o.count, 0);
}

// What the score counts and which rules cost it the most points: the score
// each rule's findings take away (the score without them, less the score).
// Findings left out of a long list weigh as the listed ones of their rule do.
function scoreStory(result) {
  const words = Math.max(1, result.stats.wordCount);
  const byRule = new Map();
  for (const d of result.diagnostics) {
    let r = byRule.get(d.ruleId);
    if (!r) byRule.set(d.ruleId, (r = { listed: 0, counted: 0, burden: 0 }));
    r.listed++;
    if (d.intent !== "detection") continue;
    r.counted++;
    const c = d.tier === "inferential" && typeof d.confidence === "number" ? d.confidence : 1;
    const w = typeof d.weight === "number" ? d.weight : 1;
    r.burden += c * w * SEVERITY_WEIGHT[severityLabel(d.severity)];
  }
  for (const { ruleId, count } of result.omitted ?? []) {
    const r = byRule.get(ruleId);
    if (!r) continue;
    const scale = (r.listed + count) / r.listed;
    r.counted = Math.round(r.counted * scale);
    r.burden *= scale;
  }
  let total = 0;
  let counted = 0;
  for (const r of byRule.values()) {
    total += r.burden;
    counted += r.counted;
  }
  const score = result.stats.score;
  const costs = [...byRule]
    .filter(([, r]) => r.burden > 0)
    .map(([rule, r]) => [rule, Math.min(100, Math.round(100 * Math.exp(((total - r.burden) / words) * -10))) - score])
    .filter(([, cost]) => cost > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 3);
  return { counted, style: findingCount(result) - counted, costs };
}

function renderScore(result, blank) {
  const score = result.stats.score;
  el.score.textContent = blank ? "–" : String(score);
  el.band.textContent = blank ? "" : scoreBand(score);
  el.band.dataset.band = blank ? "" : scoreBand(score).toLowerCase().replaceAll(" ", "-");
  el.words.textContent = String(result.stats.wordCount);
  el.sentences.textContent = String(result.stats.sentenceCount);
  const all = findingCount(result);
  el.issues.textContent = String(all);
  if (blank) {
    el.basis.textContent = "";
    el.costs.hidden = true;
  } else {
    const { counted, style, costs } = scoreStory(result);
    el.basis.textContent =
      all === 0
        ? "No findings lower the score."
        : `${counted.toLocaleString()} of ${plural(all, "finding counts", "findings count")}: ` +
          "detection findings by severity, per 1,000 words" +
          (style > 0 ? `; ${style === 1 ? "the style finding doesn’t" : `the ${style.toLocaleString()} style findings don’t`}.` : ".");
    el.costs.hidden = costs.length === 0;
    el.costs.innerHTML =
      `<span class="costs-label">Costs most</span> ` +
      costs
        .map(([rule, cost]) => `<span class="cost"><span class="cost-rule">${escapeHtml(rule.replace(/^core\//, ""))}</span> −${cost}</span>`)
        .join(" ");
  }
  const spoken = blank ? "" : `Score ${score} of 100, ${scoreBand(score).toLowerCase()}. ${plural(all, "finding", "findings")}.`;
  if (spoken !== state.announced) {
    state.announced = spoken;
    el.announce.textContent = spoken;
  }
}

// ---------------------------------------------------------------------------
// The list of findings: identical messages grouped, filtered by severity.

function showState(kind, mark, text) {
  el.diagnostics.innerHTML =
    `<div class="state state-${kind}"><span class="state-mark">${mark}</span>` +
    `<p>${escapeHtml(text)}</p></div>`;
}

function quoteOf(text) {
  const flat = text.replace(/\s+/g, " ").trim();
  if (flat.length <= QUOTE_CHARS) return flat;
  const half = Math.floor((QUOTE_CHARS - 1) / 2);
  return `${flat.slice(0, half).trimEnd()}…${flat.slice(-half).trimStart()}`;
}

function locationOf(f) {
  return f.docWide ? "whole text" : `${Number(f.d.line)}:${Number(f.d.column)}`;
}

// The flagged words (a button that shows them in the editor) and what the
// fix puts in their place.
function quoteHtml(f) {
  if (!hasPlace(f)) return "";
  const words = f.quote.trim() === "" ? "(here)" : `“${quoteOf(f.quote)}”`;
  const first = f.firstOf ? `<span class="first">first:</span> ` : "";
  let fix = "";
  if (f.edits && f.edits.length === 1 && f.edits[0].start === f.start && f.edits[0].end === f.end) {
    fix = f.edits[0].text === "" ? ` <span class="fix-preview">→ delete</span>` : ` <span class="fix-preview">→ “${escapeHtml(quoteOf(f.edits[0].text))}”</span>`;
  }
  return (
    `<p class="quote-line">${first}<button type="button" class="quote" data-act="jump" ` +
    `aria-label="Show in the text: ${escapeHtml(words)}${f.firstOf ? ", first occurrence" : ""}">` +
    `${escapeHtml(words)}</button>${fix}</p>`
  );
}



function suggestionHtml(d) {
  return d.suggestion === undefined || d.suggestion === null
    ? ""
    : `<p class="suggestion"><span class="suggestion-prefix">Suggestion  /  </span>${escapeHtml(d.suggestion)}</p>`;
}

function actionsHtml(f, { why, whyKey, whyId }) {
  const editable = state.docxPath === null;
  const rule = escapeHtml(f.d.ruleId);
  let html = "";
  if (editable && f.edits) {
    const label = f.safe ? "Apply the fix" : "Apply the fix (check it: it may be wrong)";
    const text = f.alternatives.length > 0 ? `Use “${escapeHtml(f.edits.map((e) => e.text).join(" "))}”` : "Apply";
    html += `<button type="button" class="act act-apply" data-act="apply" aria-label="${label}">${text}</button>`;
  }
  if (editable) {
    f.alternatives.forEach((edits, k) => {
      const words = escapeHtml(edits.map((e) => e.text).join(" "));
      html +=
        `<button type="button" class="act act-apply" data-act="apply" data-alternative="${k}" ` +
        `aria-label="Apply the other correction, “${words}” (check it: it may be wrong)">Use “${words}”</button>`;
    });
  }
  if (editable) {
    const label = f.docWide ? `Silence ${rule} in this text` : "Silence this rule here";
    const title = f.docWide
      ? `Adds a brevix-disable-file directive for ${rule} at the top`
      : `Adds a brevix-disable-next-line directive for ${rule} above this line`;
    html += `<button type="button" class="act" data-act="silence" aria-label="${label}" title="${title}">Silence</button>`;
  }
  if (why) html += whyButtonHtml(f.d.ruleId, whyKey, whyId);
  return html === "" ? "" : `<div class="actions">${html}</div>`;
}

// "Why?" of item `key` (its message) opens the panel `why-ID`; an open
// explanation stays open when the list is drawn again.
function whyButtonHtml(ruleId, key, id) {
  const open = Boolean(state.openWhy.has(key) && state.rules.get(ruleId));
  return (
    `<button type="button" class="act act-why" data-act="why" data-rule="${escapeHtml(ruleId)}" data-key="${escapeHtml(key)}" ` +
    `aria-expanded="${open}" aria-controls="why-${id}">Why?</button>`
  );
}

function whyPanelHtml(ruleId, key, id) {
  const rule = state.openWhy.has(key) ? state.rules.get(ruleId) : null;
  return `<div class="why" id="why-${id}"${rule ? ' data-loaded="1"' : " hidden"}>${rule ? explanationHtml(rule) : ""}</div>`;
}

function explanationHtml(rule) {
  let html = "";
  if (rule.description) html += `<p class="why-description">${escapeHtml(rule.description)}</p>`;
  if (rule.rationale) html += `<p><span class="why-label">Why</span> ${escapeHtml(rule.rationale)}</p>`;
  for (const ex of rule.examples ?? []) {
    html +=
      `<p class="why-example"><span class="why-bad">Instead of</span> ${escapeHtml(ex.bad)}<br>` +
      `<span class="why-good">write</span> ${escapeHtml(ex.good)}</p>`;
  }
  if (rule.explanation) html += `<p>${escapeHtml(rule.explanation)}</p>`;
  const counts = rule.intent === "detection" ? "Counts toward the score" : "A style finding: does not count toward the score";
  html += `<p class="why-meta">${escapeHtml(counts)} · ${escapeHtml(rule.severity)} · brevix explain ${escapeHtml(rule.id)}</p>`;
  return html;
}

function headHtml(f, extra) {
  return (
    `<div class="diagnostic-head"><span class="badge sev-${escapeHtml(f.label)}">${escapeHtml(f.label)}</span>` +
    `<span class="rule-id">${escapeHtml(f.d.ruleId)}</span>${extra}</div>`
  );
}

function groupsOf(findings) {
  const groups = new Map();
  for (const f of findings) {
    const key = `${f.d.ruleId}\n${f.d.message}`;
    let g = groups.get(key);
    if (!g) {
      g = { key, items: [] };
      groups.set(key, g);
    }
    g.items.push(f);
  }
  return [...groups.values()];
}

function itemHtml(g, n) {
  const first = g.items[0];
  const id = `g${n}`;
  const label = escapeHtml(first.label);
  if (g.items.length === 1) {
    const f = first;
    return (
      `<article class="item diagnostic sev-${label}">` +
      headHtml(f, actionsHtml(f, { why: true, whyKey: g.key, whyId: id }) + `<span class="location"></span>`) +
      `<div class="card-row"><p class="message">${escapeHtml(f.d.message)}</p>${quoteHtml(f)}</div>` +
      suggestionHtml(f.d) +
      whyPanelHtml(f.d.ruleId, g.key, id) +
      `</article>`
    );
  }
  const suggestions = new Set(g.items.map((f) => f.d.suggestion ?? null));
  const shared = suggestions.size === 1;
  const open = state.expanded.has(g.key);
  const rows = g.items
    .map(
      (f, k) =>
        `<li class="diagnostic occurrence"${!open && k >= GROUP_PREVIEW ? " hidden" : ""}>` +
        `<div class="card-row"><span class="location"></span>${quoteHtml(f)}${actionsHtml(f, { why: false })}</div>` +
        (shared ? "" : suggestionHtml(f.d)) +
        `</li>`,
    )
    .join("");
  const more =
    g.items.length > GROUP_PREVIEW
      ? `<button type="button" class="act more" data-act="more" aria-expanded="${open}">${open ? "Show fewer" : `Show all ${g.items.length}`}</button>`
      : "";
  return (
    `<section class="item group sev-${label}" data-group="${escapeHtml(g.key)}" aria-label="${escapeHtml(`${g.items.length} × ${first.d.message}`)}">` +
    headHtml(first, `<span class="count" title="${g.items.length} occurrences">×${g.items.length}</span>`) +
    `<div class="card-row"><p class="message">${escapeHtml(first.d.message)}</p>` +
    `<div class="actions">${whyButtonHtml(first.d.ruleId, g.key, id)}</div></div>` +
    (shared ? suggestionHtml(first.d) : "") +
    whyPanelHtml(first.d.ruleId, g.key, id) +
    `<ol class="occurrences">${rows}</ol>${more}</section>`
  );
}

// The line that ends the list for a rule whose findings were not all listed.
function omittedHtml(o) {
  return (
    `<p class="item omitted sev-${escapeHtml(o.label)}" role="note">` +
    `… and ${o.count.toLocaleString()} more ${o.count === 1 ? "finding" : "findings"} of ${escapeHtml(o.ruleId)}</p>`
  );
}

function renderList() {
  const findings = state.findings;
  const counts = { all: findings.length, error: 0, warning: 0, suggestion: 0 };
  for (const f of findings) counts[f.label]++;
  for (const o of state.omitted) {
    counts.all += o.count;
    counts[o.label] += o.count;
  }
  for (const span of el.bar.querySelectorAll("[data-count]")) span.textContent = String(counts[span.dataset.count]);
  for (const b of el.bar.querySelectorAll("[data-filter]")) {
    b.disabled = b.dataset.filter !== "all" && counts[b.dataset.filter] === 0;
  }
  if (state.filter !== "all" && counts[state.filter] === 0) setFilter("all", false);
  const editable = state.docxPath === null;
  const safe = editable ? safeFixes(findings, state.textBytes).length : 0;
  el.applyAll.hidden = safe === 0;
  el.applyAll.textContent = `Apply all safe fixes (${safe})`;
  el.bar.hidden = findings.length === 0;
  const groups = groupsOf(findings);
  replaceItems(groups.map(itemHtml).concat(state.omitted.map(omittedHtml)));
  // The parts that move with every edit above them (the finding's index and
  // place) are set on the kept cards rather than making them new.
  const order = groups.flatMap((g) => g.items);
  el.diagnostics.querySelectorAll(".diagnostic").forEach((card, k) => {
    const f = order[k];
    if (card.dataset.f !== String(f.i)) card.dataset.f = String(f.i);
    const location = card.querySelector(".location");
    const where = locationOf(f);
    if (location.textContent !== where) location.textContent = where;
  });
}

// Puts the items (HTML strings) in the list, keeping every element whose
// HTML is unchanged: a new result after a keystroke mostly repeats the last.
const listed = { html: [], nodes: [] };
function replaceItems(items) {
  if (listed.nodes.length === 0 || listed.nodes[0].parentNode !== el.diagnostics) {
    el.diagnostics.innerHTML = items.join("");
  } else {
    const old = new Map();
    listed.html.forEach((html, k) => {
      if (!old.has(html)) old.set(html, []);
      old.get(html).push(listed.nodes[k]);
    });
    const nodes = items.map((item) => old.get(item)?.shift() ?? null);
    const template = document.createElement("template");
    template.innerHTML = items.filter((_, k) => nodes[k] === null).join("");
    const made = [...template.content.children];
    let cursor = el.diagnostics.firstChild;
    for (let k = 0; k < items.length; k++) {
      const node = nodes[k] ?? made.shift();
      if (node === cursor) cursor = cursor.nextSibling;
      else el.diagnostics.insertBefore(node, cursor);
    }
    while (cursor) {
      const gone = cursor;
      cursor = cursor.nextSibling;
      gone.remove();
    }
    for (const c of el.diagnostics.querySelectorAll(".current")) {
      c.classList.remove("current");
      c.removeAttribute("aria-current");
    }
  }
  listed.html = items;
  listed.nodes = [...el.diagnostics.children];
}

function setFilter(filter, repaint = true) {
  state.filter = filter;
  el.diagnostics.dataset.filter = filter;
  for (const b of el.bar.querySelectorAll("[data-filter]")) b.setAttribute("aria-pressed", String(b.dataset.filter === filter));
  if (repaint) paintHighlights();
}

// ---------------------------------------------------------------------------
// Selecting a finding: its card in the list, its words in the editor.

function cardOf(i) {
  return el.diagnostics.querySelector(`[data-f="${i}"]`);
}

function selectFinding(i, { moveEditor = true, focusEditor = true } = {}) {
  const f = state.findings[i];
  if (!f) return;
  cardOf(state.current)?.classList.remove("current");
  cardOf(state.current)?.removeAttribute("aria-current");
  state.current = i;
  let card = cardOf(i);
  const group = card?.closest(".group");
  if (card?.hidden && group) {
    state.expanded.add(group.dataset.group);
    for (const row of group.querySelectorAll(".occurrence")) row.hidden = false;
    const more = group.querySelector(".more");
    if (more) {
      more.textContent = "Show fewer";
      more.setAttribute("aria-expanded", "true");
    }
  }
  card = cardOf(i);
  if (card) {
    card.classList.add("current");
    card.setAttribute("aria-current", "true");
    scrollWithin(el.diagnostics, card);
  }
  paintHighlights();
  if (moveEditor && hasPlace(f) && !f.stale) {
    if (focusEditor) el.input.focus({ preventScroll: true });
    el.input.setSelectionRange(f.start, f.end);
    revealInEditor();
  }
}

// Scrolls `box` (not the page) so that `child` is in view.
function scrollWithin(box, child) {
  const b = box.getBoundingClientRect();
  const c = child.getBoundingClientRect();
  if (c.top < b.top) box.scrollTop -= b.top - c.top + 8;
  else if (c.bottom > b.bottom) box.scrollTop += Math.min(c.bottom - b.bottom + 8, c.top - b.top - 8);
}

// Scrolls the editor so that the selected finding sits in its upper third,
// and the editor into the window when it is out of it.
function revealInEditor() {
  const mark = el.highlights.querySelector(".hl-current");
  if (mark) {
    el.input.scrollTop = Math.max(0, mark.offsetTop - el.input.clientHeight / 3);
    el.highlights.scrollTop = el.input.scrollTop;
  }
  const r = el.input.getBoundingClientRect();
  if (r.bottom < 0 || r.top > window.innerHeight) el.editor.scrollIntoView({ block: "nearest" });
}

// The finding under the editor's caret (the shortest one), if any.
function findingAt(pos) {
  let best = null;
  for (const f of state.findings) {
    if (f.docWide || f.stale || !shown(f) || pos < f.start || pos > f.end) continue;
    if (!best || f.end - f.start < best.end - best.start) best = f;
  }
  return best;
}

// F8 and Shift+F8: the next or previous finding in the text, from the
// selected one or the caret, round to the start.
function stepFinding(direction) {
  const order = state.findings.filter((f) => !f.docWide && !f.stale && shown(f)).sort((a, b) => a.start - b.start || a.end - b.end);
  if (order.length === 0) return;
  const current = state.findings[state.current];
  const selected = current && el.input.selectionStart === current.start && el.input.selectionEnd === current.end;
  let k;
  if (selected && order.includes(current)) {
    k = order.indexOf(current) + direction;
  } else {
    const caret = el.input.selectionStart;
    k = direction > 0 ? order.findIndex((f) => f.start >= caret) : order.findLastIndex((f) => f.start < caret);
    if (k === -1) k = direction > 0 ? 0 : order.length - 1;
  }
  k = (k + order.length) % order.length;
  selectFinding(order[k].i);
}

// ---------------------------------------------------------------------------
// Changing the text from the page. Every change goes through the editor's
// own editing, so that Ctrl+Z takes it back in one step.

function replaceText(start, end, text) {
  const input = el.input;
  const before = input.value;
  const expected = before.slice(0, start) + text + before.slice(end);
  state.ownEdit = true;
  try {
    input.focus({ preventScroll: true });
    input.setSelectionRange(start, end);
    let done = false;
    try {
      done = text === "" ? start === end || document.execCommand("delete") : document.execCommand("insertText", false, text);
    } catch {
      done = false;
    }
    if (!done || input.value !== expected) {
      input.value = expected;
      input.setSelectionRange(start + text.length, start + text.length);
      onInput();
    }
  } finally {
    state.ownEdit = false;
  }
  return before;
}

// Replaces the whole text as one edit (the stretch that differs).
function replaceAll(text) {
  const edit = editBetween(el.input.value, text);
  return replaceText(edit.start, edit.oldEnd, text.slice(edit.start, edit.newEnd));
}

// The status line, with an "Undo" button when `undoable`.
function setStatus(text, undoable = false) {
  if (!undoable) {
    state.undo = null;
    el.status.textContent = text;
    return;
  }
  el.status.innerHTML = `<span>${escapeHtml(text)}</span> <button type="button" class="link" id="undo">Undo</button>`;
}

function offerUndo(before, text) {
  state.undo = { before };
  setStatus(text, true);
}

function undo() {
  const snapshot = state.undo;
  const now = el.input.value;
  state.ownEdit = true;
  try {
    el.input.focus({ preventScroll: true });
    document.execCommand("undo");
  } catch {
    // the copy below restores the text
  } finally {
    state.ownEdit = false;
  }
  if (el.input.value === now && snapshot && snapshot.before !== now) replaceAll(snapshot.before);
  setStatus("");
  lintNow();
}

function applyFinding(f, alternative = null) {
  const chosen = alternative === null ? f.edits : f.alternatives[alternative];
  if (!chosen || state.docxPath !== null) return;
  if (f.stale) {
    setStatus("The text changed there; try again with the new results.");
    return;
  }
  const edits = [...chosen].sort((a, b) => a.start - b.start);
  const text = el.input.value;
  let replacement = "";
  let pos = edits[0].start;
  for (const e of edits) {
    replacement += text.slice(pos, e.start) + e.text;
    pos = Math.max(pos, e.end);
  }
  const before = replaceText(edits[0].start, pos, replacement);
  offerUndo(before, `Applied the fix for “${quoteOf(f.quote)}”.`);
  lintNow();
}

async function applyAll() {
  if (state.docxPath !== null) return;
  if (el.input.value !== state.lintedText) await lintNow();
  const text = state.lintedText;
  const index = byteIndexer(text);
  const accepted = safeFixes(state.findings, index.bytes);
  if (accepted.length === 0) return;
  const edits = accepted.flatMap((f) => f.d.fix.edits).sort((a, b) => a.range.start - b.range.start);
  let out = "";
  let pos = 0;
  for (const e of edits) {
    const start = index.at(e.range.start);
    out += text.slice(pos, start) + e.replacement;
    pos = index.at(e.range.end);
  }
  out += text.slice(pos);
  const before = replaceAll(out);
  offerUndo(before, `Applied ${plural(accepted.length, "safe fix", "safe fixes")}.`);
  lintNow();
}

// Silences the finding's rule where it is: a directive on its own line above
// the finding's line, or for the whole text above everything.
function silence(f) {
  if (state.docxPath !== null) return;
  const rule = f.d.ruleId;
  const text = el.input.value;
  let before;
  if (f.docWide) {
    before = replaceText(0, 0, `<!-- brevix-disable-file ${rule} -->\n\n`);
    offerUndo(before, `Silenced ${rule} in this text.`);
  } else {
    const lineStart = f.start === 0 ? 0 : text.lastIndexOf("\n", f.start - 1) + 1;
    const indent = /^[ \t]*/.exec(text.slice(lineStart))[0];
    // Before a paragraph the directive is a paragraph of its own, so that it
    // does not join the first sentence (a directive's line is silent for
    // every rule); inside a paragraph it stays a line of it.
    const opensParagraph = /(^|\n)[ \t]*\n$/.test(text.slice(0, lineStart)) || lineStart === 0;
    const directive = `${indent}<!-- brevix-disable-next-line ${rule} -->\n${opensParagraph ? "\n" : ""}`;
    before = replaceText(lineStart, lineStart, directive);
    offerUndo(before, `Silenced ${rule} on that line.`);
  }
  lintNow();
}

// ---------------------------------------------------------------------------
// Rule explanations ("Why?"), also telling which rules judge the whole text.

function ruleInfo(ruleId) {
  if (state.rules.has(ruleId)) return Promise.resolve(state.rules.get(ruleId));
  let pending = state.rulePending.get(ruleId);
  if (!pending) {
    pending = bridge
      .invoke("explain_rule", { rule: ruleId })
      .then((rule) => {
        state.rules.set(ruleId, rule);
        return rule;
      })
      .finally(() => state.rulePending.delete(ruleId));
    state.rulePending.set(ruleId, pending);
  }
  return pending;
}

// Learns the rules that may judge the whole text (the statistical tier)
// before their findings are shown; a rule that cannot be explained is taken
// as pointing at its words.
async function learnRules(result) {
  const unknown = new Set(result.diagnostics.filter((d) => d.tier === "statistical" && !state.rules.has(d.ruleId)).map((d) => d.ruleId));
  await Promise.all(
    [...unknown].map((id) =>
      ruleInfo(id).catch(() => {
        state.rules.set(id, null);
      }),
    ),
  );
}

async function toggleWhy(button) {
  const panel = $(button.getAttribute("aria-controls"));
  const key = button.dataset.key;
  const ruleId = button.dataset.rule;
  const open = button.getAttribute("aria-expanded") === "true";
  button.setAttribute("aria-expanded", String(!open));
  panel.hidden = open;
  if (open) {
    state.openWhy.delete(key);
    return;
  }
  state.openWhy.add(key);
  if (panel.dataset.loaded) return;
  panel.textContent = "Loading…";
  try {
    const rule = await ruleInfo(ruleId);
    if (!rule) throw new Error("no explanation for this rule");
    panel.innerHTML = explanationHtml(rule);
    panel.dataset.loaded = "1";
  } catch (e) {
    panel.textContent = `Could not load the explanation: ${e.message}`;
  }
}

// ---------------------------------------------------------------------------
// Linting

function render(result, text) {
  const blank = isBlank(el.input.value);
  renderScore(result, blank);
  const index = byteIndexer(text);
  state.lintedText = text;
  state.textBytes = index.bytes;
  state.current = -1;
  state.findings = result.diagnostics.map((d, i) => makeFinding(d, i, index, text));
  // A rule's findings share its severity: the line for those left out takes it.
  state.omitted = (result.omitted ?? []).map(({ ruleId, count }) => ({
    ruleId,
    count,
    label: state.findings.find((f) => f.d.ruleId === ruleId)?.label ?? "warning",
  }));
  if (el.input.value !== text) shiftFindings(editBetween(text, el.input.value));
  if (result.diagnostics.length === 0) {
    el.bar.hidden = true;
    el.applyAll.hidden = true;
    if (blank) showState("empty", "✦", EMPTY_TEXT);
    else showState("success", "✓", "No issues found.");
  } else {
    renderList();
  }
  paintHighlights();
  requestAnimationFrame(fitList);
}

function showError(message) {
  state.findings = [];
  state.omitted = [];
  state.current = -1;
  el.bar.hidden = true;
  el.applyAll.hidden = true;
  showState("error", "!", message);
  paintHighlights();
}

// The "Legal drafting checks" switch adds the built-in legal package; the
// document kind "Contract" lints with the contract profile (which runs the
// legal package itself).
function withLegal(options) {
  const kind = $("document-kind").value;
  const out = kind ? { ...options, profile: kind } : options;
  return $("legal-checks").checked ? { ...out, packages: ["legal"] } : out;
}

async function lintNow() {
  clearTimeout(state.timer);
  state.timer = null;
  const text = el.input.value;
  el.charCount.textContent = `${text.length.toLocaleString()} characters`;
  const seq = ++state.lintSeq;
  const options = withLegal(el.markdown.checked ? { markdown: true } : {});
  // The list is busy until the newest request's answer is painted.
  el.diagnostics.setAttribute("aria-busy", "true");
  try {
    const result = await bridge.invoke("lint", { text, options });
    if (seq !== state.lintSeq) return;
    await learnRules(result);
    if (seq !== state.lintSeq) return;
    render(result, text);
  } catch (e) {
    if (seq !== state.lintSeq) return;
    showError(e.message);
  }
  el.diagnostics.removeAttribute("aria-busy");
}

function scheduleLint() {
  clearTimeout(state.timer);
  state.timer = setTimeout(lintNow, DEBOUNCE_MS);
}

// Every change of the editor's text: the highlights follow it at once, the
// lint waits for a pause.
function onInput() {
  const text = el.input.value;
  if (text !== overlay.text) {
    const edit = editBetween(overlay.text, text);
    shiftFindings(edit);
    followEdit(edit);
  }
  if (!state.ownEdit && state.undo) setStatus("");
  scheduleLint();
}

// ---------------------------------------------------------------------------
// Documents and files

function setDocument(path) {
  state.docxPath = path;
  const open = path !== null;
  el.applyDocx.hidden = !open;
  el.markdown.disabled = open;
  el.input.readOnly = open;
  setStatus(open ? `Loaded ${path} (read-only — fixes apply as tracked changes)` : "");
}

// Puts `text` in the editor as one undoable edit and lints it.
function loadText(text, markdown, { keepFocus = false } = {}) {
  const focused = document.activeElement;
  const before = el.input.value;
  if (text !== before) replaceAll(text);
  el.markdown.checked = markdown;
  if (keepFocus && focused && focused !== document.body) focused.focus({ preventScroll: true });
  lintNow();
  return before;
}

async function openFile() {
  let picked;
  try {
    picked = await bridge.openFile();
  } catch (e) {
    setDocument(null);
    showError(e.message);
    return;
  }
  if (!picked) return;
  if (isDocxName(picked.path)) {
    try {
      const text = await bridge.invoke("extract_docx", { path: picked.path });
      el.input.readOnly = false;
      loadText(text, false);
      setDocument(picked.path);
    } catch (e) {
      setDocument(null);
      showError(e.message);
    }
    return;
  }
  setDocument(null);
  let text;
  try {
    text = await bridge.readText(picked);
  } catch {
    return; // the previous text stays
  }
  loadText(text, isMarkdownName(picked.path));
}

// "2 tracked changes and 11 comments written to PATH", and what was skipped.
function docxSummary(s) {
  const commented = Number(s.commented ?? 0);
  const skipped =
    s.skipped === 0
      ? ""
      : `; ${plural(s.skipped, "finding", "findings")} skipped (${s.skipped === 1 ? "it crosses" : "they cross"} a break or a change of formatting)`;
  return (
    `${plural(s.applied, "tracked change", "tracked changes")} and ${plural(commented, "comment", "comments")} ` +
    `written to ${s.outputPath}${skipped}`
  );
}

async function applyFixes() {
  const path = state.docxPath;
  if (path === null) return;
  el.applyDocx.disabled = true;
  setStatus("Applying tracked changes…");
  try {
    setStatus(docxSummary(await bridge.invoke("apply_docx_fixes", { path, options: withLegal({}), author: null })));
  } catch (e) {
    setStatus(`Error: ${e.message}`);
  } finally {
    el.applyDocx.disabled = false;
  }
}

async function dropFile(file) {
  if (isDocxName(file.name)) {
    setStatus("Use “Open file” to load a .docx.");
    return;
  }
  setDocument(null);
  let text;
  try {
    text = await file.text();
  } catch {
    return;
  }
  loadText(text, isMarkdownName(file.name));
}

// ---------------------------------------------------------------------------
// Events

el.lintKey.textContent = isMac ? "⌘ ↵" : "Ctrl ↵";

el.input.addEventListener("input", onInput);
el.input.addEventListener("scroll", () => {
  el.highlights.scrollTop = el.input.scrollTop;
  el.highlights.scrollLeft = el.input.scrollLeft;
});
new ResizeObserver(fitHighlights).observe(el.input);
window.addEventListener("resize", fitList);

// A click in the flagged words selects their card.
el.input.addEventListener("click", () => {
  if (el.input.selectionStart !== el.input.selectionEnd) return;
  const f = findingAt(el.input.selectionStart);
  if (f) selectFinding(f.i, { moveEditor: false });
});

el.markdown.addEventListener("change", lintNow);
$("legal-checks").addEventListener("change", lintNow);
$("document-kind").addEventListener("change", lintNow);

el.loadSample.addEventListener("click", () => {
  const wasDocument = state.docxPath !== null;
  setDocument(null);
  const before = loadText(SAMPLE, false, { keepFocus: true });
  if (!wasDocument && !isBlank(before) && before !== SAMPLE) offerUndo(before, "Loaded the sample.");
});

el.clear.addEventListener("click", () => {
  const wasDocument = state.docxPath !== null;
  setDocument(null);
  const before = loadText("", el.markdown.checked);
  el.input.focus();
  if (!wasDocument && !isBlank(before)) offerUndo(before, "Cleared the text.");
});

el.openFile.addEventListener("click", openFile);
el.applyDocx.addEventListener("click", applyFixes);
el.applyAll.addEventListener("click", applyAll);
el.status.addEventListener("click", (e) => {
  if (e.target.closest("#undo")) undo();
});

el.bar.addEventListener("click", (e) => {
  const b = e.target.closest("[data-filter]");
  if (b) setFilter(b.dataset.filter);
});

el.diagnostics.addEventListener("click", (e) => {
  const button = e.target.closest("button");
  const item = e.target.closest("[data-f]");
  const f = item ? state.findings[Number(item.dataset.f)] : null;
  if (button) {
    const act = button.dataset.act;
    if (act === "why") toggleWhy(button);
    else if (act === "more") {
      const group = button.closest(".group");
      const open = !state.expanded.has(group.dataset.group);
      if (open) state.expanded.add(group.dataset.group);
      else state.expanded.delete(group.dataset.group);
      group.querySelectorAll(".occurrence").forEach((row, k) => (row.hidden = !open && k >= GROUP_PREVIEW));
      button.textContent = open ? "Show fewer" : `Show all ${group.querySelectorAll(".occurrence").length}`;
      button.setAttribute("aria-expanded", String(open));
    } else if (f && act === "jump") selectFinding(f.i);
    else if (f && act === "apply") applyFinding(f, button.dataset.alternative === undefined ? null : Number(button.dataset.alternative));
    else if (f && act === "silence") silence(f);
    return;
  }
  // A click anywhere else on a card shows its words, unless text is being selected.
  if (f && String(window.getSelection()) === "") selectFinding(f.i);
});

document.addEventListener("keydown", (e) => {
  if ((e.metaKey || e.ctrlKey) && e.key === "Enter") {
    e.preventDefault();
    lintNow();
  } else if (e.key === "F8" && !e.altKey && !e.ctrlKey && !e.metaKey) {
    e.preventDefault();
    stepFinding(e.shiftKey ? -1 : 1);
  } else if ((e.metaKey || e.ctrlKey) && !e.shiftKey && e.key.toLowerCase() === "z" && e.target !== el.input && !e.target.matches?.("input, textarea, [contenteditable]")) {
    // Outside the editor, Ctrl+Z still takes back the last change of the text.
    if (state.docxPath !== null) return;
    e.preventDefault();
    if (state.undo) undo();
    else {
      el.input.focus();
      document.execCommand("undo");
    }
  }
});

// Only drags that carry files are taken over; dragged text drops into the
// editor as usual.
const carriesFiles = (e) => Boolean(e.dataTransfer?.types?.includes("Files"));

el.editor.addEventListener("dragover", (e) => {
  if (!carriesFiles(e)) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = "copy";
  el.editor.classList.add("dragging");
});
el.editor.addEventListener("dragleave", (e) => {
  if (!el.editor.contains(e.relatedTarget)) el.editor.classList.remove("dragging");
});
el.editor.addEventListener("drop", (e) => {
  el.editor.classList.remove("dragging");
  if (!carriesFiles(e)) return;
  e.preventDefault();
  const file = e.dataTransfer.files[0];
  if (file) dropFile(file);
});

// A file dropped anywhere else would replace the page (and the text in it).
for (const type of ["dragover", "drop"]) {
  window.addEventListener(type, (e) => {
    if (carriesFiles(e)) e.preventDefault();
  });
}

lintNow();
