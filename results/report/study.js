// Draws a campaign's study page from the data embedded in it: for an IDA,
// the curves of every record with their fractiles, the collapse fragility and
// the table of records; for stripes, the demand profiles at each intensity
// and the fraction of collapses.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const { colors, num, el, baseName, table, plots, addPlot, drawAll, finite, axis, noteWhenEmpty, pathInOrder } =
    window.shearsimReport;
  const unit = data.unit ? " (" + data.unit + ")" : "";      // after a label
  const inUnit = data.unit ? " " + data.unit : "";            // after a number
  const measureLabel = { sa_t1: "PSa(T1, 5%)", pga: "PGA", scale: "scale factor" }[data.measure] || data.measure;
  const decksBox = document.getElementById("decks");

  // Colours of the lines of a plot with many: evenly round the hue circle.
  function hue(i, count) { return "hsl(" + Math.round(360 * i / Math.max(count, 1) + 215) % 360 + ", 70%, 42%)"; }
  function range(values, includeZero) {
    const f = finite(values);
    let lo = f.length ? Math.min.apply(null, f) : 0, hi = f.length ? Math.max.apply(null, f) : 1;
    if (includeZero) lo = Math.min(lo, 0);
    if (hi - lo <= 0) hi = lo + (Math.abs(lo) || 1);
    return [lo, hi + (hi - lo) * 0.05];
  }
  // A plot of lines, each with x values of its own, joined in order.
  function facetPlot(list, xLabel, yLabel, xRange, yRange, hooks) {
    return (width, holder) => new uPlot({
      mode: 2, width: Math.min(width, 720), height: 380,
      scales: { x: { time: false, range: xRange }, y: { range: yRange } },
      legend: { show: false },
      cursor: { show: false },
      axes: [axis(xLabel), axis(yLabel, { size: 56 })],
      series: [{}].concat(list.map(s => ({ label: s.label, stroke: s.color, width: s.width || 1, dash: s.dash,
        paths: pathInOrder, facets: [{ scale: "x", auto: false }, { scale: "y", auto: false }] }))),
      hooks: { draw: [noteWhenEmpty(list.map(s => s.y))].concat(hooks || []) },
    }, [null].concat(list.map(s => [s.x, s.y])), holder);
  }
  // Dots at the given points, drawn over a plot.
  function dots(xs, ys, color) {
    return u => {
      const ctx = u.ctx;
      ctx.save();
      ctx.fillStyle = color;
      for (let i = 0; i < xs.length; i++) {
        ctx.beginPath();
        ctx.arc(u.valToPos(xs[i], "x", true), u.valToPos(ys[i], "y", true), 3.5 * devicePixelRatio, 0, 2 * Math.PI);
        ctx.fill();
      }
      ctx.restore();
    };
  }
  function legend(items) {
    return el("div", { class: "muted" }, items.map(([label, color]) => el("span", { class: "key" },
      [el("span", { class: "swatch", style: "background:" + color }), label])));
  }

  // The standard normal distribution (Abramowitz and Stegun 7.1.26, error below 1.5e-7).
  function normalCdf(z) {
    const x = Math.abs(z) / Math.SQRT2, t = 1 / (1 + 0.3275911 * x);
    const erf = 1 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) * Math.exp(-x * x);
    return z >= 0 ? 0.5 * (1 + erf) : 0.5 * (1 - erf);
  }
  // The p-quantile of sorted values by linear interpolation; null where it
  // falls on or next to a value that is not known (Infinity).
  function quantile(sorted, p) {
    const at = p * (sorted.length - 1), i = Math.floor(at), j = Math.min(i + 1, sorted.length - 1);
    if (!isFinite(sorted[i]) || !isFinite(sorted[j])) return null;
    return sorted[i] + (at - i) * (sorted[j] - sorted[i]);
  }

  // 1. Title.
  function drawTitle() {
    const header = document.getElementById("title");
    header.appendChild(el("h1", { text: "shearsim study: " + baseName(data.plan) +
      (data.kind === "ida" ? " (incremental dynamic analysis)" : " (multiple stripes)") }));
    const items = [["Plan", data.plan], ["Records", String(data.records)], ["Intensity measure", measureLabel + unit]];
    if (data.kind === "ida") {
      items.push(["Collapse", "a story drift ratio at or above " + num(data.collapse_drift_ratio) +
        ", a story past its spring's ultimate drift, or an analysis that cannot go on"]);
      if (data.mce_intensity !== null) items.push(["MCE intensity", num(data.mce_intensity) + inUnit]);
    }
    const dl = el("dl");
    for (const [k, v] of items) { dl.appendChild(el("dt", { text: k })); dl.appendChild(el("dd", { text: v })); }
    header.appendChild(dl);
  }

  // 2. An IDA: per deck, the curves, the fragility and the records.
  function drawIdaDeck(deck, d) {
    const limit = 100 * data.collapse_drift_ratio;
    const section = el("section", {}, [el("h2", { text: deck.name + " (" + deck.stories + " stories)" })]);
    decksBox.appendChild(section);
    let fitText = deck.collapsed + " of " + deck.records.length + " records collapsed";
    if (deck.censored) fitText += "; " + deck.censored + " without collapse, censored at the highest intensity they stood";
    if (deck.median !== null) {
      fitText += ". Lognormal fit by maximum likelihood: median " + num(deck.median) + inUnit + ", dispersion " + num(deck.dispersion, 3);
      if (data.mce_intensity !== null) fitText += "; collapse margin ratio " + num(deck.median / data.mce_intensity, 3);
    } else {
      fitText += ". No lognormal fit";
    }
    section.appendChild(el("p", { id: "fit-" + d, text: fitText + "." }));

    // Each curve from the origin through the intensities that stood, then
    // flat at the collapse intensity out to the collapse drift ratio.
    const list = [];
    const curves = deck.records.map((r, i) => {
      const x = [0], y = [0];
      for (let k = 0; k < r.v.length; k++) if (r.d[k] !== null && r.v[k] !== null) { x.push(100 * r.d[k]); y.push(r.v[k]); }
      if (r.collapse !== null) { x.push(limit); y.push(r.collapse); }
      list.push({ label: r.name, color: hue(i, deck.records.length), width: 1, x, y });
      return { x, y, collapsed: r.collapse !== null };
    });

    // Fractiles of the intensity at given drift ratios: each record's
    // intensity where its curve first reaches the drift ratio; past its last
    // point, its collapse intensity, or unknown (above the highest run) when
    // it did not collapse.
    const grid = [], f16 = [], f50 = [], f84 = [];
    for (let g = 1; g <= 60; g++) {
      const x = limit * g / 60;
      const at = curves.map(c => {
        for (let k = 1; k < c.x.length; k++)
          if (c.x[k] >= x) return c.y[k - 1] + (x - c.x[k - 1]) / (c.x[k] - c.x[k - 1]) * (c.y[k] - c.y[k - 1]);
        return c.collapsed ? c.y[c.y.length - 1] : Infinity;
      }).sort((a, b) => a - b);
      grid.push(x); f16.push(quantile(at, 0.16)); f50.push(quantile(at, 0.5)); f84.push(quantile(at, 0.84));
    }
    const fractileColors = ["#111", "#c0121f", "#111"];
    list.push({ label: "16%", color: fractileColors[0], width: 2.5, dash: [6, 4], x: grid, y: f16 });
    list.push({ label: "50%", color: fractileColors[1], width: 3, x: grid, y: f50 });
    list.push({ label: "84%", color: fractileColors[2], width: 2.5, dash: [6, 4], x: grid, y: f84 });
    const box = el("div", { class: "plot", id: "plot-ida-" + d });
    section.appendChild(box);
    const allY = [].concat.apply([], list.map(s => s.y));
    addPlot(box.id, "IDA curves: " + measureLabel + " against the largest story drift ratio", facetPlot(list,
      "largest story drift ratio (%)", measureLabel + unit, [0, limit * 1.05], range(allY, true)));
    box.appendChild(legend([["each record: a thin line", hue(0, 1)], ["16% and 84% fractiles, dashed", "#111"], ["median (50%)", "#c0121f"]]));
    section.appendChild(el("p", { class: "muted", text: "The fractiles are those of the intensity at each drift ratio, over the records; " +
      "a record that has not collapsed and has not reached the drift ratio counts as above every intensity, and a fractile that falls among those is not drawn." }));

    // The collapse fragility: the counted fractions and the fitted lognormal.
    const px = deck.fractions.map(p => p[0]), py = deck.fractions.map(p => p[1]);
    const highest = Math.max.apply(null, [1e-9].concat(deck.records.map(r => r.highest || 0), px,
      deck.median !== null ? [deck.median * Math.exp(2.5 * Math.max(deck.dispersion, 0.05))] : []));
    const fx = [], fy = [];
    if (deck.median !== null) {
      for (let k = 0; k <= 120; k++) {
        const x = highest * k / 120;
        fx.push(x);
        fy.push(x <= 0 ? 0 : deck.dispersion > 0 ? normalCdf(Math.log(x / deck.median) / deck.dispersion) : (x >= deck.median ? 1 : 0));
      }
    }
    // The counted fractions as steps, with a dot at each collapse intensity.
    const sx = [0], sy = [0];
    for (let k = 0; k < px.length; k++) { sx.push(px[k], px[k]); sy.push(k ? py[k - 1] : 0, py[k]); }
    sx.push(highest); sy.push(py.length ? py[py.length - 1] : 0);
    const fbox = el("div", { class: "plot", id: "plot-fragility-" + d });
    section.appendChild(fbox);
    const hooks = [dots(px, py, colors[0])];
    if (data.mce_intensity !== null) hooks.push(u => {
      const ctx = u.ctx, x = Math.round(u.valToPos(data.mce_intensity, "x", true));
      ctx.save();
      ctx.strokeStyle = "#555"; ctx.setLineDash([5, 4]); ctx.lineWidth = Math.max(1, devicePixelRatio);
      ctx.beginPath(); ctx.moveTo(x, u.bbox.top); ctx.lineTo(x, u.bbox.top + u.bbox.height); ctx.stroke();
      ctx.setLineDash([]); ctx.fillStyle = "#333"; ctx.font = (12 * devicePixelRatio) + "px system-ui, sans-serif";
      ctx.fillText(" MCE", x + 3, u.bbox.top + 14 * devicePixelRatio);
      ctx.restore();
    });
    addPlot(fbox.id, "Collapse fragility: probability of collapse against " + measureLabel, facetPlot([
      { label: "counted", color: colors[0], width: 1.5, x: sx, y: sy },
      { label: "lognormal fit", color: colors[1], width: 2.5, x: fx, y: fy }],
      measureLabel + unit, "probability of collapse", [0, highest], [0, 1.02], hooks));
    fbox.appendChild(legend([["fraction of the records collapsed at or below the intensity", colors[0]],
      ["fitted lognormal", colors[1]]]));

    // The records.
    const rows = deck.records.map(r => [r.name, r.outcome.replace("_", " "), String(r.runs), num(r.highest),
      num(r.collapse), r.collapse !== null && r.scale !== null ? num(r.collapse * r.scale) : "–", num(r.bound),
      r.reason || "", r.scale !== null ? num(r.scale) : "–"]);
    const tbox = el("div", { id: "records-" + d });
    tbox.appendChild(table(["record", "outcome", "runs", "highest run" + unit, "collapse intensity" + unit,
      "its scale factor", "first collapse" + unit, "why it collapsed", "scale per unit" + unit], rows, [0, 1, 7]));
    tbox.appendChild(el("p", { class: "muted", text: "The collapse intensity is the highest intensity without collapse below the first with one. " +
      "Outcomes: converged (the gap closed), run limit (still open after the plan's runs), no collapse." }));
    section.appendChild(tbox);
  }

  // 3. Stripes: per deck, the profiles at every intensity and the collapses.
  function drawStripesDeck(deck, d) {
    const n = deck.stories, haveHeights = Array.isArray(deck.heights);
    const section = el("section", {}, [el("h2", { text: deck.name + " (" + n + " stories)" })]);
    decksBox.appendChild(section);
    const levels = [0];
    for (let j = 0; j < n; j++) levels.push(levels[j] + (haveHeights ? deck.heights[j] : 1));
    const storyLevels = [];
    for (let j = 0; j < n; j++) storyLevels.push(levels[j], levels[j + 1]);
    const held = values => [].concat.apply([], values.map(v => [v, v]));
    const stripes = deck.stripes.slice().sort((a, b) => a.value - b.value);
    const stripeColor = i => hue(i, stripes.length);

    // A profile: floors up the page, each intensity's median solid and its
    // band, median x exp(-+ dispersion), dashed.
    function profile(kind, label, factor, stepped) {
      const xs = stepped ? storyLevels : levels;
      const list = [];
      stripes.forEach((s, i) => {
        const p = s[kind];
        const band = sign => p.median.map((m, k) => m === null || p.beta[k] === null ? null : factor * m * Math.exp(sign * p.beta[k]));
        const median = p.median.map(m => m === null ? null : factor * m);
        const shape = stepped ? held : v => v;
        list.push({ color: stripeColor(i), values: shape(median), width: 2 });
        list.push({ color: stripeColor(i), values: shape(band(-1)), width: 1, dash: [4, 4] });
        list.push({ color: stripeColor(i), values: shape(band(1)), width: 1, dash: [4, 4] });
      });
      const all = [].concat.apply([], list.map(s => s.values));
      return (width, holder) => new uPlot({
        width: Math.min(width, 520), height: 340,
        scales: { x: { time: false, ori: 1, dir: 1, range: [levels[0], levels[n]] }, y: { ori: 0, range: range(all, true) } },
        legend: { show: false },
        cursor: { show: false },
        axes: [axis(haveHeights ? "height (m)" : "floor", { side: 3, size: 44, incrs: haveHeights ? undefined : [1, 2, 5, 10] }),
               axis(label, { side: 2, size: 44, space: 50 })],
        series: [{}].concat(list.map(s => ({ stroke: s.color, width: s.width, dash: s.dash, paths: uPlot.paths.linear(),
          points: { show: !stepped, size: 4, fill: s.color } }))),
        hooks: { draw: [noteWhenEmpty(list.map(s => s.values))] },
      }, [xs].concat(list.map(s => s.values)), holder);
    }
    const profiles = el("div", { class: "profiles" });
    section.appendChild(profiles);
    if (haveHeights) {
      profiles.appendChild(el("div", { class: "plot", id: "plot-pid-" + d }));
      addPlot("plot-pid-" + d, "Peak story drift ratio (%)", profile("pid", "%", 100, true));
    }
    profiles.appendChild(el("div", { class: "plot", id: "plot-pfa-" + d }));
    addPlot("plot-pfa-" + d, "Peak floor acceleration (g)", profile("pfa", "g", 1, false));
    section.appendChild(legend(stripes.map((s, i) => [measureLabel + " = " + num(s.value) + inUnit +
      (s.runs && s.collapses === s.runs ? " (every run collapsed: no profile)" : ""), stripeColor(i)])));
    section.appendChild(el("p", { class: "muted", text: "Solid: the median over the records that did not collapse; dashed: median x exp(-+ dispersion), " +
      "the logarithmic standard deviation. Story drift ratios are held over each story's height." }));

    // The fraction of collapses at each intensity.
    const cbox = el("div", { class: "plot", id: "plot-collapses-" + d });
    section.appendChild(cbox);
    const cx = stripes.map(s => s.value), cy = stripes.map(s => s.runs ? s.collapses / s.runs : null);
    addPlot(cbox.id, "Fraction of the records that collapsed", facetPlot([{ color: colors[1], width: 2, x: cx, y: cy }],
      measureLabel + unit, "fraction collapsed", range(cx, true), [0, 1.02], [dots(cx, cy, colors[1])]));
    section.appendChild(table([measureLabel + unit, "runs", "collapses", "fraction"],
      stripes.map(s => [num(s.value), String(s.runs), String(s.collapses), num(s.runs ? s.collapses / s.runs : null, 3)])));
  }

  drawTitle();
  data.decks.forEach(data.kind === "ida" ? drawIdaDeck : drawStripesDeck);
  document.getElementById("footer").textContent = data.program + "; " + data.plan + ".";
  drawAll();

  // Redraw for a new window width.
  let timer = 0, lastWidth = window.innerWidth;
  window.addEventListener("resize", () => {
    if (window.innerWidth === lastWidth) return;
    lastWidth = window.innerWidth;
    clearTimeout(timer);
    timer = setTimeout(() => drawAll(), 150);
  });
  document.body.setAttribute("data-drawn", String(plots.length));
})();
