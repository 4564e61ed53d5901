// Word documents end to end: opened through the page, extracted, linted and
// revised by the real server. Skipped while the build has no docx commands.

import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { nextLint, openPage, readState, screenshot, setup } from "./harness.js";

const env = setup();
const FIXTURE = join(dirname(fileURLToPath(import.meta.url)), "fixtures", "brief.docx");

async function invoke(command, args) {
  const r = await fetch(`${env.server.url}invoke/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return { status: r.status, text: await r.text() };
}

async function docxCommandsMissing() {
  const probe = await invoke("extract_docx", {});
  return probe.status === 404 ? "this build has no extract_docx command" : false;
}

async function openFile(page, path) {
  const chooser = page.waitForEvent("filechooser");
  await page.click("#open-file");
  await (await chooser).setFiles(path);
}

test("a .docx opens read-only and Apply fixes writes a tracked copy beside it", async (t) => {
  const missing = await docxCommandsMissing();
  if (missing) return t.skip(missing);
  const page = await openPage(env);
  await nextLint(page, () => openFile(page, FIXTURE));
  let state = await readState(page);
  const loaded = state.status.match(/^Loaded (.*) \(read-only — fixes apply as tracked changes\)$/);
  assert.ok(loaded, `status line: ${state.status}`);
  const path = loaded[1];
  assert.ok(path.endsWith("/brief.docx") && path.startsWith(env.tmp), path);
  assert.deepEqual(readFileSync(path), readFileSync(FIXTURE), "the upload is a faithful copy");

  const extracted = await invoke("extract_docx", { path });
  assert.equal(extracted.status, 200);
  assert.equal(state.text, JSON.parse(extracted.text));
  assert.match(state.text, /It is important to note/);
  assert.deepEqual([state.readOnly, state.markdown, state.markdownDisabled, state.applyHidden], [true, false, true, false]);
  assert.deepEqual(page.record.lints.at(-1), { text: state.text, options: {} });

  const answer = page.waitForResponse((r) => r.url().endsWith("/invoke/apply_docx_fixes"));
  await page.click("#apply-docx");
  const response = await answer;
  assert.equal(response.status(), 200, await response.text());
  const summary = JSON.parse(await response.text());
  const output = join(dirname(path), "brief.tracked.docx");
  assert.equal(summary.outputPath, output);
  // Every finding of the document is either a tracked change or a comment
  // without one (or skipped), and the status says how many of each.
  assert.ok(summary.applied + summary.commented > 0, JSON.stringify(summary));
  const count = (n, one) => `${n} ${n === 1 ? one : `${one}s`}`;
  const skipped = summary.skipped === 0 ? "" : `; ${count(summary.skipped, "finding")} skipped (${summary.skipped === 1 ? "it crosses" : "they cross"} a break or a change of formatting)`;
  await page.waitForFunction(
    (s) => document.getElementById("docx-status").textContent === s,
    `${count(summary.applied, "tracked change")} and ${count(summary.commented, "comment")} written to ${output}${skipped}`,
  );

  assert.ok(existsSync(output));
  assert.equal(readFileSync(output).subarray(0, 2).toString(), "PK");
  assert.deepEqual(readFileSync(path), readFileSync(FIXTURE), "the input was modified");
  state = await readState(page);
  assert.equal(state.text, JSON.parse(extracted.text));
  await screenshot(page, "08-docx-applied");
  assert.deepEqual(page.record.errors, []);
  await page.context().close();
});

test("a .docx that is not a Word document shows the command's error", async (t) => {
  const missing = await docxCommandsMissing();
  if (missing) return t.skip(missing);
  const page = await openPage(env);
  const bad = join(env.tmp, "notes.docx");
  writeFileSync(bad, "just text\n");
  await openFile(page, bad);
  await page.waitForSelector("#diagnostics .state-error");
  const state = await readState(page);
  assert.match(state.stateText, /^not a valid \.docx \(zip\) file: /);
  assert.deepEqual([state.applyHidden, state.readOnly, state.status], [true, false, ""]);
  await page.context().close();
});

test("the docx commands refuse paths that were not opened in the page", async () => {
  for (const command of ["extract_docx", "apply_docx_fixes"]) {
    const r = await invoke(command, { path: FIXTURE });
    assert.equal(r.status, 400);
    assert.equal(r.text, `refused to open ${FIXTURE}: only files chosen with Open file can be opened`);
  }
});
