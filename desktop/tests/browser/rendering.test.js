// How the page renders results, errors and Word-document states, with the
// server's answers replaced by chosen ones (Playwright routes), so that every
// kind of diagnostic and every status text can be shown whatever rules the
// build carries.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextLint, openPage, readState, screenshot, setup } from "./harness.js";

const env = setup();

const EMPTY = { diagnostics: [], stats: { wordCount: 0, sentenceCount: 0, score: 100 } };

function diagnostic(fields) {
  return {
    ruleId: "core/no-hedging",
    severity: "warning",
    tier: "static",
    intent: "detection",
    span: { start: 0, end: 4 },
    message: "message",
    line: 1,
    column: 1,
    endLine: 1,
    endColumn: 5,
    excerpt: "excerpt",
    ...fields,
  };
}

// Answers lint with `answer(args)`: a LintResult object, or {status, text}
// for an error, optionally after `delay` ms.
async function mockLint(page, answer) {
  await page.route("**/invoke/lint", async (route) => {
    const args = JSON.parse(route.request().postData());
    const a = args.text === "" ? EMPTY : answer(args);
    if (a.delay) await new Promise((r) => setTimeout(r, a.delay));
    if (a.status) {
      await route.fulfill({ status: a.status, contentType: "text/plain", body: a.text });
    } else {
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(a.result ?? a) });
    }
  });
}

async function lintText(page, text) {
  await page.evaluate((t) => (document.getElementById("input").value = t), text);
  await page.focus("#input");
  return nextLint(page, () => page.keyboard.press("Control+Enter"));
}

test("cards show badge, rule id, location, message and suggestion, all escaped", async () => {
  const hostile = {
    ruleId: 'core/<img src=x onerror="window.pwned=1">',
    message: `Say "plain" <b>words</b> & don't <script>window.pwned=2</script>`,
    suggestion: "<i>Rewrite</i> it & \"keep\" it's sense",
  };
  const diagnostics = [
    diagnostic({ severity: "error", line: 2, column: 5, ...hostile }),
    diagnostic({ severity: "warning", ruleId: "core/no-hype", line: 3, column: 12, message: "Hype." }),
    diagnostic({ severity: "suggestion", ruleId: "core/legalese", line: 10, column: 1, message: "Legalese.", suggestion: "hereby → by this" }),
    diagnostic({ severity: "info", ruleId: "house/info", line: 11, column: 7, message: "Info." }),
  ];
  const page = await openPage(env, {
    beforeLoad: (p) => mockLint(p, () => ({ diagnostics, stats: { wordCount: 42, sentenceCount: 3, score: 57 } })),
  });
  await lintText(page, "Some text.");
  const state = await readState(page);
  assert.equal(state.score, "57");
  assert.deepEqual([state.words, state.sentences, state.issues], ["42", "3", "4"]);
  assert.deepEqual(state.cards, [
    {
      badge: "error",
      badgeClass: "badge sev-error",
      ruleId: hostile.ruleId,
      location: "2:5",
      message: hostile.message,
      suggestion: `Suggestion  /  ${hostile.suggestion}`,
    },
    { badge: "warning", badgeClass: "badge sev-warning", ruleId: "core/no-hype", location: "3:12", message: "Hype.", suggestion: null },
    {
      badge: "suggestion",
      badgeClass: "badge sev-suggestion",
      ruleId: "core/legalese",
      location: "10:1",
      message: "Legalese.",
      suggestion: "Suggestion  /  hereby → by this",
    },
    { badge: "suggestion", badgeClass: "badge sev-suggestion", ruleId: "house/info", location: "11:7", message: "Info.", suggestion: null },
  ]);
  const dom = await page.evaluate(() => ({
    injected: document.querySelectorAll("#diagnostics img, #diagnostics b, #diagnostics i, #diagnostics script").length,
    pwned: window.pwned ?? null,
    colours: [...document.querySelectorAll("#diagnostics .badge")].map((b) => getComputedStyle(b).color),
    prefix: getComputedStyle(document.querySelector(".suggestion-prefix")).color,
  }));
  assert.equal(dom.injected, 0, "markup from a result became elements");
  assert.equal(dom.pwned, null);
  assert.deepEqual(dom.colours, ["rgb(163, 31, 42)", "rgb(126, 37, 40)", "rgb(109, 102, 94)", "rgb(109, 102, 94)"]);
  assert.equal(dom.prefix, "rgb(126, 37, 40)");
  await screenshot(page, "05-cards");
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("a failed lint shows the error state with the escaped message", async () => {
  const page = await openPage(env, {
    beforeLoad: (p) => mockLint(p, () => ({ status: 400, text: "cannot load <b>rules</b>: \"x\" & y" })),
  });
  const response = await lintText(page, "Text.");
  assert.equal(response.status, 400);
  const state = await readState(page);
  assert.equal(state.stateKind, "state state-error");
  assert.equal(state.stateMark, "!");
  assert.equal(state.stateText, 'cannot load <b>rules</b>: "x" & y');
  assert.equal(await page.locator("#diagnostics b").count(), 0);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".state-mark")).color), "rgb(163, 31, 42)");
  await screenshot(page, "06-error");
  await page.context().close();
});

