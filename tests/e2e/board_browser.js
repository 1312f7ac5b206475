// Drives headless Chromium for the board's tests: one page, commands as
// JSON lines on standard input, one JSON answer line each on standard
// output. The page's figures are read from what it shows (the DOM), not
// from the document the server sent.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const readline = require("readline");
const puppeteer = require("puppeteer-core");

let browser = null;
let page = null;
const problems = []; // page errors, console errors, CSP refusals
const dialogs = [];

async function open(msg) {
  if (!browser) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tavo-board-chromium-"));
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--user-data-dir=" + profile];
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
                                       headless: true, args });
  }
  if (page) await page.close();
  page = await browser.newPage();
  page.on("pageerror", (e) => problems.push("pageerror: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  page.on("dialog", async (d) => { dialogs.push(d.message()); await d.dismiss(); });
  // The times the page drew a document: the frame after each change of its
  // update count (epoch milliseconds), for the benchmarks.
  await page.evaluateOnNewDocument(() => {
    window.__draws = [];
    new MutationObserver(() => {
      requestAnimationFrame(() => window.__draws.push({ at: performance.timeOrigin + performance.now(),
                                                        sinceStart: performance.now() }));
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ["data-updates"] });
  });
  await page.setViewport({ width: msg.width || 1920, height: msg.height || 1080 });
  const start = Date.now();
  await page.goto(msg.url, { waitUntil: "domcontentloaded" });
  await page.waitForFunction(() => Number(document.body.dataset.updates || 0) > 0,
                             { timeout: msg.timeout || 10000, polling: 10 });
  return { loadMs: Date.now() - start };
}

// What the page shows, in plain values.
function figures() {
  const text = (sel) => { const e = document.querySelector(sel); return e ? e.textContent : null; };
  const bands = {};
  for (const tr of document.querySelectorAll("#bands tbody tr"))
    bands[tr.dataset.band] = { qsos: Number(tr.querySelector(".qsos").textContent),
                               mults: Number(tr.querySelector(".mults").textContent),
                               points: Number(tr.querySelector(".points").textContent) };
  const recent = [...document.querySelectorAll("#recent-table tbody tr")].map((tr) => ({
    time: tr.querySelector(".time").textContent, call: tr.querySelector(".call").textContent,
    rcvd: tr.querySelector(".rcvd").textContent, band: tr.querySelector(".band").textContent,
    mode: tr.querySelector(".mode").textContent, points: tr.querySelector(".points").textContent,
    memo: tr.querySelector(".memo").textContent, position: tr.querySelector(".position").textContent,
    elements: tr.querySelectorAll("*").length }));
  const positions = [...document.querySelectorAll(".pos-card")].map((p) => ({
    name: p.querySelector(".name").textContent, now: p.querySelector(".now").textContent,
    online: p.classList.contains("online"), offline: p.classList.contains("offline"),
    count: p.querySelector(".count").textContent,
    last: p.querySelector(".last .call") ? p.querySelector(".last .call").textContent : null }));
  const bars = {};
  for (const b of document.querySelectorAll("#graph-svg rect.bar")) bars[b.dataset.hour] = Number(b.dataset.count);
  const missing = {};
  for (const d of document.querySelectorAll(".band-missing"))
    missing[d.dataset.band] = { left: parseInt(d.querySelector(".left").textContent, 10),
                                codes: [...d.querySelectorAll(".group")].map((g) => g.textContent) };
  const rates = {};
  for (const tr of document.querySelectorAll("#rate-table tbody tr"))
    rates[tr.querySelector("td").textContent] = { last10: tr.querySelector(".last10").textContent,
                                                  last100: tr.querySelector(".last100").textContent,
                                                  last60: tr.querySelector(".last60").textContent };
  return {
    qsos: Number(text("#total-qsos")), mults: Number(text("#total-mults")),
    points: Number(text("#total-points")), score: Number(text("#total-score")),
    bands, recent, positions, bars, missing, rates,
    link: document.getElementById("link").dataset.state,
    notice: document.getElementById("notice").hidden ? "" : text("#notice"),
    updates: Number(document.body.dataset.updates || 0),
    contacts: Number(document.body.dataset.contacts || 0),
    scripts: document.querySelectorAll("script").length,
    foreign: document.querySelectorAll("#recent-table img, #recent-table script, #position-list img, #position-list script").length,
    overflow: document.documentElement.scrollWidth - window.innerWidth,
  };
}

async function handle(msg) {
  switch (msg.cmd) {
    case "open": return open(msg);
    case "figures": return page.evaluate(figures);
    // Waits until the page shows what the condition (a function body over
    // the figures f) says; answers the figures then, or the last ones seen.
    case "wait": {
      const cond = new Function("f", msg.body);
      const end = Date.now() + (msg.timeout || 10000);
      let f = null;
      for (;;) {
        f = await page.evaluate(figures);
        if (cond(f)) return { ok: true, figures: f, at: Date.now() };
        if (Date.now() > end) return { ok: false, figures: f };
        await new Promise((r) => setTimeout(r, 5));
      }
    }
    case "draws": return { draws: await page.evaluate(() => window.__draws) };
    case "viewport":
      await page.setViewport({ width: msg.width, height: msg.height || 900 });
      return {};
    case "screenshot":
      await page.setViewport({ width: msg.width, height: msg.height || 900 });
      await new Promise((r) => setTimeout(r, 50));
      await page.screenshot({ path: msg.path, fullPage: true });
      return { overflow: await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth) };
    case "problems": {
      const answer = { problems: [...problems], dialogs: [...dialogs] };
      if (msg.clear) problems.length = 0;
      return answer;
    }
    case "close":
      if (browser) await browser.close();
      browser = null;
      return {};
    default: throw new Error("unknown command " + msg.cmd);
  }
}

const rl = readline.createInterface({ input: process.stdin });
let queue = Promise.resolve();
rl.on("line", (line) => {
  queue = queue.then(async () => {
    let answer;
    try {
      answer = { ok: true, ...(await handle(JSON.parse(line))) };
    } catch (e) {
      answer = { ok: false, error: String(e && e.stack || e) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  });
});
rl.on("close", () => { queue.then(async () => { if (browser) await browser.close(); process.exit(0); }); });
