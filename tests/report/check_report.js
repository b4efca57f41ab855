// Runs `shearsim run ... --report` on the five-story example and on a run
// that stops, opens each report.html from disk in headless Chromium and
// checks it: no console error, no request but the page itself, every plot
// drawn, the story list switching the loop, the spectrum's period ticks and
// its T1 label clear of the curve, the units and conventions of the tables.
// Saves a screenshot of each page.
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

function runProgram(dir, deck, record, expectedStatus, name, extra) {
  const result = spawnSync(program, ["run", deck, record, "-o", "out", "--report", "--quiet"].concat(extra || []), { cwd: dir, encoding: "utf8" });
  check(result.status === expectedStatus, name + ": shearsim run exits with status " + expectedStatus +
        " (got " + result.status + (result.stderr ? ", " + result.stderr.trim() : "") + ")");
  const report = path.join(dir, "out", "report.html");
  check(fs.existsSync(report), name + ": report.html written");
  return report;
}

// The spectrum's period axis is marked at 1, 2 and 5 times the powers of
// ten within its range, and the label of T1 lies clear of the curve: above
// every point of the curve across the label's width (in canvas pixels, y
// down). The tables say their units, drift ratios in %.
async function checkLabels(page, name) {
  const spectrum = await page.evaluate(() => {
    const plot = window.shearsimReport.plots.find(p => p.box.id === "plot-spectrum");
    const u = plot.chart;
    const data = JSON.parse(document.getElementById("report-data").textContent);
    const T = data.spectrum.period, psa = data.spectrum.psa;
    const points = T.map((t, i) => [u.valToPos(t, "x", true), u.valToPos(psa[i], "y", true)]);
    return { values: u.axes[0]._values, range: [T[0], T[T.length - 1]], label: u.t1Label || null,
             line: u.valToPos(data.meta.title.t1, "x", true), points };
  });
  const expected = [];
  for (let e = -2; e <= 1; e++) for (const m of [1, 2, 5]) {
    const v = Number((m * Math.pow(10, e)).toPrecision(3));
    if (v >= spectrum.range[0] * (1 - 1e-9) && v <= spectrum.range[1] * (1 + 1e-9)) expected.push(String(v));
  }
  check(JSON.stringify(spectrum.values) === JSON.stringify(expected),
        name + ": the period axis is marked at " + expected.join(", ") + " s (found " + JSON.stringify(spectrum.values) + ")");
  check(expected.length >= 6, name + ": at least six period ticks (" + expected.length + ")");
  const box = spectrum.label;
  check(box !== null, name + ": the T1 label is drawn");
  if (box) {
    const right = box.left + box.width, bottom = box.top + box.height;
    check(box.left > spectrum.line || right < spectrum.line, name + ": the T1 label lies beside its line, not across it");
    // The curve's highest point (smallest y) over the label's width,
    // its segments interpolated at the label's edges.
    let highest = Infinity;
    const pts = spectrum.points;
    for (let i = 0; i < pts.length; i++) {
      const [x, y] = pts[i];
      if (x >= box.left && x <= right) highest = Math.min(highest, y);
      if (i > 0) {
        const [x0, y0] = pts[i - 1];
        for (const edge of [box.left, right])
          if ((x0 - edge) * (x - edge) < 0) highest = Math.min(highest, y0 + (y - y0) * (edge - x0) / (x - x0));
      }
    }
    check(highest > bottom + 1, name + ": the T1 label (bottom at " + bottom.toFixed(1) + " px) lies above the curve " +
          "(highest at " + highest.toFixed(1) + " px) across its width");
  }

  const headings = await page.$$eval("#demand-table th", list => list.map(h => h.textContent));
  for (const heading of ["peak drift ratio\n(%)", "residual drift ratio\n(%)", "peak shear\n(force unit)", "ductility\n(-)",
                         "energy\n(force unit × m)"])
    check(headings.includes(heading), name + ": the demands table has the column " + JSON.stringify(heading));
  const ratios = await page.$$eval("#demand-table tbody tr", rows => rows.map(r => r.children[3].textContent));
  const data = await page.evaluate(() => JSON.parse(document.getElementById("report-data").textContent).meta.demands.stories);
  check(Number(ratios[ratios.length - 2]) === Number((100 * data[0].peak_drift_ratio).toPrecision(4)),
        name + ": story 1's peak drift ratio is shown in % (" + ratios[ratios.length - 2] + ")");
  const elements = await page.$$eval("#element-table th", list => list.map(h => h.textContent));
  for (const heading of ["mass\n(mass unit)", "bilinear k1\n(force unit/m)", "dy\n(m)"])
    check(elements.includes(heading), name + ": the element table has the column " + JSON.stringify(heading));
  const units = await page.$eval("#units-note", e => e.textContent);
  check(units.includes("kN when masses are in t and stiffnesses in kN/m"), name + ": the page says what the force unit is");
  const notes = await page.$eval("#demand-notes", e => e.textContent);
  check(/Drift ratios are in % throughout this report/.test(notes) && /Residual drifts are signed/.test(notes) &&
        /smallest yield drift/.test(notes), name + ": the notes say the drift-ratio convention, the residual's sign and the ductility");
  const ductility = await page.$$eval("#element-ductility tbody tr", rows => rows.map(r => Array.from(r.children, c => c.textContent)));
  check(ductility.length === data.length && ductility[ductility.length - 1][3].startsWith(
          String(Number(data[0].elements[0].ductility.toPrecision(3)))),
        name + ": each element's own ductility is shown (story 1 bilinear: " + (ductility.length ? ductility[ductility.length - 1][3] : "none") + ")");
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

  if (!expectStopped) await checkLabels(page, name);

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
    const reports = [[runProgram(example, "input.txt", "wave.txt", 0, "example", ["--story-height", "3.5"]), "example", false],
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
