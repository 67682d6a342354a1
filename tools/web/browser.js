"use strict";
// Headless Chromium driven through its DevTools protocol, and the page server: what the web test and the web
// benchmark share. Debian's chromium (software WebGL 2 through SwiftShader) and Debian's node-ws.
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
// Debian's node-ws lives outside node's own search path when node is not Debian's.
const WebSocket = (() => {
  try {
    return require("ws");
  } catch (e) {
    return require("/usr/share/nodejs/ws");
  }
})();

// Starts tools/web/serve.py on a free port; resolves to { url, stop }.
function serve(site, extras) {
  const args = [path.join(__dirname, "serve.py"), site, "0"];
  for (const [prefix, folder] of Object.entries(extras || {})) args.push("--extra", prefix + "=" + folder);
  const child = spawn("python3", args, { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (d) => {
      text += d;
      const m = text.match(/^(http:\/\/127\.0\.0\.1:\d+\/)/m);
      if (m) resolve({ url: m[1], stop: () => child.kill() });
    });
    child.on("exit", (code) => reject(new Error("the page server exited with code " + code)));
  });
}

class Browser {
  // Launches Chromium on a fresh profile in a temporary folder; width x height is the viewport in CSS pixels.
  // cores: a taskset core list ("0,1") that the whole browser is pinned to, for figures comparable with the
  // desktop window's two cores.
  static async launch({ width = 405, height = 720, extraArgs = [], cores = "" } = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tiltrun-chromium-"));
    const args = ["--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                  "--remote-debugging-port=0", "--user-data-dir=" + profile, "--no-first-run",
                  "--no-default-browser-check", "--disable-background-timer-throttling",
                  "--disable-renderer-backgrounding", "--autoplay-policy=user-gesture-required",
                  "--window-size=" + width + "," + height, ...extraArgs, "about:blank"];
    if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
    const child = cores ? spawn("taskset", ["-c", cores, "chromium", ...args], { stdio: ["ignore", "ignore", "pipe"] })
                        : spawn("chromium", args, { stdio: ["ignore", "ignore", "pipe"] });
    const endpoint = await new Promise((resolve, reject) => {
      let text = "";
      const timer = setTimeout(() => reject(new Error("chromium did not start in 30 s")), 30000);
      child.stderr.on("data", (d) => {
        text += d;
        const m = text.match(/DevTools listening on (ws:\/\/\S+)/);
        if (m) { clearTimeout(timer); resolve(m[1]); }
      });
      child.on("exit", (code) => reject(new Error("chromium exited with code " + code + ":\n" + text.slice(-2000))));
    });
    const b = new Browser(child, profile, endpoint, width, height);
    await b.connect();
    return b;
  }

  constructor(child, profile, endpoint, width, height) {
    Object.assign(this, { child, profile, endpoint, width, height, nextId: 1, waiting: new Map(), listeners: [] });
  }

  connect() {
    this.ws = new WebSocket(this.endpoint, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
    this.ws.on("message", (data) => {
      const msg = JSON.parse(data);
      if (msg.id && this.waiting.has(msg.id)) {
        const { resolve, reject } = this.waiting.get(msg.id);
        this.waiting.delete(msg.id);
        if (msg.error) reject(new Error(JSON.stringify(msg.error)));
        else resolve(msg.result);
      } else if (msg.method) {
        for (const l of this.listeners) l(msg);
      }
    });
    return new Promise((resolve, reject) => { this.ws.on("open", resolve); this.ws.on("error", reject); });
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ id, method, params, sessionId }));
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
  }

  // A new tab with a phone-like portrait viewport and touch input; resolves to a Page.
  async newPage() {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    await page.send("Runtime.enable");
    await page.send("Page.enable");
    await page.send("Emulation.setDeviceMetricsOverride",
                    { width: this.width, height: this.height, deviceScaleFactor: 1, mobile: true });
    await page.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    return page;
  }

  async close() {
    try { await this.send("Browser.close"); } catch (e) { /* already gone */ }
    await new Promise((resolve) => {
      if (this.child.exitCode !== null) return resolve();
      const timer = setTimeout(() => { this.child.kill("SIGKILL"); resolve(); }, 5000);
      this.child.on("exit", () => { clearTimeout(timer); resolve(); });
    });
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

class Page {
  constructor(browser, sessionId, targetId) {
    Object.assign(this, { browser, sessionId, targetId, lines: [], waiters: [] });
    browser.listeners.push((msg) => {
      if (msg.sessionId !== sessionId) return;
      if (msg.method === "Runtime.consoleAPICalled") {
        const text = msg.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || "")).join(" ");
        this.lines.push(text);
        if (this.echo) this.echo(text);
        for (const w of this.waiters.slice()) w();
      } else if (msg.method === "Runtime.exceptionThrown") {
        const d = msg.params.exceptionDetails;
        this.lines.push("ERROR page exception: " + (d.exception && d.exception.description || d.text) + (d.stackTrace ? "\n" + d.stackTrace.callFrames.map((f) => "  at " + f.functionName + " " + f.url.split("/").pop() + ":" + f.lineNumber).join("\n") : ""));
        for (const w of this.waiters.slice()) w();
      }
    });
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  async goto(url) {
    this.lines = [];
    await this.send("Page.navigate", { url });
  }

  async evaluate(expression) {
    const r = await this.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error("evaluate " + expression + ": " + r.exceptionDetails.text);
    return r.result.value;
  }

  // Resolves to the first console line from now or before that `test` accepts (a RegExp or a function);
  // rejects after `seconds`.
  waitForLine(test, seconds, from = 0) {
    const match = (l) => (test instanceof RegExp ? test.test(l) : test(l));
    return new Promise((resolve, reject) => {
      const check = () => {
        for (let i = from; i < this.lines.length; ++i) if (match(this.lines[i])) { done(); return resolve(this.lines[i]); }
      };
      const timer = setTimeout(() => { done(); reject(new Error("no line " + test + " within " + seconds + " s")); }, seconds * 1000);
      const done = () => { clearTimeout(timer); this.waiters = this.waiters.filter((w) => w !== check); };
      this.waiters.push(check);
      check();
    });
  }

  // A finger on the page (CSS pixels, y down): a tap, or a swipe of `dy` pixels over `ms`.
  async touch(type, x, y) {
    await this.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y, id: 1 }] });
  }
  async tap(x, y) {
    await this.touch("touchStart", x, y);
    await sleep(60);
    await this.touch("touchEnd", x, y);
  }
  async swipe(x, y, dx, dy, ms = 120, steps = 6) {
    await this.touch("touchStart", x, y);
    for (let i = 1; i <= steps; ++i) {
      await sleep(ms / steps);
      await this.touch("touchMove", x + (dx * i) / steps, y + (dy * i) / steps);
    }
    await this.touch("touchEnd", x + dx, y + dy);
  }
  // The device's tilt as orientation angles in degrees, for every page of the browser.
  async orient(alpha, beta, gamma) {
    await this.send("DeviceOrientation.setDeviceOrientationOverride", { alpha, beta, gamma });
  }
}

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

module.exports = { serve, Browser, sleep };
