// What the browser tests of the report pages share: the list of checks, the
// headless Chromium they open pages in, and the look at each page's plots.
"use strict";
const chromium = process.env.SHEARSIM_CHROMIUM || "/usr/bin/chromium";

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
  console.log((condition ? "ok    " : "FAIL  ") + what);
}

function launch(profile) {
  const puppeteer = require("puppeteer-core");
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile],
  });
}

// Opens `file` from disk and waits until its script has drawn the page.
// Returns the page with the console errors and the requests it made (every
// request but the page's own is refused).
async function openPage(browser, file, name) {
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
  const start = Date.now();
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("body[data-drawn]", { timeout: 20000 });
  console.log("      " + name + ": loaded and drawn in " + (Date.now() - start) + " ms");
  return { page, errors, requests };
}

// Colourful pixels of every plot's canvas: the series are drawn in colour,
// axes and grid in greys.
async function plotPixels(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll(".plot")).map(box => {
    const canvas = box.querySelector("canvas");
    if (!canvas) return { id: box.id, coloured: -1 };
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let coloured = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      const r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
      if (pixels[i + 3] > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 60) coloured++;
    }
    return { id: box.id, coloured };
  }));
}

module.exports = { chromium, failures, check, launch, openPage, plotPixels };
