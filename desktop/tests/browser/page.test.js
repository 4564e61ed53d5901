// The page in Chromium against the real `brevix serve`: every result shown
// is checked against the lint result the server actually sent.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { SAMPLE, listed, nextLint, openPage, readState, screenshot, setup, wholeTextRules } from "./harness.js";

const env = setup();

const EMPTY_TEXT = "Diagnostics will appear here as you type.";

// The results column must show `result` (the JSON text of a LintResult) for
// the editor text `text`: one entry per diagnostic, identical messages
// listed together, a finding about the whole text placed as such.
async function assertShows(state, resultText, text) {
  const result = JSON.parse(resultText);
  const whole = await wholeTextRules(env, result.diagnostics);
  const blank = !/\S/.test(text);
  assert.equal(state.score, blank ? "–" : String(result.stats.score));
  assert.match(state.score, blank ? /^–$/ : /^\d+$/);
  assert.equal(state.words, String(result.stats.wordCount));
  assert.equal(state.sentences, String(result.stats.sentenceCount));
  assert.equal(state.issues, String(result.diagnostics.length));
  if (result.diagnostics.length === 0) {
    assert.deepEqual(state.cards, []);
    assert.equal(state.stateMark, blank ? "✦" : "✓");
    assert.equal(state.stateText, blank ? EMPTY_TEXT : "No issues found.");
    return;
  }
  assert.equal(state.stateKind, null);
  assert.deepEqual(
    state.cards,
    listed(result.diagnostics).map((d) => {
      const label = d.severity === "info" ? "suggestion" : d.severity;
      return {
        badge: label,
        badgeClass: `badge sev-${label}`,
        ruleId: d.ruleId,
        location: whole.has(d.ruleId) ? "whole text" : `${d.line}:${d.column}`,
        message: d.message,
        suggestion: d.suggestion === undefined ? null : `Suggestion  /  ${d.suggestion}`,
      };
    }),
  );
}

function assertNoPageErrors(page) {
  assert.deepEqual(page.record.errors, [], "the page logged errors or policy refusals");
}

test("the page opens empty, with every label in place", async () => {
  const page = await openPage(env);
  const view = await page.evaluate(() => {
    const text = (sel) => document.querySelector(sel)?.textContent.trim();
    const attr = (sel, name) => document.querySelector(sel)?.getAttribute(name);
    return {
      lang: document.documentElement.lang,
      title: document.title,
      theme: attr('meta[name="theme-color"]', "content"),
      viewport: attr('meta[name="viewport"]', "content"),
      eyebrow: text(".masthead .eyebrow"),
      headline: text(".masthead h1"),
      lede: text(".masthead .lede"),
      pill: text(".status-pill"),
      hasDot: document.querySelector(".status-pill .status-dot") !== null,
      toolbarLabel: attr("section.toolbar", "aria-label"),
      buttons: [...document.querySelectorAll("section.toolbar button")].map((b) => [b.id, b.textContent]),
      toggleLabel: text('label[for="markdown-toggle"]'),
      statusLive: attr("#docx-status", "aria-live"),
      editorHead: text("#editor .card-head .label"),
      placeholder: attr("#input", "placeholder"),
      inputLabel: attr("#input", "aria-label"),
      spellcheck: attr("#input", "spellcheck"),
      autocomplete: attr("#input", "autocomplete"),
      autocapitalize: attr("#input", "autocapitalize"),
      foot: text("#editor .card-foot span"),
      keyHint: document.querySelector(".key-hint").textContent,
      resultsLabel: attr("aside", "aria-label"),
      scoreHeading: text(".score-card h2"),
      scoreMax: text(".score-max"),
      statLabels: [...document.querySelectorAll(".stats dt")].map((d) => d.textContent),
      diagnosticsLive: attr("#diagnostics", "aria-live"),
    };
  });
  assert.deepEqual(view, {
    lang: "en",
    title: "brevix — Desktop",
    theme: "#f4efe7",
    viewport: "width=device-width, initial-scale=1.0",
    eyebrow: "Brevix / Desktop",
    headline: "Make the draft sound like you.",
    lede: "A private, offline pass for prose that should feel considered—not generated.",
    pill: "Offline engine",
    hasDot: true,
    toolbarLabel: "Document actions",
    buttons: [
      ["load-sample", "Load sample"],
      ["open-file", "Open file"],
      ["apply-docx", "Apply fixes (tracked changes)"],
      ["clear", "Clear"],
    ],
    toggleLabel: "Treat as Markdown",
    statusLive: "polite",
    editorHead: "Document",
    placeholder: "Paste or drop a document here…",
    inputLabel: "Text to lint",
    spellcheck: "false",
    autocomplete: "off",
    autocapitalize: "off",
    foot: "Everything stays on this device.",
    keyHint: "Ctrl ↵ lint now",
    resultsLabel: "Lint results",
    scoreHeading: "Human-likeness score",
    scoreMax: "/100",
    statLabels: ["Words", "Sentences", "Issues"],
    diagnosticsLive: null,
  });
  const state = await readState(page);
  assert.equal(state.charCount, "0 characters");
  assert.equal(state.applyHidden, true);
  assert.equal(state.markdown, false);
  assert.equal(state.status, "");
  assert.equal(state.score, "–");
  assert.deepEqual([state.words, state.sentences, state.issues], ["0", "0", "0"]);
  assert.equal(state.stateMark, "✦");
  assert.equal(state.stateText, EMPTY_TEXT);
  // One lint on load, of the empty editor with no options.
  assert.deepEqual(page.record.lints, [{ text: "", options: {} }]);
  await screenshot(page, "01-initial");
  assertNoPageErrors(page);
  await page.context().close();
});

