// Draws the pushover page from the data embedded in it: the curve (base
// shear against roof drift ratio) with the peak, the effective yield and the
// ultimate points marked, and the summary's values.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const run = data.meta;
  const s = run.summary;
  const colors = { curve: "#1f5fbf", peak: "#d1495b", yield: "#2a9d55", ultimate: "#e08a00" };

  const { num, el, table } = window.shearsimReport;

  // 1. Title and how the pushover ended.
  const header = document.getElementById("title");
  header.appendChild(el("h1", { text: "shearsim pushover: " + String(run.model).split(/[\\/]/).pop() }));
  const status = el("span", { id: "run-status" });
  if (run.status === 0) {
    status.className = "status-ok";
    status.textContent = run.ended === "strength_lost"
      ? "completed: the base shear fell to zero at roof drift ratio " + num(data.curve.x[data.curve.x.length - 1]) + " (no lateral strength left)"
      : "completed: pushed to roof drift ratio " + num(run.to);
  } else {
    status.className = "status-failed";
    status.textContent = "stopped (status " + run.status + "): " + run.message;
  }
  const items = [["Model", run.model + (run.heading ? " — " + run.heading : "")],
                 ["Pattern", run.pattern + "; " + run.steps + " increments to roof drift ratio " + num(run.to) + ", " + data.curve.x.length + " points"],
                 ["P-Delta", run.p_delta ? "yes" : "no"],
                 ["Status", status]];
  header.appendChild(el("dl", {}, [].concat.apply([], items.map(([k, v]) => [el("dt", { text: k }), el("dd", {}, [v])]))));

  // 2. The curve, its three points drawn over it.
  const H = run.total_height;
  const marks = [
    { name: "peak", color: colors.peak, x: s.peak_roof_drift_ratio, y: s.peak_base_shear },
    { name: "effective yield", color: colors.yield, x: s.effective_yield_roof_drift_m / H, y: s.peak_base_shear },
    { name: "ultimate (0.8 Vmax)", color: colors.ultimate, x: s.ultimate_roof_drift_m === null ? null : s.ultimate_roof_drift_m / H, y: 0.8 * s.peak_base_shear },
  ].filter(m => m.x !== null && isFinite(m.x));
  const box = document.getElementById("plot-curve");
  box.appendChild(el("div", { class: "plot-title", text: "Base shear (" + run.force_unit + ") against roof drift ratio" }));
  const holder = el("div");
  box.appendChild(holder);
  const axisFont = "12px system-ui, sans-serif";
  function axis(label, extra) {
    return Object.assign({ label: label, font: axisFont, labelFont: "bold 12px system-ui, sans-serif", size: 60,
      stroke: "#333", grid: { stroke: "#e6e6e6", width: 1 }, ticks: { stroke: "#bbb", width: 1 } }, extra || {});
  }
  function range(values, extra) {
    let lo = 0, hi = 0;
    for (const v of values.concat(extra)) if (v !== null && isFinite(v)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
    if (hi - lo <= 0) hi = lo + 1;
    const pad = (hi - lo) * 0.06;
    return [lo - (lo < 0 ? pad : 0), hi + pad];
  }
  function drawMarks(u) {
    const ctx = u.ctx;
    ctx.save();
    ctx.font = (12 * devicePixelRatio) + "px system-ui, sans-serif";
    for (const m of marks) {
      const x = u.valToPos(m.x, "x", true), y = u.valToPos(m.y, "y", true);
      ctx.fillStyle = m.color;
      ctx.beginPath();
      ctx.arc(x, y, 5 * devicePixelRatio, 0, 2 * Math.PI);
      ctx.fill();
      ctx.fillText(m.name, x + 8 * devicePixelRatio, y - 6 * devicePixelRatio);
    }
    ctx.restore();
  }
  let chart = null;
  function draw() {
    if (chart) chart.destroy();
    holder.textContent = "";
    const width = Math.max(240, Math.min(900, Math.floor(box.clientWidth)));
    chart = new uPlot({
      width, height: 420,
      scales: { x: { time: false, range: range(data.curve.x, marks.map(m => m.x)) },
                y: { range: range(data.curve.v, [s.peak_base_shear]) } },
      legend: { show: false },
      cursor: { drag: { x: true, y: false } },
      axes: [axis("roof drift ratio"), axis("base shear (" + run.force_unit + ")")],
      series: [{}, { label: "base shear", stroke: colors.curve, width: 2,
                     points: { show: data.curve.x.length < 60, size: 5, fill: colors.curve } }],
      hooks: { draw: [drawMarks] },
    }, [data.curve.x, data.curve.v], holder);
  }
  draw();

  // 3. The values of the summary.
  const rows = [
    ["peak base shear Vmax", num(s.peak_base_shear, 5) + " " + run.force_unit, "at roof drift ratio " + num(s.peak_roof_drift_ratio)],
    ["first period T1", num(s.first_period_s) + " s", s.code_period_s === null ? "T = T1 (no code period given)" : "code period T = " + num(s.code_period_s) + " s"],
    ["C0", num(s.c0), "phi_r sum(m phi) / sum(m phi^2), first mode, 1 at the roof"],
    ["seismic weight W", num(s.seismic_weight, 5) + " " + run.force_unit, "g sum(m)"],
    ["effective yield roof drift", num(s.effective_yield_roof_drift_m) + " m", "ratio " + num(s.effective_yield_roof_drift_ratio) + "; C0 (Vmax/W) (g/4 pi^2) max(T, T1)^2"],
    ["ultimate roof drift", s.ultimate_roof_drift_m === null ? "not reached" : num(s.ultimate_roof_drift_m) + " m",
     s.ultimate_roof_drift_m === null ? "the base shear never fell to 0.8 Vmax" : "ratio " + num(s.ultimate_roof_drift_ratio) + "; at 0.8 Vmax after the peak"],
    ["period-based ductility mu_T", num(s.period_based_ductility), "ultimate / effective yield roof drift"],
  ];
  document.getElementById("summary-table").appendChild(table(["value", "", "how"], rows, [0, 2]));
  document.getElementById("summary-table").appendChild(el("p", { class: "muted", text: "After FEMA P695 (2009), section 6.3." }));

  // 4. Every story at the last point.
  const last = data.last;
  const storyRows = last.drift.map((d, j) => [String(j + 1), num(d), num(d / run.heights[j]), num(last.shear[j], 5)]).reverse();
  document.getElementById("story-table").appendChild(table(["story", "drift (m)", "drift ratio", "shear (" + run.force_unit + ")"], storyRows));

  document.getElementById("footer").textContent = run.program + "; model SHA-256 " + run.sha256 + ".";
  let lastWidth = window.innerWidth;
  window.addEventListener("resize", () => {
    if (window.innerWidth === lastWidth) return;
    lastWidth = window.innerWidth;
    draw();
  });
  document.body.setAttribute("data-drawn", "1");
})();
