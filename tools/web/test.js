"use strict";
// The web build tested in a real browser: headless Chromium (software WebGL 2) opens the served page with a
// scenario script in its address; the page runs it with the same driver as the headless build, and its closing
// "N passed, N failed" line is read from the page. Besides the game's own scenarios:
//   touch   the player's fingers and the device's tilt come from the browser (touch events, an orientation
//           sensor override), cued by the script's print lines, with the ads on screen (the finger closes
//           them); screenshots of the menu, the run, the results
//   keys    the same with a desktop browser's mouse and keys
//   reload  coins earned in a run are there after the page is loaded again, from the browser's storage
//   tabs    a second tab of the game warns that the game is open already; the first does not
//   network the policy fetch keeps its rules in the browser (plain text only, a size cap) and the policy
//           address opens in a new tab (http and https only)
//
//   node tools/web/test.js SITE ROOT [SHOTS]     (run by: bash scripts/web.sh test)
// SHOTS: where the screenshots go (default ROOT/build-web/test-shots). Prints one line per case, then
// "N passed, N failed" over the cases; exit 1 when one failed.
const fs = require("fs");
const path = require("path");
const { serve, Browser, sleep } = require("./browser.js");

const [site, root, shotsArg] = process.argv.slice(2);
if (!site || !root) {
  console.error("usage: node tools/web/test.js SITE ROOT [SHOTS]");
  process.exit(2);
}
const shots = shotsArg || path.join(root, "build-web", "test-shots");
fs.mkdirSync(shots, { recursive: true });
const W = 405, H = 720; // a phone's portrait viewport, in CSS pixels
const kDone = /^(\d+) passed, (\d+) failed$|^ERROR/;

// The game's scenarios that run here too: smoke tests of the game scene and of the start from the first scene.
// They were written for a headless run's ads, which is what a script's page has unless it asks for ads=on.
const gameScenarios = ["smoke", "startup_to_menu", "menus", "run_jump_gating", "run_death_revive"];