test("a late answer to an older lint never replaces a newer one", async () => {
  const result = (score, delay) => ({ delay, result: { diagnostics: [], stats: { wordCount: 1, sentenceCount: 1, score } } });
  const page = await openPage(env, {
    beforeLoad: (p) => mockLint(p, (args) => (args.text === "old" ? result(11, 800) : result(22, 0))),
  });
  const oldDone = page.waitForResponse((r) => r.url().endsWith("/invoke/lint") && r.request().postData().includes('"old"'));
  await page.evaluate(() => (document.getElementById("input").value = "old"));
  await page.focus("#input");
  await page.keyboard.press("Control+Enter");
  await lintText(page, "new");
  assert.equal((await readState(page)).score, "22");
  await oldDone;
  await page.waitForTimeout(100);
  assert.equal((await readState(page)).score, "22");
  await page.context().close();
});

test("a Word document opens read-only and Apply fixes reports what it wrote", async () => {
  const serverPath = "/home/ann/Briefs/Brief.docx";
  const applyAnswers = [
    { status: 200, body: { applied: 2, skipped: 0, outputPath: "/home/ann/Briefs/Brief.tracked.docx", commented: 11 } },
    { status: 200, body: { applied: 1, skipped: 2, outputPath: "/home/ann/Briefs/Brief.tracked.docx", commented: 1 } },
    { status: 400, body: "failed to write /home/ann/Briefs/Brief.tracked.docx: Permission denied" },
  ];
  const applyRequests = [];
  let extractAnswer = { status: 200, body: "The parties agree." };
  const page = await openPage(env, {
    beforeLoad: async (p) => {
      await mockLint(p, () => ({ diagnostics: [diagnostic({ message: "Found." })], stats: { wordCount: 3, sentenceCount: 1, score: 74 } }));
      await p.route((url) => url.pathname === "/upload", (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ path: serverPath }) }),
      );
      await p.route("**/invoke/extract_docx", (route) =>
        route.fulfill(
          extractAnswer.status === 200
            ? { status: 200, contentType: "application/json", body: JSON.stringify(extractAnswer.body) }
            : { status: extractAnswer.status, contentType: "text/plain", body: extractAnswer.body },
        ),
      );
      await p.route("**/invoke/apply_docx_fixes", async (route) => {
        applyRequests.push(route.request().postData());
        const a = applyAnswers.shift();
        await new Promise((r) => setTimeout(r, 400));
        await route.fulfill(
          a.status === 200
            ? { status: 200, contentType: "application/json", body: JSON.stringify(a.body) }
            : { status: a.status, contentType: "text/plain", body: a.body },
        );
      });
    },
  });
  const local = join(env.tmp, "Brief.docx");
  writeFileSync(local, "PK");
  const open = async () => {
    const chooser = page.waitForEvent("filechooser");
    await page.click("#open-file");
    await (await chooser).setFiles(local);
  };

  await nextLint(page, () => page.click("#markdown-toggle"));
  await nextLint(page, open);
  let state = await readState(page);
  assert.equal(state.text, "The parties agree.");
  assert.equal(state.readOnly, true);
  assert.equal(state.markdown, false);
  assert.equal(state.markdownDisabled, true);
  assert.equal(state.applyHidden, false);
  assert.equal(state.status, `Loaded ${serverPath} (read-only — fixes apply as tracked changes)`);
  assert.deepEqual(page.record.lints.at(-1), { text: "The parties agree.", options: {} });
  await screenshot(page, "07-document");

  await page.focus("#input");
  await page.keyboard.type("typed");
  assert.equal((await readState(page)).text, "The parties agree.", "typing changed a read-only document");

  const expectations = [
    "2 tracked changes and 11 comments written to /home/ann/Briefs/Brief.tracked.docx",
    "1 tracked change and 1 comment written to /home/ann/Briefs/Brief.tracked.docx; 2 findings skipped (they cross a break or a change of formatting)",
    "Error: failed to write /home/ann/Briefs/Brief.tracked.docx: Permission denied",
  ];
  for (const expected of expectations) {
    await page.click("#apply-docx");
    assert.equal((await readState(page)).status, "Applying tracked changes…");
    assert.equal(await page.locator("#apply-docx").isDisabled(), true);
    await page.waitForFunction((s) => document.getElementById("docx-status").textContent === s, expected);
    assert.equal(await page.locator("#apply-docx").isDisabled(), false);
  }
  assert.deepEqual(applyRequests.map((b) => JSON.parse(b)), Array(3).fill({ path: serverPath, options: {}, author: null }));
  state = await readState(page);
  assert.equal(state.text, "The parties agree.");
  assert.equal(state.cards.length, 1);

  await nextLint(page, () => page.click("#load-sample"));
  state = await readState(page);
  assert.deepEqual([state.applyHidden, state.readOnly, state.markdownDisabled, state.status], [true, false, false, ""]);

  // A document that cannot be read leaves document mode and shows why.
  await nextLint(page, open);
  extractAnswer = { status: 400, body: "not a valid .docx (zip) file: <bad>" };
  await open();
  await page.waitForSelector("#diagnostics .state-error");
  state = await readState(page);
  assert.equal(state.stateText, "not a valid .docx (zip) file: <bad>");
  assert.deepEqual([state.applyHidden, state.readOnly, state.markdownDisabled, state.status], [true, false, false, ""]);
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});
