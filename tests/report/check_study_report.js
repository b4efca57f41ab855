// Runs `shearsim campaign ... --report` on the deteriorating five-story frame
// under three short generated records: an IDA, then stripes; opens each
// report.html from disk in headless Chromium and checks it: no console
// error, no request but the page itself, every plot drawn, the tables of
// records and stripes complete. Also checks that --collect --report writes
// the page again. Saves a screenshot of each page.
//
//   node check_study_report.js SHEARSIM SOURCE_DIR ARTEFACT_DIR
//
// Exit status: 0 passed, 1 failed, 77 skipped (no Chromium).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");

const { chromium, failures, check, launch, openPage, plotPixels } = require("./browser_checks.js");
const [program, sourceDir, artefactDir] = process.argv.slice(2);
if (!program || !sourceDir || !artefactDir) {
  console.error("usage: node check_study_report.js SHEARSIM SOURCE_DIR ARTEFACT_DIR");
  process.exit(1);
}
if (!fs.existsSync(chromium)) {
  console.log("skipped: no Chromium at " + chromium);
  process.exit(77);
}

// A classic record of 6 s at 0.01 s in cm/s^2: three sine waves around
// `period` under a rising and decaying envelope, 300 cm/s^2 at most.
function record(period, phase) {
  const values = [];
  for (let i = 1; i <= 600; i++) {
    const t = i * 0.01;
    const envelope = Math.min(t / 0.8, 1) * Math.exp(-0.45 * Math.max(t - 0.8, 0));
    values.push(envelope * (Math.sin(2 * Math.PI * t / period + phase) + 0.6 * Math.sin(2 * Math.PI * t / (1.5 * period) + 2 * phase) +
                            0.4 * Math.sin(2 * Math.PI * t / (0.6 * period) + 3 * phase)));
  }
  const peak = Math.max.apply(null, values.map(Math.abs));
  return "0.01\n" + values.map(v => (300 * v / peak).toFixed(3)).join("\n") + "\n";
}

const idaPlan = `model = "building.toml"
records = ["records/*.txt"]
[ida]
measure = "sa_t1"
start = 0.3
step = 0.3
step_growth = 1.5
collapse_drift_ratio = 0.10
precision = 0.05
max_runs = 14
mce_intensity = 0.4
`;
const stripesPlan = `model = "building.toml"
records = ["records/*.txt"]
[stripes]
measure = "sa_t1"
values = [0.2, 0.6, 4.0]
`;

function campaign(dir, plan, extra, name) {
  const result = spawnSync(program, ["campaign", plan, "-o", "out", "--report", "--quiet", "--jobs", "2"].concat(extra),
                           { cwd: dir, encoding: "utf8" });
  check(result.status === 0, name + ": shearsim campaign exits with status 0 (got " + result.status +
        (result.stderr ? ", " + result.stderr.trim() : "") + ")");
  const report = path.join(dir, "out", "report.html");
  check(fs.existsSync(report), name + ": report.html written");
  return report;
}

async function checkCommon(page, errors, requests, name, plotCount) {
  check(errors.length === 0, name + ": no console error" + (errors.length ? " (" + errors.join("; ") + ")" : ""));
  check(requests.length === 0, name + ": no request but the page" + (requests.length ? " (" + requests.join(", ") + ")" : ""));
  const plots = await plotPixels(page);
  check(plots.length === plotCount, name + ": " + plotCount + " plots (found " + plots.length + ")");
  for (const p of plots) check(p.coloured > 20, name + ": plot " + p.id + " drawn (" + p.coloured + " coloured pixels)");
}

async function shoot(page, name) {
  const shot = path.join(artefactDir, "study-" + name + ".png");
  await page.screenshot({ path: shot, fullPage: true });
  console.log("      screenshot: " + shot);
  await page.close();
}