test("a burst of typing lints once, after the burst", async () => {
  const page = await openPage(env);
  const before = page.record.lints.length;
  const { body } = await nextLint(page, () =>
    page.evaluate(() => {
      const input = document.getElementById("input");
      for (const c of "Hello") {
        input.value += c;
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
    }),
  );
  await page.waitForTimeout(500); // long past the pause: nothing else may come
  assert.deepEqual(page.record.lints.slice(before), [{ text: "Hello", options: {} }]);
  const state = await readState(page);
  assert.equal(state.charCount, "5 characters");
  await assertShows(state, body, "Hello");

  // Real keystrokes reach the same path.
  await page.focus("#input");
  const typed = await nextLint(page, () => page.keyboard.type(" world."));
  assert.equal((await readState(page)).text, "Hello world.");
  assert.deepEqual(page.record.lints.at(-1), { text: "Hello world.", options: {} });
  await assertShows(await readState(page), typed.body, "Hello world.");
  assertNoPageErrors(page);
  await page.context().close();
});

test("Ctrl+Enter and Cmd+Enter lint at once without typing a line break", async () => {
  const page = await openPage(env);
  const big = "word ".repeat(2469); // 12,345 characters
  await page.evaluate((t) => (document.getElementById("input").value = t), big);
  await page.focus("#input");
  const { body } = await nextLint(page, () => page.keyboard.press("Control+Enter"));
  let state = await readState(page);
  assert.equal(state.text, big, "the key's own action was not suppressed");
  assert.equal(state.charCount, "12,345 characters");
  await assertShows(state, body, big);

  await page.evaluate(() => (document.getElementById("input").value = "   \n  "));
  await page.locator("h1").click(); // anywhere on the page
  const blank = await nextLint(page, () => page.keyboard.press("Meta+Enter"));
  state = await readState(page);
  assert.equal(state.text, "   \n  ");
  await assertShows(state, blank.body, "   \n  ");
  assert.equal(state.score, "–");
  assertNoPageErrors(page);
  await page.context().close();
});

test("Load sample puts the sample in the editor and lints it as plain text", async () => {
  const page = await openPage(env);
  await nextLint(page, () => page.check("#markdown-toggle"));
  const { body } = await nextLint(page, () => page.click("#load-sample"));
  const state = await readState(page);
  assert.equal(state.text, SAMPLE);
  assert.equal(state.markdown, false);
  assert.equal(state.charCount, `${SAMPLE.length} characters`);
  assert.deepEqual(page.record.lints.at(-1), { text: SAMPLE, options: {} });
  await assertShows(state, body, SAMPLE);
  await screenshot(page, "02-sample");
  assertNoPageErrors(page);
  await page.context().close();
});

test("the legal drafting switch relints with the legal package and its findings", async () => {
  const page = await openPage(env);
  const text = "Payment is due within thirty (13) days.";
  await nextLint(page, () => page.fill("#input", text));
  assert.equal((await page.textContent('label[for="legal-checks"]')).trim(), "Legal drafting checks");
  const on = await nextLint(page, () => page.click("#legal-checks"));
  assert.deepEqual(page.record.lints.at(-1), { text, options: { packages: ["legal"] } });
  assert.ok(JSON.parse(on.body).diagnostics.some((d) => d.ruleId === "legal/number-mismatch"));
  await nextLint(page, () => page.click("#markdown-toggle"));
  assert.deepEqual(page.record.lints.at(-1), { text, options: { markdown: true, packages: ["legal"] } });
  await nextLint(page, () => page.click("#legal-checks"));
  assert.deepEqual(page.record.lints.at(-1), { text, options: { markdown: true } });
  assertNoPageErrors(page);
  await page.context().close();
});

test("the Markdown toggle relints at once with and without the option", async () => {
  const page = await openPage(env);
  await nextLint(page, () => page.fill("#input", "# Title\n\nSome prose."));
  const on = await nextLint(page, () => page.click("#markdown-toggle"));
  assert.deepEqual(page.record.lints.at(-1), { text: "# Title\n\nSome prose.", options: { markdown: true } });
  await assertShows(await readState(page), on.body, "# Title\n\nSome prose.");
  await nextLint(page, () => page.click("#markdown-toggle"));
  assert.deepEqual(page.record.lints.at(-1), { text: "# Title\n\nSome prose.", options: {} });
  assertNoPageErrors(page);
  await page.context().close();
});

test("Clear empties the editor, relints and focuses the editor", async () => {
  const page = await openPage(env);
  await nextLint(page, () => page.click("#load-sample"));
  const { body } = await nextLint(page, () => page.click("#clear"));
  const state = await readState(page);
  assert.equal(state.text, "");
  assert.equal(state.charCount, "0 characters");
  await assertShows(state, body, "");
  assert.equal(state.stateText, EMPTY_TEXT);
  assert.equal(await page.evaluate(() => document.activeElement.id), "input");
  assertNoPageErrors(page);
  await page.context().close();
});

test("Open file reads text and Markdown files; cancelling changes nothing", async () => {
  const page = await openPage(env);
  const md = join(env.tmp, "Notes.MD");
  writeFileSync(md, "# Notes\n\nThe parties agree.\n");
  const txt = join(env.tmp, "latin1.txt");
  writeFileSync(txt, Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x2e])); // "café." in Latin-1

  const choose = async (files) => {
    const chooser = page.waitForEvent("filechooser");
    await page.click("#open-file");
    await (await chooser).setFiles(files);
  };

  await nextLint(page, () => choose(md));
  let state = await readState(page);
  assert.equal(state.text, "# Notes\n\nThe parties agree.\n");
  assert.equal(state.markdown, true);
  assert.deepEqual(page.record.lints.at(-1), { text: state.text, options: { markdown: true } });

  const { body } = await nextLint(page, () => choose(txt));
  state = await readState(page);
  assert.equal(state.text, "caf\uFFFD.", "invalid UTF-8 reads as U+FFFD");
  assert.equal(state.markdown, false);
  await assertShows(state, body, state.text);

  const lints = page.record.lints.length;
  await choose([]);
  await page.waitForTimeout(300);
  assert.equal((await readState(page)).text, "caf\uFFFD.");
  assert.equal(page.record.lints.length, lints);
  assertNoPageErrors(page);
  await page.context().close();
});

