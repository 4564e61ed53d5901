// The page leads the writer to each finding: highlights and cards linked
// both ways, F8, one fix at a time and all safe fixes (with undo), silencing,
// the rule's explanation, grouping and filtering, the score's account of
// itself, and accessibility (axe-core, WCAG 2.2 AA) in every state.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { SAMPLE, nextLint, openPage, painted, readState, screenshot, setup, wholeTextRules } from "./harness.js";

const env = setup();
const require = createRequire(import.meta.url);

// The editor's text and selection, and the card marked current.
const editorState = (page) =>
  page.evaluate(() => {
    const input = document.getElementById("input");
    const current = document.querySelector("#diagnostics .diagnostic.current");
    return {
      text: input.value,
      selected: input.value.slice(input.selectionStart, input.selectionEnd),
      focused: document.activeElement === input,
      currentQuote: current?.querySelector(".quote")?.textContent ?? null,
      currentRule: (current?.closest(".group") ?? current)?.querySelector(".rule-id").textContent ?? null,
      marked: [...document.querySelectorAll("#highlights .hl-current")].map((m) => m.textContent).join(""),
    };
  });

// The card of the finding whose flagged words are `words`.
const card = (page, words) => page.locator("#diagnostics .diagnostic", { has: page.locator(".quote", { hasText: `“${words}”` }) });

// A UTF-8 byte offset of `text` as a string index.
const indexOf = (text, byte) => Buffer.from(text).subarray(0, byte).toString().length;

async function loadSample(page) {
  const { body } = await nextLint(page, () => page.click("#load-sample"));
  return JSON.parse(body);
}

