// Helpers shared by the report pages: text, tables, and plots that are made
// by a function of their width, so that a page can draw them again for
// another width (a resized window, printing). Each page's own script takes
// them from window.shearsimReport.
window.shearsimReport = (function () {
  "use strict";
  const colors = ["#1f5fbf", "#d1495b", "#2a9d55", "#e08a00"];

  // Text helpers.
  function num(v, digits) {
    if (v === null || v === undefined || !isFinite(v)) return "–";
    if (v === 0) return "0";
    const a = Math.abs(v);
    if (a >= 1e6 || a < 1e-4) return v.toExponential((digits || 4) - 1);
    return String(Number(v.toPrecision(digits || 4)));
  }
  function el(tag, attrs, children) {
    const e = document.createElement(tag);
    for (const k in attrs || {}) {
      if (k === "text") e.textContent = attrs[k];
      else e.setAttribute(k, attrs[k]);
    }
    for (const c of children || []) e.appendChild(typeof c === "string" ? document.createTextNode(c) : c);
    return e;
  }
  function baseName(path) { return String(path).split(/[\\/]/).pop(); }
  function table(headers, rows, textColumns) {
    const head = el("tr", {}, headers.map((h, i) => el("th", { text: h, class: (textColumns || []).includes(i) ? "text" : "" })));
    const body = rows.map(r => el("tr", {}, r.map((c, i) => el("td", { text: c, class: (textColumns || []).includes(i) ? "text" : "" }))));
    return el("div", { class: "table-scroll" }, [el("table", {}, [el("thead", {}, [head]), el("tbody", {}, body)])]);
  }

  // Plots. Each entry knows its container and how to make its plot for a width.
  const plots = [];
  function addPlot(id, title, make) {
    const box = document.getElementById(id);
    box.appendChild(el("div", { class: "plot-title", text: title }));
    const holder = el("div");
    box.appendChild(holder);
    plots.push({ box, holder, make, chart: null });
  }
  function plotWidth(p) { return Math.max(160, Math.floor(p.box.clientWidth)); }
  function drawPlot(p, width) {
    if (p.chart) p.chart.destroy();
    p.holder.textContent = "";
    p.chart = p.make(width || plotWidth(p), p.holder);
  }
  function finite(values) { return values.filter(v => v !== null && isFinite(v)); }
  function extent(values, includeZero) {
    const f = finite(values);
    let lo = f.length ? Math.min.apply(null, f) : 0, hi = f.length ? Math.max.apply(null, f) : 1;
    if (includeZero) { lo = Math.min(lo, 0); hi = Math.max(hi, 0); }
    if (hi - lo <= 0) { const d = Math.abs(hi) || 1; lo -= d * 0.1; hi += d * 0.1; }
    const pad = (hi - lo) * 0.06;
    return [lo - pad, hi + pad];
  }
  function bigExtent(arrays) {
    let lo = Infinity, hi = -Infinity;
    for (const a of arrays) for (const v of a) if (v !== null && isFinite(v)) { if (v < lo) lo = v; if (v > hi) hi = v; }
    if (!(lo <= hi)) { lo = -1; hi = 1; }
    if (hi - lo <= 0) { const d = Math.abs(hi) || 1; lo -= d * 0.1; hi += d * 0.1; }
    const pad = (hi - lo) * 0.05;
    return [lo - pad, hi + pad];
  }
  const axisFont = "12px system-ui, sans-serif";
  // Tick labels with as many decimals as the tick spacing needs.
  function tickValues(u, splits, axisIndex, space, increment) {
    let decimals = 0;
    while (decimals < 12 && increment > 0 && Math.abs(Math.round(increment * 10 ** decimals) - increment * 10 ** decimals) > 1e-6 * increment * 10 ** decimals) decimals++;
    return splits.map(v => v === null ? "" : (Math.abs(v) >= 1e5 || (v !== 0 && Math.abs(v) < 1e-5))
      ? v.toExponential(1) : Number(v).toFixed(decimals));
  }
  function logTickValues(u, splits) { return splits.map(v => v === null ? "" : String(Number(v.toPrecision(3)))); }
  // Ticks of a log axis at 1, 2 and 5 times the powers of ten within the
  // scale (0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5 s over a spectrum's periods).
  function logSplits125(u, axisIndex, min, max) {
    const ticks = [];
    if (!(min > 0) || !(max >= min)) return ticks;
    for (let e = Math.floor(Math.log10(min)); e <= Math.ceil(Math.log10(max)); e++)
      for (const m of [1, 2, 5]) {
        const v = Number((m * Math.pow(10, e)).toPrecision(3));
        if (v >= min * (1 - 1e-9) && v <= max * (1 + 1e-9)) ticks.push(v);
      }
    return ticks;
  }
  function axis(label, extra) {
    return Object.assign({ label: label, font: axisFont, labelFont: "bold 12px system-ui, sans-serif", size: 50,
      stroke: "#333", grid: { stroke: "#e6e6e6", width: 1 }, ticks: { stroke: "#bbb", width: 1 }, values: tickValues }, extra || {});
  }
  // A series with few finite values is drawn with its points as well, so
  // that a run stopped after a step or two still shows what it computed.
  function series(label, color, values, extra) {
    const few = finite(values).length < 60;
    return Object.assign({ label: label, stroke: color, width: 1.5, points: { show: few, size: 6, fill: color } }, extra || {});
  }
  // A plot with no finite value says so in its frame.
  function noteWhenEmpty(arrays) {
    const empty = arrays.every(a => finite(a).length === 0);
    return u => {
      if (!empty) return;
      const ctx = u.ctx;
      ctx.save();
      ctx.fillStyle = "#c0121f";
      ctx.font = (12 * devicePixelRatio) + "px system-ui, sans-serif";
      ctx.textAlign = "center";
      ctx.fillText("no finite value", u.bbox.left + u.bbox.width / 2, u.bbox.top + u.bbox.height / 2);
      ctx.restore();
    };
  }

  // A loop goes back and forth in drift: its points are joined in the order
  // they came (uPlot's own line thins points by drift, as for a history).
  function pathInOrder(u, seriesIndex) {
    const [xs, ys] = u.data[seriesIndex];
    const stroke = new Path2D();
    let pen = false;
    for (let i = 0; i < xs.length; i++) {
      if (xs[i] === null || ys[i] === null) { pen = false; continue; }
      const x = u.valToPos(xs[i], "x", true), y = u.valToPos(ys[i], "y", true);
      if (pen) stroke.lineTo(x, y); else stroke.moveTo(x, y);
      pen = true;
    }
    return { stroke, fill: null, clip: null, band: null, gaps: null, flags: 0 };
  }

  function drawAll(width) {
    for (const p of plots) drawPlot(p, p.fixedWidth ? Math.min(p.fixedWidth, width || p.fixedWidth) : width);
  }

  return { colors, num, el, baseName, table, plots, addPlot, plotWidth, drawPlot, drawAll, finite, extent, bigExtent,
           axisFont, tickValues, logTickValues, logSplits125, axis, series, noteWhenEmpty, pathInOrder };
})();
