// Times how long report.html takes to open and draw in headless Chromium:
// from the start of navigation to the page's last plot drawn, as the page
// measures it (performance.now()), and the wall time around it. Prints the
// page size and the median of the runs.
//
//   NODE_PATH=BUILD/tests/report/node_modules node bench/report_open.js REPORT.html [RUNS]
//
// (The browser test's set-up installs puppeteer-core there.)
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const file = path.resolve(process.argv[2] || "");
const runs = Number(process.argv[3] || 5);
if (!fs.existsSync(file)) {
  console.error("usage: node bench/report_open.js REPORT.html [RUNS]");
  process.exit(2);
}

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "shearsim-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: process.env.SHEARSIM_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile],
  });
  const page = [], wall = [];
  for (let r = 0; r < runs; r++) {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1366, height: 768 });
    const start = Date.now();
    await tab.goto("file://" + file, { waitUntil: "load" });
    await tab.waitForSelector("body[data-drawn]", { timeout: 60000 });
    wall.push(Date.now() - start);
    page.push(Number(await tab.$eval("body", b => b.getAttribute("data-drawn-ms"))));
    await tab.close();
  }
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  const median = a => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
  console.log(path.basename(file) + ": " + (fs.statSync(file).size / 1048576).toFixed(2) + " MiB; drawn " +
              median(page) + " ms after navigation (median of " + runs + "; " + page.join(", ") + "), wall " +
              median(wall) + " ms (" + wall.join(", ") + ")");
})();