test("a card selects its words in the editor, and a click in the words selects the card", async () => {
  const page = await openPage(env, { width: 1440, height: 900 });
  const result = await loadSample(page);

  // Every finding with a place in the text is underlined with its severity.
  const marks = await page.evaluate(() => [...document.querySelectorAll("#highlights mark")].map((m) => [m.className, m.textContent]));
  const legalese = result.diagnostics.find((d) => d.ruleId === "core/no-legalese" && d.fix);
  const words = SAMPLE.slice(indexOf(SAMPLE, legalese.span.start), indexOf(SAMPLE, legalese.span.end));
  assert.ok(marks.some(([cls, text]) => cls === "hl hl-warning" && text === words), JSON.stringify(marks));
  assert.ok(marks.some(([cls, text]) => cls === "hl hl-suggestion" && text === "cease and desist"), JSON.stringify(marks));

  // The card's words, by mouse: the editor selects them and has the focus.
  await card(page, words).locator(".quote").click();
  let s = await editorState(page);
  assert.deepEqual([s.selected, s.focused, s.currentQuote, s.marked], [words, true, `“${words}”`, words]);

  // By keyboard, the same.
  await card(page, "delve").locator(".quote").focus();
  await page.keyboard.press("Enter");
  s = await editorState(page);
  assert.deepEqual([s.selected, s.focused, s.currentQuote], ["delve", true, "“delve”"]);

  // A click on underlined words in the editor selects their card and brings it into view.
  const box = await page.evaluate(() => {
    const m = [...document.querySelectorAll("#highlights mark")].find((x) => x.textContent === "herein");
    const r = m.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.mouse.click(box.x, box.y);
  s = await editorState(page);
  assert.equal(s.currentQuote, "“herein”");
  assert.equal(s.selected, "", "the click leaves the caret where it fell");
  const visible = await page.evaluate(() => {
    const list = document.getElementById("diagnostics").getBoundingClientRect();
    const c = document.querySelector("#diagnostics .diagnostic.current").getBoundingClientRect();
    return c.top >= list.top && c.bottom <= list.bottom;
  });
  assert.ok(visible, "the selected card is scrolled into the list's view");
  await screenshot(page, "10-selected");
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("the highlights follow typing at once, before the next lint", async () => {
  const page = await openPage(env);
  await loadSample(page);
  const overlay = () =>
    page.evaluate(() => ({
      copy: [...document.getElementById("highlights").children].map((line) => line.textContent).join("\n"),
      text: document.getElementById("input").value,
      delve: [...document.querySelectorAll("#highlights mark")].find((m) => m.textContent === "delve") !== undefined,
    }));
  // Typing before a flagged word, then replacing a stretch across several of them.
  await page.evaluate(() => document.getElementById("input").setSelectionRange(0, 0));
  await page.focus("#input");
  await page.keyboard.type("Note: ");
  let o = await overlay();
  assert.equal(o.copy, o.text);
  assert.ok(o.delve, "a mark moved with the text");
  await page.evaluate(() => document.getElementById("input").setSelectionRange(10, 200));
  await page.keyboard.type("x");
  o = await overlay();
  assert.equal(o.copy, o.text);
  await painted(page);
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("F8 and Shift+F8 step through the findings in text order, round the ends", async () => {
  const page = await openPage(env);
  const result = await loadSample(page);
  const whole = await wholeTextRules(env, result.diagnostics); // no place to step to
  const placed = result.diagnostics
    .filter((d) => !whole.has(d.ruleId))
    .map((d) => SAMPLE.slice(indexOf(SAMPLE, d.span.start), indexOf(SAMPLE, d.span.end)));
  await page.evaluate(() => document.getElementById("input").setSelectionRange(0, 0));
  await page.focus("#input");
  const seen = [];
  for (const key of ["F8", "F8", "F8", "Shift+F8", "Shift+F8", "Shift+F8"]) {
    await page.keyboard.press(key);
    seen.push((await editorState(page)).selected);
  }
  assert.deepEqual(seen, [placed[0], placed[1], placed[2], placed[1], placed[0], placed.at(-1)]);
  assert.equal((await editorState(page)).currentRule, result.diagnostics.at(-1).ruleId);
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("Apply fixes one finding; Ctrl+Z takes it back in one step", async () => {
  const page = await openPage(env);
  const result = await loadSample(page);
  const d = result.diagnostics.find((x) => x.fix && x.ruleId === "core/no-legalese");
  const words = SAMPLE.slice(indexOf(SAMPLE, d.span.start), indexOf(SAMPLE, d.span.end));
  let expected = SAMPLE;
  for (const e of [...d.fix.edits].sort((a, b) => b.range.start - a.range.start)) {
    expected = expected.slice(0, indexOf(SAMPLE, e.range.start)) + e.replacement + expected.slice(indexOf(SAMPLE, e.range.end));
  }
  const before = (await readState(page)).cards.length;
  await nextLint(page, () => card(page, words).getByRole("button", { name: "Apply the fix" }).click());
  let state = await readState(page);
  assert.equal(state.text, expected);
  assert.equal(state.cards.length, before - 1, "the fixed finding is gone");
  assert.equal(state.status, `Applied the fix for “${words}”. Undo`);

  await nextLint(page, () => page.keyboard.press("Control+Z"));
  state = await readState(page);
  assert.equal(state.text, SAMPLE);
  assert.equal(state.cards.length, before);
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("Apply all safe fixes makes exactly the changes of brevix lint --fix, undone in one step", async () => {
  const text = `${SAMPLE}\n\nThe parties will utilize the platform to facilitate discovery in order to comply, pursuant to the order.\n`;
  const file = join(env.tmp, "draft.txt");
  writeFileSync(file, text);
  execFileSync(process.env.BREVIX_BIN, ["lint", "--fix", "--fail-on", "never", file], { stdio: "ignore" });
  const fixed = readFileSync(file, "utf8");
  assert.notEqual(fixed, text);

  const page = await openPage(env);
  await nextLint(page, () => page.fill("#input", text));
  const label = await page.locator("#apply-all").textContent();
  await nextLint(page, () => page.click("#apply-all"));
  let state = await readState(page);
  assert.equal(state.text, fixed);
  const applied = Number(label.match(/\((\d+)\)/)[1]);
  assert.equal(state.status, `Applied ${applied} safe fixes. Undo`);
  assert.equal(await page.locator("#apply-all").isHidden(), true, "nothing safe is left to apply");

  await nextLint(page, () => page.click("#undo"));
  state = await readState(page);
  assert.equal(state.text, text);
  assert.equal(state.status, "");
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("As a contract, Apply all safe fixes leaves every figure and term of art and matches brevix lint --profile contract --fix", async () => {
  const contracts = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "..", "shared", "bench", "corpus", "contracts");
  const contract = readFileSync(join(contracts, "commonpaper-mutual-nda.md"), "utf8");
  const text =
    `${contract}\n\nLiability is limited to one hundred thousand dollars ($1,000,000). Either party may terminate ` +
    "this MNDA. Customer will issue a purchase order for the remainder and will utilize it in order to comply.\n";
  const file = join(env.tmp, "contract.md");
  writeFileSync(file, text);
  execFileSync(process.env.BREVIX_BIN, ["lint", "--profile", "contract", "--fix", "--fail-on", "never", file], { stdio: "ignore" });
  const fixed = readFileSync(file, "utf8");

  const page = await openPage(env);
  await page.check("#markdown-toggle");
  await nextLint(page, () => page.selectOption("#document-kind", "contract"));
  const { body } = await nextLint(page, () => page.fill("#input", text));
  assert.equal(JSON.parse(body).diagnostics.some((d) => d.ruleId === "core/no-semicolons"), false, "the profile is not applied");
  await nextLint(page, () => page.click("#apply-all"));
  const state = await readState(page);
  assert.equal(state.text, fixed);
  const figures = (t) => (t.match(/[$€£]?\d[\d,.]*%?/g) ?? []).sort();
  assert.deepEqual(figures(state.text), figures(text));
  for (const term of ["terminate", "purchase order", "remainder", "one hundred thousand dollars"]) {
    assert.equal(state.text.split(term).length, text.split(term).length, `“${term}” changed`);
  }
  assert.equal(state.text.includes("utilize"), false, "the safe fixes were not applied");
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("Silence inserts the directive: for the whole text, or for the rule on the finding's line", async () => {
  const page = await openPage(env);
  await loadSample(page);
  const triad = page.locator("#diagnostics .diagnostic", { has: page.locator(".rule-id", { hasText: "core/triad-overuse" }) });
  await nextLint(page, () => triad.getByRole("button", { name: "Silence core/triad-overuse in this text" }).click());
  let state = await readState(page);
  assert.equal(state.text, `<!-- brevix-disable-file core/triad-overuse -->\n\n${SAMPLE}`);
  assert.equal(state.cards.filter((c) => c.ruleId === "core/triad-overuse").length, 0);
  assert.equal(state.status, "Silenced core/triad-overuse in this text. Undo");

  await nextLint(page, () => card(page, "aforementioned").getByRole("button", { name: "Silence this rule here" }).click());
  state = await readState(page);
  assert.equal(
    state.text,
    `<!-- brevix-disable-file core/triad-overuse -->\n\n<!-- brevix-disable-next-line core/no-legalese -->\n\n${SAMPLE}`,
  );
  assert.deepEqual(
    state.cards.filter((c) => c.ruleId === "core/no-legalese").map((c) => c.location.split(":")[0]),
    ["7", "9"],
    "no-legalese is silent on the first paragraph only",
  );
  assert.ok(state.cards.some((c) => c.ruleId === "core/no-doublets" && c.location.startsWith("5:")), "other rules still speak there");
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("Why? opens the rule's explanation, as brevix explain gives it", async () => {
  const page = await openPage(env);
  await loadSample(page);
  const explained = JSON.parse(execFileSync(process.env.BREVIX_BIN, ["invoke", "explain_rule", '{"rule":"core/no-legalese"}'], { encoding: "utf8" }));
  const why = card(page, "aforementioned").getByRole("button", { name: "Why?" });
  const request = page.waitForRequest((r) => r.url().endsWith("/invoke/explain_rule") && r.postData() === '{"rule":"core/no-legalese"}');
  await why.click();
  await request;
  const panel = card(page, "aforementioned").locator(".why");
  await panel.getByText(explained.description).waitFor();
  assert.equal(await why.getAttribute("aria-expanded"), "true");
  const shown = await panel.textContent();
  for (const part of [explained.rationale, explained.examples[0].bad, explained.examples[0].good, "brevix explain core/no-legalese"]) {
    assert.ok(shown.includes(part), `${part} in ${shown}`);
  }
  assert.match(shown, /does not count toward the score/, "no-legalese is a style rule");
  await screenshot(page, "11-why");
  await why.click();
  assert.equal(await why.getAttribute("aria-expanded"), "false");
  assert.equal(await panel.isHidden(), true);
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("identical findings are grouped with a count; counts and a filter by severity", async () => {
  const text = "The deal is null and void. It is null and void. Null and void, it is. It is null and void. Truly null and void. It is important to note the fee.";
  const page = await openPage(env);
  const { body } = await nextLint(page, () => page.fill("#input", text));
  const result = JSON.parse(body);
  const doublets = result.diagnostics.filter((d) => d.ruleId === "core/no-doublets");
  assert.equal(doublets.length, 5);
  const group = page.locator("#diagnostics .group", { has: page.locator(".rule-id", { hasText: "core/no-doublets" }) });
  assert.equal(await group.locator(".count").textContent(), "×5");
  assert.equal(await group.locator(".message").count(), 1, "the message is shown once");
  assert.equal(await group.locator(".occurrence:visible").count(), 3);
  await group.getByRole("button", { name: "Show all 5" }).click();
  assert.equal(await group.locator(".occurrence:visible").count(), 5);

  const counts = Object.fromEntries(
    await page.locator("#findings-bar [data-count]").evaluateAll((spans) => spans.map((s) => [s.dataset.count, s.textContent])),
  );
  const bySeverity = (sev) => String(result.diagnostics.filter((d) => (d.severity === "info" ? "suggestion" : d.severity) === sev).length);
  assert.deepEqual(counts, { all: String(result.diagnostics.length), error: bySeverity("error"), warning: bySeverity("warning"), suggestion: bySeverity("suggestion") });

  await page.click('[data-filter="suggestion"]');
  const visibleRules = await page.locator("#diagnostics > .item:visible .rule-id").allTextContents();
  assert.deepEqual([...new Set(visibleRules)], ["core/no-doublets"]);
  const marks = await page.evaluate(() => [...document.querySelectorAll("#highlights mark")].map((m) => m.className));
  assert.ok(marks.length === 5 && marks.every((c) => c === "hl hl-suggestion"), JSON.stringify(marks));
  assert.equal(await page.getAttribute('[data-filter="suggestion"]', "aria-pressed"), "true");
  await screenshot(page, "12-grouped-filtered");
  await page.click('[data-filter="all"]');
  assert.ok((await page.locator("#diagnostics > .item:visible").count()) > 1);
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("a flood of one rule is listed as brevix lint lists it, ending with how many more; counts and score are of all", async () => {
  const text = `Moreover, it is crucial to delve into this.\n${`${";".repeat(100)}\n`.repeat(120)}`;
  const page = await openPage(env);
  const { body } = await nextLint(page, () => page.fill("#input", text));
  const result = JSON.parse(body);
  assert.equal(result.diagnostics.filter((d) => d.ruleId === "core/no-semicolons").length, 10000);
  assert.deepEqual(result.omitted, [{ ruleId: "core/no-semicolons", count: 2000 }]);
  // The stats and score are those of every finding, as brevix invoke lint (which lists them all) gives them.
  const everything = JSON.parse(execFileSync(process.env.BREVIX_BIN, ["invoke", "lint", "-"], { input: JSON.stringify(page.record.lints.at(-1)), maxBuffer: 1 << 26 }));
  const all = everything.diagnostics.length;
  assert.equal(all, result.diagnostics.length + 2000);
  assert.deepEqual(result.stats, everything.stats);

  const last = page.locator("#diagnostics > .item").last();
  assert.equal(await last.textContent(), "… and 2,000 more findings of core/no-semicolons");
  const state = await readState(page);
  assert.equal(state.issues, String(all));
  assert.equal(state.score, String(everything.stats.score));
  const basis = await page.textContent("#score-basis");
  assert.ok(basis.includes(` of ${all.toLocaleString("en-US")} findings count`), basis);
  const counts = Object.fromEntries(
    await page.locator("#findings-bar [data-count]").evaluateAll((spans) => spans.map((s) => [s.dataset.count, s.textContent])),
  );
  assert.equal(counts.all, String(all));
  assert.equal(counts.error, String(everything.diagnostics.filter((d) => d.severity === "error").length));
  // The line goes with its rule's severity under a filter.
  await page.click('[data-filter="error"]');
  assert.equal(await last.isVisible(), true);
  await page.click('[data-filter="warning"]');
  assert.equal(await last.isVisible(), false);
  await page.click('[data-filter="all"]');
  await last.scrollIntoViewIfNeeded();
  await screenshot(page, "13-flood-cut");
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("Clear and Load sample can be taken back, with Undo or Ctrl+Z", async () => {
  const page = await openPage(env);
  await nextLint(page, () => page.fill("#input", "My own draft, not to be lost."));
  await nextLint(page, () => page.click("#clear"));
  let state = await readState(page);
  assert.deepEqual([state.text, state.status], ["", "Cleared the text. Undo"]);
  await nextLint(page, () => page.click("#undo"));
  state = await readState(page);
  assert.deepEqual([state.text, state.status], ["My own draft, not to be lost.", ""]);

  await nextLint(page, () => page.click("#load-sample"));
  state = await readState(page);
  assert.deepEqual([state.text, state.status], [SAMPLE, "Loaded the sample. Undo"]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "load-sample");
  await nextLint(page, () => page.keyboard.press("Control+Z"));
  assert.equal((await readState(page)).text, "My own draft, not to be lost.");

  // Typing makes the offer go.
  await nextLint(page, () => page.click("#clear"));
  await nextLint(page, () => page.keyboard.type("New."));
  assert.equal((await readState(page)).status, "");
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("the key hint names the platform's key", async () => {
  for (const [platform, hint] of [
    ["Linux x86_64", "Ctrl ↵ lint now"],
    ["Win32", "Ctrl ↵ lint now"],
    ["MacIntel", "⌘ ↵ lint now"],
  ]) {
    const page = await openPage(env, {
      beforeLoad: (p) => p.addInitScript((name) => Object.defineProperty(Navigator.prototype, "platform", { get: () => name }), platform),
    });
    assert.equal(await page.locator(".key-hint").first().textContent(), hint, platform);
    await page.context().close();
  }
});

test("the score says what it counts, which rules cost most, and is announced on change", async () => {
  const page = await openPage(env);
  const result = await loadSample(page);
  const score = await page.evaluate(() => ({
    band: document.getElementById("score-band").textContent,
    basis: document.getElementById("score-basis").textContent,
    costs: document.getElementById("score-costs").textContent,
    announced: document.getElementById("score-announce").textContent,
    live: document.getElementById("score-announce").getAttribute("aria-live"),
  }));
  const counted = result.diagnostics.filter((d) => d.intent === "detection").length;
  const style = result.diagnostics.length - counted;
  assert.equal(score.band, "Reads generated");
  assert.equal(
    score.basis,
    `${counted} of ${result.diagnostics.length} findings count: detection findings by severity, per 1,000 words; the ${style} style findings don’t.`,
  );
  assert.match(score.costs, /^Costs most no-ai-cliches −\d+/);
  assert.equal(score.announced, `Score ${result.stats.score} of 100, reads generated. ${result.diagnostics.length} findings.`);
  assert.equal(score.live, "polite");

  // Style findings alone leave the score at 100, and the page says why.
  const { body } = await nextLint(page, () => page.fill("#input", "The aforementioned parties shall proceed hereinafter."));
  const styleOnly = JSON.parse(body);
  assert.ok(styleOnly.diagnostics.length > 0 && styleOnly.diagnostics.every((d) => d.intent === "style"));
  const state = await readState(page);
  assert.equal(state.score, "100");
  assert.equal(
    await page.textContent("#score-basis"),
    `0 of ${styleOnly.diagnostics.length} findings count: detection findings by severity, per 1,000 words; the ${styleOnly.diagnostics.length} style findings don’t.`,
  );
  assert.equal(await page.isHidden("#score-costs"), true);
  assert.equal(await page.textContent("#score-band"), "Natural");
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

// axe-core over the whole page; the page's policy is bypassed for the test only.
async function axe(page) {
  await page.addScriptTag({ path: require.resolve("axe-core/axe.min.js") });
  return page.evaluate(async () => {
    const r = await window.axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"] } });
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(" ")} (${n.failureSummary})`).join("; ")}`);
  });
}

test("axe-core finds no WCAG 2.2 AA violation when empty, linted, failed or showing a document", async () => {
  const open = (beforeLoad) => openPage(env, { width: 1280, height: 860, bypassCSP: true, beforeLoad });

  let page = await open();
  assert.deepEqual(await axe(page), [], "empty");
  await page.context().close();

  page = await open();
  await loadSample(page);
  await card(page, "aforementioned").getByRole("button", { name: "Why?" }).click();
  await card(page, "aforementioned").locator(".why").getByText("Flags archaic").waitFor();
  await card(page, "cease and desist").locator(".quote").click();
  assert.deepEqual(await axe(page), [], "linted");
  await page.context().close();

  page = await open((p) => p.route("**/invoke/lint", (route) => route.fulfill({ status: 400, contentType: "text/plain", body: "cannot load rules: bad.md" })));
  assert.equal((await readState(page)).stateMark, "!");
  assert.deepEqual(await axe(page), [], "error");
  await page.context().close();

  const docx = join(env.tmp, "Axe.docx");
  writeFileSync(docx, "PK");
  page = await open(async (p) => {
    await p.route((url) => url.pathname === "/upload", (route) => route.fulfill({ status: 200, contentType: "application/json", body: '{"path":"/home/ann/Axe.docx"}' }));
    await p.route("**/invoke/extract_docx", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(SAMPLE) }));
  });
  const chooser = page.waitForEvent("filechooser");
  await nextLint(page, async () => {
    await page.click("#open-file");
    await (await chooser).setFiles(docx);
  });
  assert.equal((await readState(page)).readOnly, true);
  assert.deepEqual(await axe(page), [], "document");
  await screenshot(page, "13-document-findings");
  await page.context().close();
});