async function checkIda(browser, file, name) {
  const { page, errors, requests } = await openPage(browser, file, name);
  await checkCommon(page, errors, requests, name, 2);
  const rows = await page.$$eval("#records-0 tbody tr", list => list.map(r => Array.from(r.cells).map(c => c.textContent)));
  check(rows.length === 3, name + ": the table holds the three records (found " + rows.length + ")");
  for (const r of rows) check(r[1] === "converged" && r[4] !== "–" && r[5] !== "–",
                              name + ": " + r[0] + " collapsed, with its collapse intensity and scale factor (" + r.join(" | ") + ")");
  // The table's collapse intensities are those of collapse_intensities.csv.
  const csv = fs.readFileSync(path.join(path.dirname(file), "collapse_intensities.csv"), "utf8").trim().split("\n").slice(1);
  for (const line of csv) {
    const f = line.split(",");
    const row = rows.find(r => r[0] === f[1]);
    check(row && Math.abs(Number(row[4]) - Number(f[3])) <= 1e-3 * Number(f[3]),
          name + ": " + f[1] + "'s collapse intensity " + f[3] + " in the table");
  }
  const fit = await page.$eval("#fit-0", e => e.textContent);
  check(/3 of 3 records collapsed/.test(fit) && /median/.test(fit) && /margin ratio/.test(fit), name + ": the fit is stated (" + fit + ")");
  await shoot(page, name);
}

async function checkStripes(browser, file, name) {
  const { page, errors, requests } = await openPage(browser, file, name);
  await checkCommon(page, errors, requests, name, 3);
  const rows = await page.$$eval("#decks table tbody tr", list => list.map(r => Array.from(r.cells).map(c => c.textContent)));
  check(rows.length === 3, name + ": the table holds the three intensities (found " + rows.length + ")");
  check(rows.length === 3 && rows.every(r => r[1] === "3"), name + ": three runs at each intensity");
  check(rows.length === 3 && rows[0][2] === "0" && rows[2][2] === "3", name + ": no collapse at the lowest intensity, all at the highest (" +
        rows.map(r => r.join(" ")).join("; ") + ")");
  await shoot(page, name);
}

(async () => {
  fs.mkdirSync(artefactDir, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "shearsim-study-"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "shearsim-chromium-"));
  let browser;
  try {
    fs.copyFileSync(path.join(sourceDir, "examples", "frame5-collapse", "building.toml"), path.join(work, "building.toml"));
    fs.mkdirSync(path.join(work, "records"));
    [[0.35, 0.3], [0.8, 1.1], [1.3, 2.0]].forEach(([period, phase], i) =>
      fs.writeFileSync(path.join(work, "records", "short-" + (i + 1) + ".txt"), record(period, phase)));
    fs.writeFileSync(path.join(work, "ida.toml"), idaPlan);
    fs.writeFileSync(path.join(work, "stripes.toml"), stripesPlan);
    const ida = path.join(work, "ida"), stripes = path.join(work, "stripes");
    fs.mkdirSync(ida);
    fs.mkdirSync(stripes);
    const idaReport = campaign(ida, "../ida.toml", [], "ida");
    const stripesReport = campaign(stripes, "../stripes.toml", [], "stripes");

    // --collect --report writes the page of a finished campaign again.
    const first = fs.readFileSync(idaReport, "utf8");
    fs.rmSync(idaReport);
    campaign(ida, "../ida.toml", ["--collect"], "ida --collect");
    check(fs.existsSync(idaReport) && fs.readFileSync(idaReport, "utf8") === first, "ida --collect: the same report.html");
    check(first.length < 400000, "ida: the page stays light (" + first.length + " bytes)");

    // A part of a campaign writes no page: it is refused as a usage error.
    const part = spawnSync(program, ["campaign", "../ida.toml", "-o", "part", "--report", "--shard", "1/2"], { cwd: ida, encoding: "utf8" });
    check(part.status === 2 && /--report/.test(part.stderr), "ida --shard 1/2 --report: refused with status 2 (got " + part.status + ")");

    browser = await launch(profile);
    if (fs.existsSync(idaReport)) await checkIda(browser, idaReport, "ida");
    if (fs.existsSync(stripesReport)) await checkStripes(browser, stripesReport, "stripes");
  } catch (error) {
    failures.push(String(error && error.stack || error));
    console.log("FAIL  " + error);
  } finally {
    if (browser) await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(failures.length === 0 ? "study pages: all checks passed" : "study pages: " + failures.length + " checks failed");
  process.exit(failures.length === 0 ? 0 : 1);
})();
