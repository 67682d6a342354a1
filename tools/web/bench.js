"use strict";
// The web build's figures, printed: the download (module and packed assets, as served and gzip-compressed),
// page load to the first drawn frame, and the frame time of a run in headless Chromium (software WebGL through
// SwiftShader) beside the desktop window's (scripts/bench_window.sh --game, Mesa llvmpipe under Xvfb) on the
// same machine, both at 720 x 1280.
//
//   node tools/web/bench.js SITE ROOT        (run by: bash scripts/web.sh bench)
// TILT_WEB_LOADS: page loads for the first-frame figure (default 5).
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const { execFileSync } = require("child_process");
const { serve, Browser } = require("./browser.js");

const [site, root] = process.argv.slice(2);
if (!site || !root) {
  console.error("usage: node tools/web/bench.js SITE ROOT");
  process.exit(2);
}
const W = 720, H = 1280;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
}
function percentile(xs, p) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)] : NaN;
}
const mb = (bytes) => (bytes / 1e6).toFixed(2) + " MB";

function download() {
  let raw = 0, gz = 0;
  console.log("download (as served; gzip -9 as a server would compress it):");
  for (const name of ["index.html", "tiltrun.js", "tiltrun.wasm", "tiltrun.data"]) {
    const bytes = fs.readFileSync(path.join(site, name));
    const packed = zlib.gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gz += packed;
    console.log(`  ${name.padEnd(14)} ${mb(bytes.length).padStart(9)}   gzip ${mb(packed).padStart(9)}`);
  }
  console.log(`  ${"total".padEnd(14)} ${mb(raw).padStart(9)}   gzip ${mb(gz).padStart(9)}   (target: under 8 MB compressed)`);
}

async function firstFrame(server, loads) {
  const times = [];
  for (let i = 0; i < loads; ++i) {
    // A fresh browser each time: nothing cached, as a first visit.
    const browser = await Browser.launch({ width: W, height: H });
    try {
      const page = await browser.newPage();
      await page.goto(server.url + "index.html");
      let at = 0;
      for (let k = 0; k < 300 && !at; ++k) {
        await new Promise((r) => setTimeout(r, 50));
        at = await page.evaluate("window.Module && Module.tilt && Module.tilt.firstFrameAt || 0").catch(() => 0);
      }
      times.push(at);
      const scene = await page.evaluate("document.getElementById('status').style.display");
      console.log(`  load ${i + 1}: first frame drawn ${at.toFixed(0)} ms after navigation (loading status ${scene === "none" ? "gone" : "still up"})`);
    } finally {
      await browser.close();
    }
  }
  console.log(`page load to first frame, from a local server: median ${median(times).toFixed(0)} ms over ${loads} loads (target: under 3000 ms)`);
}

async function runFrames(server) {
  // On two cores, as the desktop window's benchmark runs.
  const browser = await Browser.launch({ width: W, height: H, cores: "0,1" });
  try {
    const page = await browser.newPage();
    const marks = {};
    const mark = (name) => async () => {
      marks[name] = await page.evaluate("({ frames: Module.tilt.frames, at: performance.now(), work: Module.tilt.frameWork.slice() })");
    };
    // The interstitial's close control, at reference (655, 1215) of the letterboxed 720 x 1280 picture.
    const s = Math.min(W / 720, H / 1280);
    const close = () => page.tap((W - 720 * s) / 2 + 655 * s, (H - 1280 * s) / 2 + (1280 - 1215) * s);
    const cues = { "@Canvas/MainMenu.activeSelf = false": close, "@Canvas/HUD.activeSelf = true": mark("start"),
                   "_GameManager.isPlayerDead = false": mark("end") };
    await page.goto(server.url + "index.html?scene=game&pace=frame&script=/test/web/bench_run.scn");
    let from = 0;
    for (;;) {
      const line = await page.waitForLine((l) => l in cues || /^\d+ passed, \d+ failed$|^ERROR/.test(l), 300, from);
      from = page.lines.indexOf(line, from) + 1;
      if (line in cues) { await cues[line](); continue; }
      console.log("  the bench script: " + line + (/ 0 failed$/.test(line) ? " (a run: runner alive, HUD up)" : ""));
      if (!/ 0 failed$/.test(line)) throw new Error("the bench script failed: " + page.lines.filter((l) => /^FAIL|^ERROR/.test(l)).join("; "));
      break;
    }
    const frames = marks.end.frames - marks.start.frames;
    const seconds = (marks.end.at - marks.start.at) / 1000;
    const work = marks.end.work.slice(-frames);
    const shot = await page.evaluate("(window.tiltScreenshots || {})['bench_run.png'] || ''");
    if (shot) fs.writeFileSync(path.join(root, "build-web", "bench_run.png"), Buffer.from(shot, "base64"));
    console.log(`headless Chromium on 2 cores (taskset -c 0,1), ${W} x ${H}, a run (${frames} frames over ${seconds.toFixed(1)} s, each on the browser's animation frame):`);
    console.log(`  frame interval ${(1000 * seconds / frames).toFixed(1)} ms (${(frames / seconds).toFixed(1)} frames a second, the whole pipeline: game, WebGL, SwiftShader)`);
    console.log(`  main-thread work a frame: median ${median(work).toFixed(2)} ms, 99th percentile ${percentile(work, 99).toFixed(2)} ms`);
    console.log(`  picture of the measured run: ${path.join(root, "build-web", "bench_run.png")}`);
  } finally {
    await browser.close();
  }
}

function desktop() {
  const bench = path.join(root, process.env.BUILD_DIR || "build", "tests/window/window_bench");
  if (!fs.existsSync(bench)) {
    console.log("desktop window: not measured (" + bench + " is not built: cmake --build build --target window_bench)");
    return;
  }
  console.log("desktop window, the same run (scripts/bench_window.sh --game --runs 1):");
  const out = execFileSync("bash", [path.join(root, "scripts/bench_window.sh"), "--game", "--runs", "1"],
                           { cwd: root, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  // Its own figures only; the game's log lines echoed along the way are left out.
  for (const line of out.trim().split("\n")) if (/^\s|^median|^run/.test(line)) console.log("  " + line);
}

async function main() {
  download();
  const server = await serve(site, { test: path.join(root, "tests") });
  try {
    await firstFrame(server, Number(process.env.TILT_WEB_LOADS || 5));
    await runFrames(server);
  } finally {
    server.stop();
  }
  desktop();
}

main().catch((e) => {
  console.error("web bench: " + (e.stack || e));
  process.exit(1);
});
