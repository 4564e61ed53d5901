// Shared set-up of the browser tests: a real `brevix serve` on a free port,
// Debian's Chromium driven by playwright-core, a fresh page per test, and
// screenshots of key states in a temporary folder.
//
// Environment: BREVIX_BIN (the brevix binary, required), BREVIX_CHROMIUM
// (default /usr/bin/chromium), BREVIX_SHOTS (where screenshots go; default a
// new folder under the system's temp dir, printed once).

import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

export const SAMPLE = [
  "It is important to note that in today's fast-paced world, legal teams must delve into the landscape of regulatory obligations. Moreover, the aforementioned parties shall, pursuant to Section 4(b), cease and desist any and all conduct hereinafter described.",
  "Moreover, this Agreement is not only binding but also enforceable. Moreover, it could be said that the obligations herein are arguably very significant — indeed, they are crucially important.",
  "The parties agree. The parties covenant. The parties acknowledge that this arrangement — negotiated, drafted, and executed in good faith — shall be deemed accepted, notwithstanding the foregoing.",
].join("\n\n");

const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Starts `brevix serve --port 0` with uploads under `tmp`; resolves with the
// server's base URL and a stop function.
export function startServer(tmp) {
  const bin = process.env.BREVIX_BIN;
  if (!bin) throw new Error("set BREVIX_BIN to the brevix binary");
  const child = spawn(bin, ["serve", "--port", "0"], {
    env: { ...process.env, TMPDIR: tmp },
    stdio: ["ignore", "pipe", "pipe"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    child.stderr.on("data", (d) => (err += d));
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) {
        resolve({
          url: m[0],
          port: Number(m[1]),
          stop: () =>
            new Promise((done) => {
              child.once("exit", done);
              child.kill("SIGTERM");
            }),
        });
      }
    });
    child.once("exit", (code) => reject(new Error(`brevix serve exited ${code}: ${err}`)));
  });
}

export async function startBrowser() {
  return chromium.launch({
    executablePath: process.env.BREVIX_CHROMIUM || "/usr/bin/chromium",
    args: CHROMIUM_FLAGS,
  });
}

let shotsDir = null;
export function shotsFolder() {
  if (!shotsDir) {
    shotsDir = process.env.BREVIX_SHOTS || mkdtempSync(join(tmpdir(), "brevix-browser-shots-"));
    mkdirSync(shotsDir, { recursive: true });
    console.log(`screenshots: ${shotsDir}`);
  }
  return shotsDir;
}

export async function screenshot(page, name) {
  await page.screenshot({ path: join(shotsFolder(), `${name}.png`), fullPage: true });
}

// One server and one browser for a test file; a fresh page per test that
// records the page's errors and every lint request it makes.
export function setup() {
  const env = { tmp: mkdtempSync(join(tmpdir(), "brevix-browser-")) };
  before(async () => {
    env.server = await startServer(env.tmp);
    env.browser = await startBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.stop();
    rmSync(env.tmp, { recursive: true, force: true });
  });
  return env;
}

// Opens the page at `width` × `height` and waits for its first lint.
// `beforeLoad(page)` may install routes first.
// `bypassCSP` lifts the page's content security policy (to inject axe-core).
export async function openPage(env, { width = 1280, height = 860, beforeLoad, bypassCSP = false } = {}) {
  const context = await env.browser.newContext({ viewport: { width, height }, bypassCSP });
  const page = await context.newPage();
  const record = { errors: [], lints: [] };
  page.on("pageerror", (e) => record.errors.push(String(e)));
  page.on("console", (m) => {
    // An error status from the server is part of a command's answer, not a page fault.
    if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) record.errors.push(m.text());
  });
  page.on("request", (r) => {
    if (r.url().endsWith("/invoke/lint")) record.lints.push(JSON.parse(r.postData()));
  });
  if (beforeLoad) await beforeLoad(page);
  const firstLint = page.waitForResponse((r) => r.url().endsWith("/invoke/lint"));
  await page.goto(env.server.url);
  await firstLint;
  await painted(page);
  page.record = record;
  return page;
}

// Resolves once the page has shown the answer to its newest lint.
export function painted(page) {
  return page.waitForFunction(() => document.getElementById("diagnostics").getAttribute("aria-busy") !== "true");
}

// Resolves with the JSON of the next lint response, once it is shown.
export async function nextLint(page, action) {
  const response = page.waitForResponse((r) => r.url().endsWith("/invoke/lint"));
  await action();
  const r = await response;
  const answer = { status: r.status(), body: await r.text() };
  await painted(page);
  return answer;
}

// Runs an application command on the test server: {status, text}.
export async function invoke(env, command, args) {
  const r = await fetch(`${env.server.url}invoke/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return { status: r.status, text: await r.text() };
}

// The ids of the rules among `diagnostics` that judge the whole text, as
// the server explains them.
export async function wholeTextRules(env, diagnostics) {
  const ids = new Set();
  for (const id of new Set(diagnostics.map((d) => d.ruleId))) {
    const r = await invoke(env, "explain_rule", { rule: id });
    if (r.status === 200 && JSON.parse(r.text).documentWide) ids.add(id);
  }
  return ids;
}

// The order in which the page lists diagnostics: identical messages (same
// rule, same message) together, each group where its first member is.
export function listed(diagnostics) {
  const groups = new Map();
  for (const d of diagnostics) {
    const key = `${d.ruleId}\n${d.message}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(d);
  }
  return [...groups.values()].flat();
}

// The visible state of the results column and toolbar.
export function readState(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      text: $("input").value,
      readOnly: $("input").readOnly,
      charCount: $("char-count").textContent,
      score: $("score").textContent,
      words: $("stat-words").textContent,
      sentences: $("stat-sentences").textContent,
      issues: $("stat-issues").textContent,
      markdown: $("markdown-toggle").checked,
      markdownDisabled: $("markdown-toggle").disabled,
      applyHidden: $("apply-docx").hidden,
      status: $("docx-status").textContent,
      stateKind: $("diagnostics").querySelector(".state")?.className ?? null,
      stateMark: $("diagnostics").querySelector(".state-mark")?.textContent ?? null,
      stateText: $("diagnostics").querySelector(".state p")?.textContent ?? null,
      // One entry per finding; a finding grouped with identical ones takes
      // its badge, rule, message and shared suggestion from the group.
      cards: [...$("diagnostics").querySelectorAll(".diagnostic")].map((c) => {
        const group = c.closest(".group");
        const own = (sel) => c.querySelector(sel) ?? group?.querySelector(`:scope > ${sel}, :scope > * > ${sel}`) ?? null;
        return {
          badge: own(".badge").textContent,
          badgeClass: own(".badge").className,
          ruleId: own(".rule-id").textContent,
          location: c.querySelector(".location").textContent,
          message: own(".message").textContent,
          suggestion: own(".suggestion")?.textContent ?? null,
        };
      }),
    };
  });
}
