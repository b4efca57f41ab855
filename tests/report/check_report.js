// Runs `shearsim run ... --report` on the five-story example and on a run
// that stops, opens each report.html from disk in headless Chromium and
// checks it: no console error, no request but the page itself, every plot
// drawn, the story list switching the loop. Saves a screenshot of each page.
//
//   node check_report.js SHEARSIM EXAMPLE_DIR ARTEFACT_DIR
//
// Exit status: 0 passed, 1 failed, 77 skipped (no Chromium).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");

const { chromium, failures, check, launch, openPage, plotPixels } = require("./browser_checks.js");
const [program, exampleDir, artefactDir] = process.argv.slice(2);
if (!program || !exampleDir || !artefactDir) {
  console.error("usage: node check_report.js SHEARSIM EXAMPLE_DIR ARTEFACT_DIR");
  process.exit(1);
}
if (!fs.existsSync(chromium)) {
  console.log("skipped: no Chromium at " + chromium);
  process.exit(77);
}

// A story of negative stiffness: the drift becomes not finite in the first step.
const unstableDeck = [
  "one story that softens as soon as it yields", "1", "mass", "1", "damping", "0", "0.05",
  "story 1 bilinear: flag, k1, k2, dy", "1", "1000", "-100", "1e-06",
  "slip", "0", "0", "0", "0", "degrading trilinear", "0", "0", "0", "0", "0", "0", ""].join("\n");

function runProgram(dir, deck, record, expectedStatus, name) {
  const result = spawnSync(program, ["run", deck, record, "-o", "out", "--report", "--quiet"], { cwd: dir, encoding: "utf8" });
  check(result.status === expectedStatus, name + ": shearsim run exits with status " + expectedStatus +
        " (got " + result.status + (result.stderr ? ", " + result.stderr.trim() : "") + ")");
  const report = path.join(dir, "out", "report.html");
  check(fs.existsSync(report), name + ": report.html written");
  return report;
}

async function checkPage(browser, file, name, expectStopped) {
  const { page, errors, requests } = await openPage(browser, file, name);
  check(errors.length === 0, name + ": no console error" + (errors.length ? " (" + errors.join("; ") + ")" : ""));
  check(requests.length === 0, name + ": no request but the page" + (requests.length ? " (" + requests.join(", ") + ")" : ""));
  const plots = await plotPixels(page);
  check(plots.length === 9, name + ": nine plots (found " + plots.length + ")");
  for (const p of plots) check(p.coloured > 20, name + ": plot " + p.id + " drawn (" + p.coloured + " coloured pixels)");

  const status = await page.$eval("#run-status", e => ({ text: e.textContent, color: getComputedStyle(e).color }));
  if (expectStopped) {
    check(/stopped/.test(status.text) && status.color === "rgb(192, 18, 31)", name + ": the status says where it stopped, in red");
  } else {
    check(/completed/.test(status.text), name + ": the status says completed");
  }

  // The story list: the story of largest ductility first, another story changes the loop.
  const options = await page.$$eval("#loop-story option", list => list.map(o => o.value));
  const loopImage = () => page.$eval("#plot-loop canvas", c => c.toDataURL());
  if (options.length > 1) {
    const before = await loopImage();
    const current = await page.$eval("#loop-story", s => s.value);
    const other = options.find(v => v !== current);
    await page.select("#loop-story", other);
    const after = await loopImage();
    check(after !== before, name + ": choosing story " + other + " in the list redraws the loop");
    const note = await page.$eval("#loop-note", e => e.textContent);
    check(note.startsWith("story " + other + ":"), name + ": the loop is that of story " + other + " (" + note + ")");
    await page.select("#loop-story", current);
  } else {
    check(options.length === 1, name + ": the story list holds the one story");
  }

  const shot = path.join(artefactDir, "report-" + name + ".png");
  await page.screenshot({ path: shot, fullPage: true });
  console.log("      screenshot: " + shot);
  await page.close();
}

(async () => {
  fs.mkdirSync(artefactDir, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "shearsim-report-"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "shearsim-chromium-"));
  let browser;
  try {
    const example = path.join(work, "example");
    fs.mkdirSync(example);
    for (const f of ["input.txt", "wave.txt"]) fs.copyFileSync(path.join(exampleDir, f), path.join(example, f));
    const stopped = path.join(work, "stopped");
    fs.mkdirSync(stopped);
    fs.writeFileSync(path.join(stopped, "input.txt"), unstableDeck);
    fs.writeFileSync(path.join(stopped, "wave.txt"), "0.01\n1\n2\n3\n");
    const reports = [[runProgram(example, "input.txt", "wave.txt", 0, "example"), "example", false],
                     [runProgram(stopped, "input.txt", "wave.txt", 3, "stopped"), "stopped", true]];

    browser = await launch(profile);
    for (const [file, name, expectStopped] of reports) {
      if (fs.existsSync(file)) await checkPage(browser, file, name, expectStopped);
    }
  } catch (error) {
    failures.push(String(error && error.stack || error));
    console.log("FAIL  " + error);
  } finally {
    if (browser) await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(failures.length === 0 ? "report pages: all checks passed" : "report pages: " + failures.length + " checks failed");
  process.exit(failures.length === 0 ? 0 : 1);
})();
