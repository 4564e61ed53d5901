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

const $ = (id) => document.getElementById(id);
const el = {
  input: $("input"),
  editor: $("editor"),
  charCount: $("char-count"),
  score: $("score"),
  words: $("stat-words"),
  sentences: $("stat-sentences"),
  issues: $("stat-issues"),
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
};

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

function showState(kind, mark, text) {
  el.diagnostics.innerHTML =
    `<div class="state state-${kind}"><span class="state-mark">${mark}</span>` +
    `<p>${escapeHtml(text)}</p></div>`;
}

function severityLabel(severity) {
  return severity === "info" ? "suggestion" : severity;
}

function diagnosticCard(d) {
  const label = escapeHtml(severityLabel(d.severity));
  const suggestion =
    d.suggestion === undefined || d.suggestion === null
      ? ""
      : `<p class="suggestion"><span class="suggestion-prefix">Suggestion  /  </span>${escapeHtml(d.suggestion)}</p>`;
  return (
    `<article class="diagnostic">` +
    `<div class="diagnostic-head"><span class="badge sev-${label}">${label}</span>` +
    `<span class="rule-id">${escapeHtml(d.ruleId)}</span>` +
    `<span class="location">${Number(d.line)}:${Number(d.column)}</span></div>` +
    `<p class="message">${escapeHtml(d.message)}</p>` +
    suggestion +
    `</article>`
  );
}

function render(result) {
  const blank = isBlank(el.input.value);
  el.score.textContent = blank ? "–" : String(result.stats.score);
  el.words.textContent = String(result.stats.wordCount);
  el.sentences.textContent = String(result.stats.sentenceCount);
  el.issues.textContent = String(result.diagnostics.length);
  if (result.diagnostics.length === 0) {
    if (blank) showState("empty", "✦", EMPTY_TEXT);
    else showState("success", "✓", "No issues found.");
    return;
  }
  el.diagnostics.innerHTML = result.diagnostics.map(diagnosticCard).join("");
}

// The "Legal drafting checks" switch adds the built-in legal package.
function withLegal(options) {
  return $("legal-checks").checked ? { ...options, packages: ["legal"] } : options;
}

async function lintNow() {
  clearTimeout(state.timer);
  state.timer = null;
  const text = el.input.value;
  el.charCount.textContent = `${text.length.toLocaleString()} characters`;
  const seq = ++state.lintSeq;
  const options = withLegal(el.markdown.checked ? { markdown: true } : {});
  try {
    const result = await bridge.invoke("lint", { text, options });
    if (seq === state.lintSeq) render(result);
  } catch (e) {
    if (seq === state.lintSeq) showState("error", "!", e.message);
  }
}

function scheduleLint() {
  clearTimeout(state.timer);
  state.timer = setTimeout(lintNow, DEBOUNCE_MS);
}

function setDocument(path) {
  state.docxPath = path;
  const open = path !== null;
  el.applyDocx.hidden = !open;
  el.markdown.disabled = open;
  el.input.readOnly = open;
  el.status.textContent = open ? `Loaded ${path} (read-only — fixes apply as tracked changes)` : "";
}

function loadText(text, markdown) {
  el.input.value = text;
  el.markdown.checked = markdown;
  lintNow();
}

async function openFile() {
  let picked;
  try {
    picked = await bridge.openFile();
  } catch (e) {
    setDocument(null);
    showState("error", "!", e.message);
    return;
  }
  if (!picked) return;
  if (isDocxName(picked.path)) {
    try {
      const text = await bridge.invoke("extract_docx", { path: picked.path });
      el.input.value = text;
      el.markdown.checked = false;
      setDocument(picked.path);
      lintNow();
    } catch (e) {
      setDocument(null);
      showState("error", "!", e.message);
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

async function applyFixes() {
  const path = state.docxPath;
  if (path === null) return;
  el.applyDocx.disabled = true;
  el.status.textContent = "Applying tracked changes…";
  try {
    const summary = await bridge.invoke("apply_docx_fixes", { path, options: withLegal({}), author: null });
    const skipped = summary.skipped !== 0 ? `, ${summary.skipped} skipped (multi-run)` : "";
    el.status.textContent = `Wrote ${summary.applied} tracked change(s)${skipped} → ${summary.outputPath}`;
  } catch (e) {
    el.status.textContent = `Error: ${e.message}`;
  } finally {
    el.applyDocx.disabled = false;
  }
}

async function dropFile(file) {
  if (isDocxName(file.name)) {
    el.status.textContent = "Use “Open file” to load a .docx.";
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

el.input.addEventListener("input", scheduleLint);
el.markdown.addEventListener("change", lintNow);
$("legal-checks").addEventListener("change", lintNow);

el.loadSample.addEventListener("click", () => {
  setDocument(null);
  loadText(SAMPLE, false);
});

el.clear.addEventListener("click", () => {
  setDocument(null);
  el.input.value = "";
  lintNow();
  el.input.focus();
});

el.openFile.addEventListener("click", openFile);
el.applyDocx.addEventListener("click", applyFixes);

document.addEventListener("keydown", (e) => {
  if ((e.metaKey || e.ctrlKey) && e.key === "Enter") {
    e.preventDefault();
    lintNow();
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
