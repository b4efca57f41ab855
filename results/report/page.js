// Draws the report from the data embedded in the page. Every plot is made by
// a function of its width, so that the page can draw them again for another
// width (a resized window, printing).
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const meta = data.meta;
  const run = meta.title;
  const building = meta.building;
  const demands = meta.demands;
  const { colors, num, el, baseName, table, plots, addPlot, drawPlot, drawAll, finite, extent, bigExtent, axis,
          logTickValues, logSplits125, series, noteWhenEmpty, pathInOrder } = window.shearsimReport;
  const n = building.stories;
  const haveHeights = Array.isArray(building.heights);
  // Units: a model file's own (t, kN), or a classic deck's, which are its
  // own: "force unit" is its mass unit x m/s2.
  const F = building.force_unit, M = building.mass_unit;
  const energyUnit = building.units_declared ? F + " m" : F + " × m";
  const unitsNote = building.units_declared
    ? "Units, as the model file declares them: masses in " + M + ", forces in " + F + ", lengths in m."
    : "Units: lengths in m; masses in the deck's own mass unit and forces in its force unit, the mass unit × m/s² " +
      "(kN when masses are in t and stiffnesses in kN/m).";

  // Heights of the floors, ground first: metres with story heights, else floor numbers.
  const levels = [0];
  for (let j = 0; j < n; j++) levels.push(levels[j] + (haveHeights ? building.heights[j] : 1));
  const levelLabel = haveHeights ? "height (m)" : "floor";
  // A story value held over the story's height: the levels of each story's
  // bottom and top, and its value at both.
  const storyLevels = [];
  for (let j = 0; j < n; j++) storyLevels.push(levels[j], levels[j + 1]);
  function perStory(values) {
    const held = [];
    for (const v of values) held.push(v, v);
    return held;
  }

  // A column heading with its unit on a line of its own: "peak shear (kN)"
  // becomes "peak shear", "(kN)".
  function unitBelow(heading) { return heading.replace(/ (\([^()]*\))$/, "\n$1"); }

  // A drift ratio as this report shows it, in %.
  function percent(ratio) { return ratio === null || ratio === undefined ? num(null) : num(100 * ratio); }

  // 1. Title.
  function drawTitle() {
    const header = document.getElementById("title");
    const completed = run.status === 0;
    header.appendChild(el("h1", { text: "shearsim report: " + baseName(run.deck) + " under " + baseName(run.record) }));
    const items = [];
    items.push(["Deck", run.deck + (run.heading ? " — " + run.heading : "")]);
    items.push(["Record", run.record + " (" + run.format + ", " + run.units + ", " + run.points + " values at " + num(run.interval) + " s)"]);
    let intensity = "scale " + num(run.scale, 6);
    if (run.measure !== "scale") intensity += " (to " + run.measure + " = " + num(run.target) + (run.measure === "pga" || run.measure.startsWith("sa") ? " g" : "") + ")";
    intensity += "; PGA " + num(run.pga_g) + " g";
    if (run.psa_t1_g !== undefined) intensity += "; PSa(T1 = " + num(run.t1) + " s, 5%) = " + num(run.psa_t1_g) + " g";
    items.push(["Scale and intensity", intensity]);
    let analysis = (run.integrator === "classic" ? "classic method (explicit tangent)" : "equilibrium iterations at every step") +
      (run.beta ? " (Newmark beta " + run.beta + ")" : "") +
      ", damping: " + run.damping + "; " + run.substeps + " sub-step" + (run.substeps === 1 ? "" : "s") + " per record interval";

    if (run.free_vibration > 0) analysis += ", " + num(run.free_vibration) + " s of free vibration appended";
    items.push(["Analysis", analysis]);
    if (run.energy) {
      const e = run.energy;
      items.push(["Energy at the end (" + energyUnit + ")", "input " + num(e.input) + " = kinetic " + num(e.kinetic) +
        " + damping " + num(e.damping) + " + strain " + num(e.strain) + " + hysteretic " + num(e.hysteretic) +
        "; balance error " + num(100 * e.error, 2) + "% of the input"]);
    }
    const dl = el("dl");
    for (const [k, v] of items) { dl.appendChild(el("dt", { text: k })); dl.appendChild(el("dd", { text: v })); }
    const status = el("dd", { id: "run-status", class: completed ? "status-ok" : "status-failed" });
    if (completed && run.stopped_at_collapse) {
      status.textContent = "stopped at the collapse, t = " + num(run.time_reached, 6) + " s, point " + run.points_done +
        " of " + run.nstep + " (status 0)";
    } else if (completed) {
      status.textContent = "completed: " + run.points_done + " points to t = " + num(run.time_reached, 6) + " s (status 0)";
    } else {
      status.textContent = "stopped at t = " + num(run.time_reached, 6) + " s, point " + run.points_done + " of " +
        run.nstep + " (status " + run.status + "): " + (run.explanation || run.message);
    }
    dl.appendChild(el("dt", { text: "Status" }));
    dl.appendChild(status);
    if (run.collapse) {
      dl.appendChild(el("dt", { text: "Collapse" }));
      dl.appendChild(el("dd", { id: "run-collapse", class: "status-failed", text: "story " + run.collapse.story +
        " at t = " + num(run.collapse.time, 6) + " s: its drift passed " + run.collapse.reason }));
    }
    header.appendChild(dl);
    if (!completed) header.appendChild(el("p", { class: "stopped-note", text: "The results below go up to where the analysis stopped." }));
    for (const warning of run.warnings || [])
      header.appendChild(el("p", { class: "input-warning", text: "Warning: " + warning }));
  }

  // 2. The building.
  function drawBuilding() {
    const box = document.getElementById("building-text");
    const forms = {
      ratio: "2h/w1 K_t, stiffness proportional, from the tangents of each step",
      initial: "2h/w1 K0, of the initial structure",
      tangent: "2h/w1(K0) K_t, from the tangents of each step",
      rayleigh: "Rayleigh, a0 M + a1 K0",
    };
    const damping = building.damping.form === "ratio"
      ? "damping ratio " + num(building.damping.ratio) + (run.damping === "rayleigh" ? " at two periods (" : " of the first mode (") +
        (forms[run.damping] || forms.ratio) + ")"
      : "damping matrix given in the deck";
    const periods = building.periods.map((t, i) => "T" + (i + 1) + " = " + (t === null ? "none (the stiffness is not positive)" : num(t) + " s"));
    box.appendChild(el("p", { text: n + (n === 1 ? " story" : " stories") + ", total mass " +
      num(building.masses.reduce((a, b) => a + b, 0)) + (building.units_declared ? " " + M : " (mass unit)") + "; " + damping + "." }));
    box.appendChild(el("p", { text: "Periods of the initial structure: " + (periods.length ? periods.join(", ") : "none") + "." }));
    box.appendChild(el("p", { id: "units-note", text: unitsNote }));
    // A model's springs beyond the classic three get columns of their own
    // where any story has them.
    const haveImk = building.elements.some((e) => e.imk);
    const haveElastic = building.elements.some((e) => e.elastic !== undefined);
    if (building.p_delta) box.appendChild(el("p", { text: "P-Delta: each story carries the weight of the floors above it." }));
    const rows = [];
    for (let j = n; j >= 1; j--) {
      const e = building.elements[j - 1];
      const b = e.bilinear, s = e.slip, t = e.trilinear, m = e.imk;
      const row = [String(j)];
      if (haveHeights) row.push(num(building.heights[j - 1]));
      row.push(num(building.masses[j - 1]));
      row.push(b ? num(b.k1) : "", b ? num(b.k2) : "", b ? num(b.dy) : "");
      row.push(s ? num(s.k1) : "", s ? num(s.k2) : "", s ? num(s.dy) : "");
      row.push(t ? num(t.k1) : "", t ? num(t.k2) : "", t ? num(t.k3) : "", t ? num(t.dc) : "", t ? num(t.dy) : "");
      if (haveImk) row.push(m ? num(m.k0) : "", m ? num(m.fy) : "", m ? num(m.dp) : "", m ? num(m.dpc) : "", m ? num(m.du) : "");
      if (haveElastic) row.push(e.elastic !== undefined ? num(e.elastic) : "");
      rows.push(row);
    }
    const k = " (" + F + "/m)";
    const headers = ["story"].concat(haveHeights ? ["height (m)"] : [], ["mass (" + M + ")",
      "bilinear k1" + k, "k2" + k, "dy (m)", "slip k1" + k, "k2" + k, "dy (m)", "trilinear k1" + k, "k2" + k, "k3" + k, "dc (m)", "dy (m)"],
      haveImk ? ["imk k0" + k, "fy (" + F + ")", "dp (m)", "dpc (m)", "du (m)"] : [],
      haveElastic ? [(building.p_delta ? "elastic k and -P/h" : "elastic k") + k] : []);
    document.getElementById("element-table").appendChild(table(headers.map(unitBelow), rows));
  }

  // A history: time across, values up.
  function timePlot(t, y, label, yLabel, color, height) {
    return (width, holder) => new uPlot({
      width, height: height || 220,
      scales: { x: { time: false }, y: { range: extent(y, true) } },
      legend: { show: false },
      cursor: { drag: { x: true, y: false } },
      axes: [axis("time (s)"), axis(yLabel, { size: 60 })],
      series: [{}, series(label, color, y, { width: 1 })],
      hooks: { draw: [noteWhenEmpty([y])] },
    }, [t, y], holder);
  }

  // A profile over the height: floors up the page (the x scale turned upright).
  function profilePlot(valueLabel, list, height, options) {
    const o = options || {};
    const xs = o.stepped ? storyLevels : levels;
    return (width, holder) => new uPlot({
      width, height: height || 300,
      scales: { x: { time: false, ori: 1, dir: 1, range: [levels[0], levels[n]] },
                y: { ori: 0, range: extent([].concat.apply([], list.map(s => s.values)), o.includeZero !== false) } },
      legend: { show: !!o.legend, live: false },
      cursor: { show: false },
      axes: [axis(levelLabel, { side: 3, size: 44, incrs: haveHeights ? undefined : [1, 2, 5, 10] }),
             axis(valueLabel, { side: 2, size: 44, space: 44 })],
      series: [{}].concat(list.map(s => series(s.label, s.color, s.values, {
        width: 2, paths: uPlot.paths.linear(),
        points: { show: !o.stepped || finite(s.values).length < 2, size: 5, fill: s.color } }))),
      hooks: { draw: [noteWhenEmpty(list.map(s => s.values))] },
    }, [xs].concat(list.map(s => s.values)), holder);
  }

  function drawModes() {
    const list = building.modes.map((m, i) => {
      const shape = [0].concat(m.shape);
      const f = finite(shape);
      const peak = f.length ? Math.max.apply(null, f.map(Math.abs)) : 1;
      // Each shape scaled to a largest value of 1, the top floor positive.
      const sign = (shape[n] !== null && shape[n] < 0) ? -1 : 1;
      return { label: "mode " + (i + 1) + " (T = " + num(m.period) + " s)", color: colors[i],
               values: shape.map(v => v === null ? null : sign * v / (peak || 1)) };
    });
    addPlot("plot-modes", "Mode shapes of the first " + (list.length === 1 ? "mode" : list.length + " modes") + " (each scaled to 1)",
      profilePlot("shape", list, 300, { legend: true }));
    plots[plots.length - 1].fixedWidth = 380;
  }

  function drawGroundMotion() {
    addPlot("plot-ground", "Ground acceleration (g), as the analysis took it", timePlot(data.ground.t, data.ground.a, "ground", "acceleration (g)", colors[0], 200));
    const T = data.spectrum.period, psa = data.spectrum.psa, t1 = run.t1;
    addPlot("plot-spectrum", "Pseudo-spectral acceleration, 5% damping" + (t1 ? " (first period T1 = " + num(t1) + " s marked)" : ""),
      (width, holder) => new uPlot({
        width, height: 240,
        // Room above the curve: the top fifth of the frame is left free for
        // the T1 label, so that the label never lies on the curve.
        scales: { x: { time: false, distr: 3, log: 10, range: [T[0], T[T.length - 1]] },
                  y: { range: () => { const [lo, hi] = extent(psa, true); return [lo, hi + (hi - lo) * 0.25]; } } },
        legend: { show: false },
        axes: [axis("period (s)", { splits: logSplits125, filter: (u, splits) => splits, values: logTickValues }), axis("PSa (g)")],
        series: [{}, series("PSa", colors[1], psa, { width: 2 })],
        hooks: { draw: [noteWhenEmpty([psa]), u => {
          if (!t1 || !isFinite(t1) || t1 < T[0] || t1 > T[T.length - 1]) return;
          const ctx = u.ctx, x = Math.round(u.valToPos(t1, "x", true)), r = devicePixelRatio;
          ctx.save();
          ctx.strokeStyle = "#555"; ctx.setLineDash([5, 4]); ctx.lineWidth = Math.max(1, r);
          ctx.beginPath(); ctx.moveTo(x, u.bbox.top); ctx.lineTo(x, u.bbox.top + u.bbox.height); ctx.stroke();
          // The label at the top of the line, on a white box, on the side
          // of the line where it fits in the frame.
          ctx.setLineDash([]); ctx.font = (12 * r) + "px system-ui, sans-serif";
          const text = "T1 = " + num(t1) + " s", pad = 3 * r;
          const w = ctx.measureText(text).width + 2 * pad, h = 16 * r;
          const right = x + 4 * r + w <= u.bbox.left + u.bbox.width;
          const box = { left: right ? x + 4 * r : x - 4 * r - w, top: u.bbox.top + 2 * r, width: w, height: h };
          ctx.fillStyle = "rgba(255, 255, 255, 0.92)"; ctx.strokeStyle = "#999"; ctx.lineWidth = r;
          ctx.fillRect(box.left, box.top, w, h); ctx.strokeRect(box.left, box.top, w, h);
          ctx.fillStyle = "#333"; ctx.textAlign = "left"; ctx.textBaseline = "middle";
          ctx.fillText(text, box.left + pad, box.top + h / 2);
          ctx.restore();
          u.t1Label = box;  // canvas pixels, for the browser test
        }] },
      }, [T, psa], holder));
  }

  function drawDemands() {
    const st = demands.stories, fl = demands.floors;
    const drift = haveHeights ? st.map(s => s.peak_drift_ratio === null ? null : 100 * s.peak_drift_ratio) : st.map(s => s.peak_drift);
    const residual = haveHeights ? st.map(s => s.residual_drift_ratio === null ? null : 100 * s.residual_drift_ratio) : st.map(s => s.residual_drift);
    const pfa = [demands.pga_g].concat(fl.map(f => f.peak_acceleration_g));
    addPlot("plot-drift", haveHeights ? "Peak drift ratio (%)" : "Peak drift (m)",
      profilePlot(haveHeights ? "%" : "m", [{ label: "peak drift", color: colors[0], values: perStory(drift) }], 280, { stepped: true }));
    addPlot("plot-pfa", "Peak floor acceleration (g)",
      profilePlot("g", [{ label: "PFA", color: colors[1], values: pfa }], 280));
    addPlot("plot-shear", "Peak story shear (" + F + ")",
      profilePlot(F, [{ label: "shear", color: colors[2], values: perStory(st.map(s => s.peak_shear)) }], 280, { stepped: true }));
    addPlot("plot-residual", haveHeights ? "Residual drift ratio (%, signed)" : "Residual drift (m, signed)",
      profilePlot(haveHeights ? "%" : "m", [{ label: "residual", color: colors[3], values: perStory(residual) }], 280, { stepped: true }));

    const rows = [];
    for (let j = n; j >= 1; j--) {
      const s = st[j - 1], f = fl[j - 1];
      const row = [String(j), num(s.peak_drift), num(s.peak_drift_time)];
      if (haveHeights) row.push(percent(s.peak_drift_ratio));
      row.push(num(s.residual_drift));
      if (haveHeights) row.push(percent(s.residual_drift_ratio));
      row.push(num(s.peak_shear), num(s.peak_shear_time), num(s.ductility, 3), num(s.hysteretic_energy),
               num(f.peak_acceleration_g), num(f.peak_velocity), num(f.peak_displacement));
      rows.push(row);
    }
    const ground = ["ground", "", ""].concat(haveHeights ? [""] : [], [""], haveHeights ? [""] : [], ["", "", "", "", num(demands.pga_g), "", ""]);
    rows.push(ground);
    const headers = ["story / floor", "peak drift (m)", "at (s)"].concat(haveHeights ? ["peak drift ratio (%)"] : [],
      ["residual drift (m)"], haveHeights ? ["residual drift ratio (%)"] : [],
      ["peak shear (" + F + ")", "at (s)", "ductility (-)", "energy (" + energyUnit + ")", "PFA (g)", "PFV (m/s)", "PFD (m)"]);
    const box = document.getElementById("demand-table");
    box.appendChild(table(headers.map(unitBelow), rows, [0]));
    box.appendChild(el("p", { class: "muted", id: "demand-notes", text: "Story j lies between floors j - 1 and j; the floor columns are those of floor j, the top of story j. " +
      (haveHeights ? "Drift ratios are in % throughout this report (drift / story height × 100); summary.json and edp.csv hold them as plain ratios (0.01 is 1 %). "
        : "Drift ratios need story heights: give --story-height or heights in a model file. ") +
      "Residual drifts are signed (floor j minus floor j - 1), here and in summary.json; edp.csv's 1-RID-j-1 holds their magnitude. " +
      "Ductility of a story: its peak drift / the smallest yield drift among its elements (the first to yield); each element's own is below. " +
      "Energy: the hysteretic energy the story dissipated. " + (building.units_declared ? "" : "Force unit: see the units above. ") +
      (demands.complete ? "" : "Peaks up to where the analysis stopped.") }));
    drawElementDuctility();
  }

  // Each element's own ductility: the story's peak drift / that element's
  // yield drift. An elastic stiffness has none.
  function drawElementDuctility() {
    const st = demands.stories;
    const rules = [];
    for (const s of st) for (const e of s.elements || []) if (!rules.includes(e.rule)) rules.push(e.rule);
    const box = document.getElementById("element-ductility");
    box.appendChild(el("h3", { text: "Ductility of each element" }));
    const rows = [];
    for (let j = n; j >= 1; j--) {
      const s = st[j - 1];
      const row = [String(j), num(s.peak_drift), num(s.ductility, 3)];
      for (const rule of rules) {
        const e = (s.elements || []).find(x => x.rule === rule);
        row.push(!e ? "" : e.ductility === null ? "none" : num(e.ductility, 3) + " (dy " + num(e.yield_drift) + " m)");
      }
      rows.push(row);
    }
    box.appendChild(table(["story", "peak drift (m)", "story ductility (-)"].concat(rules.map(r => r + " ductility (-)")).map(unitBelow), rows));
    box.appendChild(el("p", { class: "muted", text: "An element's ductility is the story's peak drift over that element's own yield drift dy; " +
      "the story's is over the smallest dy of its elements, so an element that yields early (a slip spring) sets it while " +
      "another may have barely yielded." + (rules.includes("elastic") ? " An elastic stiffness (elastic springs" +
      (building.p_delta ? ", and -P/h with P-Delta" : "") + ") does not yield: its ductility is none." : "") }));
  }

  function drawHistories() {
    addPlot("plot-roof", "Roof displacement relative to the ground (m)", timePlot(data.roof.t, data.roof.x, "roof", "displacement (m)", colors[0], 220));
    const select = document.getElementById("loop-story");
    for (let j = n; j >= 1; j--) {
      const s = demands.stories[j - 1];
      select.appendChild(el("option", { value: String(j), text: j + (s && s.ductility !== null ? " (ductility " + num(s.ductility, 3) + ")" : "") }));
    }
    select.value = String(meta.first_loop_story);
    let story = meta.first_loop_story;
    addPlot("plot-loop", "Story shear (" + F + ") against drift (m)", (width, holder) => {
      const loop = data.loops[story - 1];
      document.getElementById("loop-note").textContent = "story " + story + ": " + loop.d.length + " points shown";
      return new uPlot({
        mode: 2, width: Math.min(width, 640), height: 380,
        scales: { x: { time: false, range: bigExtent([loop.d]) }, y: { range: bigExtent([loop.q]) } },
        legend: { show: false },
        cursor: { show: false },
        axes: [axis("drift of story " + story + " (m)"), axis("shear (" + F + ")", { size: 60 })],
        series: [{}, series("story " + story, colors[1], loop.d, { width: 1.2, paths: pathInOrder,
                       facets: [{ scale: "x", auto: false }, { scale: "y", auto: false }] })],
        hooks: { draw: [noteWhenEmpty([loop.d]), u => {
          // Few points: each one marked, as the other plots do.
          if (finite(loop.d).length >= 60) return;
          const ctx = u.ctx;
          ctx.save();
          ctx.fillStyle = colors[1];
          for (let i = 0; i < loop.d.length; i++) {
            if (loop.d[i] === null || loop.q[i] === null) continue;
            ctx.beginPath();
            ctx.arc(u.valToPos(loop.d[i], "x", true), u.valToPos(loop.q[i], "y", true), 3 * devicePixelRatio, 0, 2 * Math.PI);
            ctx.fill();
          }
          ctx.restore();
        }] },
      }, [null, [loop.d, loop.q]], holder);
    });
    const loopPlot = plots[plots.length - 1];
    select.addEventListener("change", () => {
      story = Number(select.value);
      drawPlot(loopPlot);
    });
  }

  drawTitle();
  drawBuilding();
  drawModes();
  drawGroundMotion();
  drawDemands();
  drawHistories();
  document.getElementById("footer").textContent = run.program + "; deck SHA-256 " + run.deck_sha256 + "; record SHA-256 " + run.record_sha256 + ".";
  drawAll();

  // Redraw for a new window width, and at the width of a printed page.
  let timer = 0;
  let lastWidth = window.innerWidth;
  window.addEventListener("resize", () => {
    if (window.innerWidth === lastWidth) return;
    lastWidth = window.innerWidth;
    clearTimeout(timer);
    timer = setTimeout(() => drawAll(), 150);
  });
  window.addEventListener("beforeprint", () => {
    for (const p of plots) drawPlot(p, Math.min(p.fixedWidth || 680, p.box.classList.contains("plot") && p.box.parentNode.classList.contains("envelopes") ? 170 : 680));
  });
  window.addEventListener("afterprint", () => drawAll());
  document.body.setAttribute("data-drawn", String(plots.length));
  document.body.setAttribute("data-drawn-ms", String(Math.round(performance.now())));
})();