// Fires a drag event at the editor carrying one file (or, with `name` null,
// dragged text); resolves with whether the page took the event over.
function dragFile(page, type, name, content) {
  return page.evaluate(
    ([type, name, content]) => {
      const data = new DataTransfer();
      if (name === null) data.setData("text/plain", content);
      else data.items.add(new File([content], name));
      const event = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true });
      document.getElementById("input").dispatchEvent(event);
      return event.defaultPrevented;
    },
    [type, name, content],
  );
}

test("dropping a file: .docx is refused with a hint, text files load", async () => {
  const page = await openPage(env);
  await nextLint(page, () => page.fill("#input", "Keep me."));
  const editorClass = () => page.evaluate(() => document.getElementById("editor").className);

  // Dragged text is left to the editor.
  assert.equal(await dragFile(page, "dragover", null, "words"), false);
  assert.doesNotMatch(await editorClass(), /\bdragging\b/);

  assert.equal(await dragFile(page, "dragover", "x.txt", ""), true);
  assert.match(await editorClass(), /\bdragging\b/);
  await screenshot(page, "03-dragging");
  await page.evaluate(() =>
    document.getElementById("editor").dispatchEvent(new DragEvent("dragleave", { bubbles: true, relatedTarget: document.body })),
  );
  assert.doesNotMatch(await editorClass(), /\bdragging\b/);

  const lints = page.record.lints.length;
  await dragFile(page, "dragover", "Brief.DOCX", "PK");
  await dragFile(page, "drop", "Brief.DOCX", "PK");
  await page.waitForTimeout(300);
  let state = await readState(page);
  assert.equal(state.status, "Use “Open file” to load a .docx.");
  assert.equal(state.text, "Keep me.");
  assert.equal(page.record.lints.length, lints);
  assert.doesNotMatch(await editorClass(), /\bdragging\b/);

  const { body } = await nextLint(page, () => dragFile(page, "drop", "draft.markdown", "Some *prose*."));
  state = await readState(page);
  assert.equal(state.text, "Some *prose*.");
  assert.equal(state.markdown, true);
  assert.equal(state.status, "");
  await assertShows(state, body, "Some *prose*.");
  assertNoPageErrors(page);
  await page.context().close();
});

