// Runs `shearsim pushover ... --report` on the deteriorating example and on a
// one-story model that never loses strength, opens each report.html from
// disk in headless Chromium and checks it: no console error, no request but
// the page itself, the curve drawn with its marked points, the summary's
// table. Saves a screenshot of each page.
//
//   node check_pushover_report.js SHEARSIM EXAMPLE_DIR ARTEFACT_DIR
//
// EXAMPLE_DIR is examples/frame5; the deteriorating model is beside it.
// Exit status: 0 passed, 1 failed, 77 skipped (no Chromium).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");

const chromium = process.env.SHEARSIM_CHROMIUM || "/usr/bin/chromium";
const [program, exampleDir, artefactDir] = process.argv.slice(2);
if (!program || !exampleDir || !artefactDir) {
  console.error("usage: node check_pushover_report.js SHEARSIM EXAMPLE_DIR ARTEFACT_DIR");
  process.exit(1);
}
if (!fs.existsSync(chromium)) {
  console.log("skipped: no Chromium at " + chromium);
  process.exit(77);
}
const puppeteer = require("puppeteer-core");

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
  console.log((condition ? "ok    " : "FAIL  ") + what);
}

const hardening = [
  "damping = { ratio = 0.05, form = \"initial\" }", "[[story]]", "mass = 10", "height = 3",
  "springs = [ { rule = \"bilinear\", k1 = 1000.0, k2 = 100.0, dy = 0.01 } ]", ""].join("\n");

function runProgram(dir, model, name) {
  const result = spawnSync(program, ["pushover", model, "-o", "out", "--report", "--quiet"], { cwd: dir, encoding: "utf8" });
  check(result.status === 0, name + ": shearsim pushover exits with status 0 (got " + result.status +
        (result.stderr ? ", " + result.stderr.trim() : "") + ")");
  const report = path.join(dir, "out", "report.html");
  check(fs.existsSync(report), name + ": report.html written");
  return report;
}

// Pixels of the curve's canvas in each mark's colour, and in colour at all.
async function curvePixels(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector("#plot-curve canvas");
    if (!canvas) return null;
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const near = (i, rgb) => Math.abs(pixels[i] - rgb[0]) + Math.abs(pixels[i + 1] - rgb[1]) + Math.abs(pixels[i + 2] - rgb[2]) < 30;
    const counts = { coloured: 0, curve: 0, peak: 0, yield: 0, ultimate: 0 };
    const marks = { curve: [0x1f, 0x5f, 0xbf], peak: [0xd1, 0x49, 0x5b], yield: [0x2a, 0x9d, 0x55], ultimate: [0xe0, 0x8a, 0x00] };
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i + 3] === 0) continue;
      const r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
      if (Math.max(r, g, b) - Math.min(r, g, b) > 60) counts.coloured++;
      for (const k in marks) if (near(i, marks[k])) counts[k]++;
    }
    return counts;
  });
}

async function checkPage(browser, file, name, expectUltimate) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const url = "file://" + file;
  const errors = [];
  const requests = [];
  page.on("console", message => { if (message.type() === "error") errors.push(message.text()); });
  page.on("pageerror", error => errors.push(String(error)));
  await page.setRequestInterception(true);
  page.on("request", request => {
    if (request.url() === url) return request.continue();
    requests.push(request.url());
    return request.abort();
  });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("body[data-drawn]", { timeout: 20000 });

  check(errors.length === 0, name + ": no console error" + (errors.length ? " (" + errors.join("; ") + ")" : ""));
  check(requests.length === 0, name + ": no request but the page" + (requests.length ? " (" + requests.join(", ") + ")" : ""));
  const pixels = await curvePixels(page);
  check(pixels !== null, name + ": the curve has a canvas");
  if (pixels) {
    check(pixels.curve > 100, name + ": the curve drawn (" + pixels.curve + " pixels)");
    check(pixels.peak > 20, name + ": the peak marked (" + pixels.peak + " pixels)");
    check(pixels.yield > 20, name + ": the effective yield point marked (" + pixels.yield + " pixels)");
    check(expectUltimate ? pixels.ultimate > 20 : pixels.ultimate < 5,
          name + ": the ultimate point " + (expectUltimate ? "marked" : "absent") + " (" + pixels.ultimate + " pixels)");
  }
  const status = await page.$eval("#run-status", e => e.textContent);
  check(/completed/.test(status), name + ": the status says completed (" + status + ")");
  const rows = await page.$$eval("#summary-table tbody tr", list => list.map(r => r.textContent));
  check(rows.length === 7, name + ": the summary table has its seven values (found " + rows.length + ")");
  const ultimateRow = rows.find(r => r.startsWith("ultimate roof drift")) || "";
  check(expectUltimate ? / m/.test(ultimateRow) : /not reached/.test(ultimateRow), name + ": the ultimate row (" + ultimateRow + ")");

  const shot = path.join(artefactDir, "pushover-" + name + ".png");
  await page.screenshot({ path: shot, fullPage: true });
  console.log("      screenshot: " + shot);
  await page.close();
}

(async () => {
  fs.mkdirSync(artefactDir, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "shearsim-pushover-report-"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "shearsim-chromium-"));
  let browser;
  try {
    const collapse = path.join(work, "collapse");
    fs.mkdirSync(collapse);
    fs.copyFileSync(path.join(exampleDir, "..", "frame5-collapse", "building.toml"), path.join(collapse, "building.toml"));
    const one = path.join(work, "one");
    fs.mkdirSync(one);
    fs.writeFileSync(path.join(one, "one.toml"), hardening);
    const reports = [[runProgram(collapse, "building.toml", "collapse"), "collapse", true],
                     [runProgram(one, "one.toml", "hardening"), "hardening", false]];

    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile],
    });
    for (const [file, name, expectUltimate] of reports) {
      if (fs.existsSync(file)) await checkPage(browser, file, name, expectUltimate);
    }
  } catch (error) {
    failures.push(String(error && error.stack || error));
    console.log("FAIL  " + error);
  } finally {
    if (browser) await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(failures.length === 0 ? "pushover report pages: all checks passed" : "pushover report pages: " + failures.length + " checks failed");
  process.exit(failures.length === 0 ? 0 : 1);
})();