// The page's address parameters for a script of tests/scenarios/game, from its "#! args" line as
// run_scenario.sh reads it: the game scene unless the line names a scene, or starts from the first scene.
function paramsOf(file) {
  const text = fs.readFileSync(file, "utf8");
  const line = (text.match(/^#! args (.*)$/m) || [])[1];
  const params = new URLSearchParams();
  const words = line ? line.split(/\s+/) : ["--scene", "game"];
  for (const flag of ["--scene", "--seed", "--fps"]) {
    const i = words.indexOf(flag);
    if (i >= 0) params.set(flag.slice(2), words[i + 1]);
  }
  if ((text.match(/^#! exit (\d+)/m) || [0, "0"])[1] !== "0") throw new Error(file + " expects a failure");
  return params;
}

// Runs a script on `page` and resolves to its closing counts; rejects on an error line or a timeout.
async function runScript(page, url, seconds, cues = {}) {
  const start = Date.now();
  await page.goto(url);
  let from = 0;
  for (;;) {
    const line = await page.waitForLine((l) => kDone.test(l) || l in cues, seconds, from);
    from = page.lines.indexOf(line, from) + 1;
    if (line in cues) {
      await cues[line]();
      continue;
    }
    const m = line.match(kDone);
    if (!m[1]) throw new Error(line);
    return { passed: Number(m[1]), failed: Number(m[2]), seconds: (Date.now() - start) / 1000 };
  }
}

async function saveShots(page, names) {
  for (const name of names) {
    const data = await page.evaluate(`(window.tiltScreenshots || {})[${JSON.stringify(name)}] || ""`);
    if (!data) throw new Error("the page made no screenshot " + name);
    const file = path.join(shots, name);
    fs.writeFileSync(file, Buffer.from(data, "base64"));
    console.log("web: screenshot " + file);
  }
}

// Where a point of the game's 720 x 1280 reference screen (y up) is on the page: the picture is letterboxed.
function onPage(x, y) {
  const s = Math.min(W / 720, H / 1280);
  return [(W - 720 * s) / 2 + x * s, (H - 1280 * s) / 2 + (1280 - y) * s];
}

async function withBrowser(fn) {
  const browser = await Browser.launch({ width: W, height: H });
  try {
    return await fn(browser);
  } finally {
    await browser.close();
  }
}

function failedLines(page) {
  return page.lines.filter((l) => /^(FAIL|ERROR)/.test(l)).join("\n");
}

// The policy fetch and the address opener in the browser: a plain-text document replaces the built-in policy;
// a web page and a document over the size cap are refused and leave it as it was; the policy address opens in
// a new tab. The script is made here, since it names the server's port.
function networkScript(url, gen) {
  const text = "Tilt Runner test policy, fetched by the browser.";
  fs.writeFileSync(path.join(gen, "policy.txt"), text);
  fs.writeFileSync(path.join(gen, "page.html"), "<html><body>not a policy</body></html>");
  fs.writeFileSync(path.join(gen, "big.txt"), "x".repeat(300 * 1024)); // the device's cap is 256 KiB
  fs.writeFileSync(path.join(gen, "network.scn"), [
    // A player who confirmed the ads popup and declined this dialog before: the one the dialog asks, so it
    // is there to fetch its text (a scripted run's device is offline, so it does not fetch at its start).
    "set pref:GDRPEnable 1",
    "set pref:ConsentValue 1",
    "restart",
    "frames 2",
    "expect @Canvas/ConsentDialog.activeSelf == true",
    `set Consent.privacyTextLink "${url}gen/policy.txt"`,
    "call Consent.getTextFromWeb",
    `until Consent.PolicyText == "${text}" timeout 10`,
    "log clear",
    `set Consent.privacyTextLink "${url}gen/page.html"`,
    "call Consent.getTextFromWeb",
    "advance 2",
    'expect log contains "There was"',
    `expect Consent.PolicyText == "${text}"`,
    "log clear",
    `set Consent.privacyTextLink "${url}gen/big.txt"`,
    "call Consent.getTextFromWeb",
    "advance 2",
    'expect log contains "There was"',
    `expect Consent.PolicyText == "${text}"`,
    'set Consent.privacyLink "https://tiltrun.example/privacy"',
    // The cue for a key press: a browser opens tabs only shortly after the player's own input.
    "print Consent.privacyLink",
    "advance 0.2",
    "call Consent.PrivacyPolicy",
    'set Consent.privacyLink "javascript:alert(1)"',
    "call Consent.PrivacyPolicy",
    "advance 1",
    "",
  ].join("\n"));
}

async function main() {
  const gen = fs.mkdtempSync(path.join(require("os").tmpdir(), "tiltrun-web-test-"));
  const server = await serve(site, { test: path.join(root, "tests"), gen });
  const cases = [];
  for (const name of gameScenarios) {
    cases.push([name, () => withBrowser(async (browser) => {
      const page = await browser.newPage();
      const params = paramsOf(path.join(root, "tests/scenarios/game", name + ".scn"));
      params.set("script", "/test/scenarios/game/" + name + ".scn");
      const r = await runScript(page, server.url + "index.html?" + params, 240);
      return [r, failedLines(page)];
    })]);
  }

  cases.push(["touch", () => withBrowser(async (browser) => {
    const page = await browser.newPage();
    const [playX, playY] = onPage(360, 640 + 80); // the main menu's PLAY button
    const [midX, midY] = onPage(360, 640);
    const [closeX, closeY] = onPage(655, 1215); // the interstitial's close control
    const cues = {
      "@Canvas/MainMenu.activeSelf = true": () => page.tap(playX, playY),
      "@Canvas/HUD.activeSelf = true": () => page.tap(closeX, closeY),
      "@Player.activeSelf = true": () => page.swipe(midX, midY, 0, -150, 120),
      "_Player_PickUps.shieldActive = true": () => page.orient(0, 0, 40), // right edge down
      "PathManager.speed = 1": () => page.orient(0, 0, 0),
      "@Canvas/GameOver/ScorePanel.activeSelf = true": () => page.tap(closeX, closeY),
    };
    const r = await runScript(page, server.url + "index.html?scene=game&ads=on&pace=frame&script=/test/web/touch_run.scn", 240, cues);
    await saveShots(page, ["menu.png", "run.png", "results.png"]);
    return [r, failedLines(page)];
  })]);

  cases.push(["keys", () => withBrowser(async (browser) => {
    const page = await browser.newPage();
    // A mouse travels to where it clicks: the browser's move comes first (SDL's button events take the
    // pointer's position from it).
    const click = async ([x, y]) => {
      await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y, buttons: 0 });
      await sleep(60);
      for (const type of ["mousePressed", "mouseReleased"]) {
        await page.send("Input.dispatchMouseEvent", { type, x, y, button: "left", buttons: type === "mousePressed" ? 1 : 0, clickCount: 1 });
        await sleep(60);
      }
    };
    const keys = { ArrowUp: 38, ArrowRight: 39 };
    const key = (type, name) => page.send("Input.dispatchKeyEvent", { type, key: name, code: name, windowsVirtualKeyCode: keys[name] });
    const cues = {
      "@Canvas/MainMenu.activeSelf = true": () => click(onPage(360, 640 + 80)),
      "@Canvas/HUD.activeSelf = true": () => click(onPage(655, 1215)),
      "@Player.activeSelf = true": async () => { await key("keyDown", "ArrowUp"); await sleep(60); await key("keyUp", "ArrowUp"); },
      "_Player_PickUps.shieldActive = true": () => key("keyDown", "ArrowRight"),
      "PathManager.speed = 1": () => key("keyUp", "ArrowRight"),
    };
    const r = await runScript(page, server.url + "index.html?scene=game&ads=on&pace=frame&script=/test/web/keys_mouse.scn", 240, cues);
    return [r, failedLines(page)];
  })]);

  cases.push(["reload", () => withBrowser(async (browser) => {
    const page = await browser.newPage();
    const first = await runScript(page, server.url + "index.html?scene=game&script=/test/web/reload_earn.scn", 120);
    const firstFailures = failedLines(page);
    // At once, as a player who reloads the moment the results are up.
    const second = await runScript(page, server.url + "index.html?scene=game&script=/test/web/reload_check.scn", 120);
    return [{ passed: first.passed + second.passed, failed: first.failed + second.failed,
              seconds: first.seconds + second.seconds }, firstFailures + failedLines(page)];
  })]);

  cases.push(["tabs", () => withBrowser(async (browser) => {
    const first = await browser.newPage();
    await first.goto(server.url + "index.html?scene=game");
    await first.waitForLine(/./, 30).catch(() => {});
    await sleep(1000);
    const second = await browser.newPage();
    await second.goto(server.url + "index.html?scene=game");
    const state = (p) => p.evaluate(`({ warned: getComputedStyle(document.getElementById("notice")).display !== "none",
                                        text: document.getElementById("notice-text").textContent })`);
    let s2 = null;
    for (let i = 0; i < 50 && !(s2 && s2.warned); ++i) { await sleep(100); s2 = await state(second); }
    const s1 = await state(first);
    const checks = [[s2.warned && /already open in another tab/.test(s2.text), "the second tab warns: " + JSON.stringify(s2)],
                    [!s1.warned, "the first tab does not warn: " + JSON.stringify(s1)]];
    return [{ passed: checks.filter((c) => c[0]).length, failed: checks.filter((c) => !c[0]).length, seconds: 0 },
            checks.filter((c) => !c[0]).map((c) => "FAIL " + c[1]).join("\n")];
  })]);

  cases.push(["network", () => withBrowser(async (browser) => {
    networkScript(server.url, gen);
    const opened = [];
    browser.listeners.push((msg) => {
      if (msg.method === "Target.targetCreated" && msg.params.targetInfo.type === "page")
        opened.push(msg.params.targetInfo.url);
      if (msg.method === "Target.targetInfoChanged" && msg.params.targetInfo.type === "page")
        opened.push(msg.params.targetInfo.url);
    });
    await browser.send("Target.setDiscoverTargets", { discover: true });
    const page = await browser.newPage();
    const key = async () => {
      for (const type of ["keyDown", "keyUp"])
        await page.send("Input.dispatchKeyEvent", { type, key: "x", code: "KeyX", text: type === "keyDown" ? "x" : undefined, windowsVirtualKeyCode: 88 });
    };
    const r = await runScript(page, server.url + "index.html?scene=game&script=/gen/network.scn", 120,
                              { 'Consent.privacyLink = "https://tiltrun.example/privacy"': key });
    await sleep(500);
    const refused = (what) => page.lines.some((l) => l.includes(what));
    const checks = [
      [refused("is text/html, not plain text"), "the web page was refused as not plain text"],
      [refused("larger than the limit of 262144 bytes"), "the big document was refused at the size cap"],
      [opened.includes("https://tiltrun.example/privacy"), "the policy address opened in a new tab: " + opened],
      [!opened.some((u) => u.startsWith("javascript:")) && refused("refusing to open address"),
       "a javascript: address was refused"],
    ];
    const bad = checks.filter((c) => !c[0]);
    return [{ passed: r.passed + checks.length - bad.length, failed: r.failed + bad.length, seconds: r.seconds },
            failedLines(page) + bad.map((c) => "FAIL " + c[1]).join("\n")];
  })]);

  let passed = 0, failed = 0;
  const only = process.env.TILT_WEB_CASES ? process.env.TILT_WEB_CASES.split(",") : null;
  for (const [name, run] of cases) {
    if (only && !only.includes(name)) continue;
    try {
      const [r, failures] = await run();
      const ok = r.failed === 0 && r.passed > 0;
      console.log(`web: ${ok ? "PASS" : "FAIL"} ${name}: ${r.passed} passed, ${r.failed} failed in the page ` +
                  `(${r.seconds.toFixed(1)} s)`);
      if (failures) console.log(failures);
      ok ? ++passed : ++failed;
    } catch (e) {
      console.log(`web: FAIL ${name}: ${e.message}`);
      ++failed;
    }
  }
  server.stop();
  fs.rmSync(gen, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error("web test: " + (e.stack || e));
  process.exit(2);
});