test("layout: two columns down to the window's minimum size, the score and first findings in view", async () => {
  const measure = (page) =>
    page.evaluate(() => {
      const r = (sel) => document.querySelector(sel).getBoundingClientRect().toJSON();
      const style = getComputedStyle(document.querySelector(".app-shell"));
      const inView = (e) => {
        const b = e.getBoundingClientRect();
        return b.top >= 0 && b.bottom <= innerHeight && b.left >= 0 && b.right <= innerWidth;
      };
      return {
        editor: r("#editor"),
        results: r("aside.results"),
        padding: [style.paddingTop, style.paddingRight, style.paddingBottom, style.paddingLeft],
        headline: parseFloat(getComputedStyle(document.querySelector("h1")).fontSize),
        scrollsSideways: document.documentElement.scrollWidth > document.documentElement.clientWidth,
        scoreInView: inView(document.getElementById("score")) && inView(document.getElementById("stat-issues")),
        cardsInView: [...document.querySelectorAll("#diagnostics > .item")].filter(inView).length,
      };
    });
  const sizes = [
    // width, height, columns, padding, headline px (min, max), cards wholly in view (min)
    [1280, 860, 2, ["16px", "64px", "16px", "64px"], [20, 24], 4],
    [1440, 900, 2, ["16px", "64px", "16px", "64px"], [20, 24], 5],
    [1600, 1300, 2, ["52px", "64px", "64px", "64px"], [70, 76], 5],
    [1000, 800, 2, ["16px", "28px", "16px", "28px"], [20, 24], 2],
    [900, 640, 2, ["14px", "28px", "16px", "28px"], [20, 24], 1],
    [800, 900, 1, ["16px", "28px", "16px", "28px"], [20, 24], 0],
  ];
  for (const [width, height, columns, padding, [hMin, hMax], cards] of sizes) {
    const page = await openPage(env, { width, height });
    await nextLint(page, () => page.click("#load-sample"));
    const m = await measure(page);
    const at = `${width}x${height}`;
    if (columns === 2) {
      assert.equal(Math.round(m.results.left - m.editor.right), 18, at);
      const ratio = m.editor.width / m.results.width;
      if (width >= 1280) assert.ok(ratio > 1.6 && ratio < 2.2, `${at}: editor about twice as wide as the results (${ratio})`);
      assert.ok(m.scoreInView, `${at}: the score is in view`);
    } else {
      assert.ok(m.results.top >= m.editor.bottom, `${at}: the results move below the editor`);
      assert.equal(Math.round(m.results.width), Math.round(m.editor.width));
    }
    assert.deepEqual(m.padding, padding, at);
    assert.ok(m.headline >= hMin && m.headline <= hMax, `${at}: headline ${m.headline}px`);
    assert.equal(m.scrollsSideways, false, `${at}: no sideways scrolling`);
    assert.ok(m.cardsInView >= cards, `${at}: ${m.cardsInView} cards in view, want ${cards}`);
    await screenshot(page, `04-layout-${at}`);
    assert.deepEqual(page.record.errors, []);
    await page.context().close();
  }
});
