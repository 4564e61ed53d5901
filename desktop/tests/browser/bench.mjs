// Benchmark of the page in Chromium against `brevix serve` (not a test: it
// prints medians). On a 60 KB legal text with about 200 findings:
//   - from the last keystroke to the findings painted, less the 120 ms pause
//     the page waits for before it lints;
//   - of that, the page's own share: from the lint's answer (read whole) to
//     the findings painted; the rest is the server and the HTTP round trip,
//     which the desktop window does not make (its bridge is in-process);
//   - the time of one keystroke in the middle of the text, from the key
//     event to the next painted frame, with the highlights in place.
//
//   node bench.mjs BREVIX_BINARY [RUNS]
// (run.sh installs playwright-core; BREVIX_CHROMIUM overrides /usr/bin/chromium)

import { spawn } from "node:child_process";
import { chromium } from "playwright-core";

const bin = process.argv[2];
const runs = Number(process.argv[3] ?? 15);
if (!bin) {
  console.error("usage: node bench.mjs BREVIX_BINARY [RUNS]");
  process.exit(2);
}

// About 60 KB: plain contract sentences, one flagged phrase in every few.
function contract() {
  const plain = [
    "The Tenant pays the rent on the first day of each month by bank transfer.",
    "The Landlord keeps the roof, the walls and the drains in good repair.",
    "Either party may end this lease with three months' written notice.",
    "The deposit is returned within thirty days after the keys are handed back.",
    "Notices are sent to the addresses written at the head of this lease.",
  ];
  const flagged = [
    "The aforementioned deposit is held in a separate account.",
    "Any clause found to be null and void leaves the others in force.",
    "The parties will utilize the mediation service first.",
    "Payments are made pursuant to the schedule in Annex B.",
  ];
  let text = "";
  for (let i = 0; text.length < 60_000; i++) {
    const sentences = [];
    for (let k = 0; k < 5; k++) sentences.push(plain[(i + k) % plain.length]);
    if (i % 3 === 0) sentences.splice(2, 0, flagged[i % flagged.length]);
    text += `${i + 1}. ${sentences.join(" ")}\n\n`;
  }
  return text;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

const server = spawn(bin, ["serve", "--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
const url = await new Promise((resolve) =>
  server.stdout.on("data", (d) => {
    const m = String(d).match(/http:\/\/127\.0\.0\.1:\d+\//);
    if (m) resolve(m[0]);
  }),
);
const browser = await chromium.launch({
  executablePath: process.env.BREVIX_CHROMIUM || "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  // Notes when each lint answer has been read.
  await page.addInitScript(() => {
    const fetch = window.fetch;
    window.fetch = async (...args) => {
      const response = await fetch(...args);
      if (String(args[0]).endsWith("/invoke/lint")) {
        const text = response.text.bind(response);
        response.text = async () => {
          const body = await text();
          window.benchAnswer = performance.now();
          return body;
        };
      }
      return response;
    };
  });
  await page.goto(url);
  const text = contract();
  // Instruments the page: the time of the last key event, and of the first
  // frame after the findings list changed or after a keystroke.
  await page.evaluate(() => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    window.bench = { key: 0, painted: [], own: [], keys: [] };
    document.addEventListener(
      "keydown",
      (e) => {
        const t = performance.now();
        window.bench.key = t;
        if (e.key !== "Enter") frame().then(() => window.bench.keys.push(performance.now() - t));
      },
      true,
    );
    // Painted: the list changed, or the page says the newest answer is shown.
    const list = document.getElementById("diagnostics");
    new MutationObserver(() => {
      if (list.getAttribute("aria-busy") === "true") return;
      const t = window.bench.key;
      const answer = window.benchAnswer;
      frame().then(() => {
        const now = performance.now();
        window.bench.painted.push(now - t);
        window.bench.own.push(now - answer);
      });
    }).observe(list, { childList: true, attributes: true, attributeFilter: ["aria-busy"] });
  });
  await page.evaluate((t) => {
    const input = document.getElementById("input");
    input.value = t;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, text);
  await page.waitForTimeout(1500);
  const info = await page.evaluate(() => ({
    chars: document.getElementById("input").value.length,
    findings: Number(document.getElementById("stat-issues").textContent),
    highlights: document.querySelectorAll("#highlights mark").length,
  }));

  // Last keystroke to painted findings.
  await page.focus("#input");
  await page.evaluate(() => document.getElementById("input").setSelectionRange(30_000, 30_000));
  const toPaint = [];
  const own = [];
  for (let i = 0; i < runs; i++) {
    await page.evaluate(() => Object.assign(window.bench, { painted: [], own: [] }));
    await page.keyboard.type(i % 2 ? "a" : "b");
    await page.waitForFunction(() => window.bench.painted.length > 0, null, { timeout: 10_000 });
    const [painted, mine] = await page.evaluate(() => [window.bench.painted[0], window.bench.own[0]]);
    toPaint.push(painted - 120);
    own.push(mine);
    await page.waitForTimeout(200);
  }

  // Keystrokes while highlights are shown (30 ms apart: no lint in between).
  await page.evaluate(() => (window.bench.keys = []));
  for (let i = 0; i < runs * 4; i++) {
    await page.keyboard.type("x");
    await page.waitForTimeout(30);
  }
  await page.waitForTimeout(400);
  const keys = await page.evaluate(() => window.bench.keys);

  console.log(`text: ${info.chars} characters, ${info.findings} findings, ${info.highlights} highlights`);
  console.log(`last keystroke to painted findings, after the 120 ms pause: median ${median(toPaint).toFixed(1)} ms, p95 ${p95(toPaint).toFixed(1)} ms (${toPaint.length} runs)`);
  console.log(`  of which the page's own, from the answer read to painted: median ${median(own).toFixed(1)} ms, p95 ${p95(own).toFixed(1)} ms`);
  console.log(`keystroke to next frame: median ${median(keys).toFixed(1)} ms, p95 ${p95(keys).toFixed(1)} ms (${keys.length} keys)`);
} finally {
  await browser.close();
  server.kill();
}
