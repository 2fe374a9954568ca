// The player's whole way through the real launcher, driven by WebKitWebDriver against the demo
// services: sign in, choose the Fabric profile, play, watch the progress, the hidden window,
// the game-log window and the game's exit; play again without downloads; a protected file
// changed before the start refuses the launch; a crashing game brings its exit code back.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  realpathSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { startDemoServices } from "../support/demo_services.mjs";
import { runCheck } from "../support/report.mjs";
import { newLauncherSession, request, sleep, startDriver } from "../support/webdriver.mjs";

const { VELK_LAUNCHER: launcher, VELK_DEMO_SERVER: demoServer, VELK_DEMO_STATE: demoState } = process.env;
const work = process.env.VELK_TEST_WORK;
const artifacts = process.env.VELK_ARTIFACTS ?? work;
// A demo build talks to this origin (see VELK_DEMO in the top-level CMakeLists.txt).
const DEMO_PORT = 47443;
const GAME_SECONDS = 6;
const dataDir = join(work, "data", "ru.zorvek.launcher");
const profilesDir = join(dataDir, "profiles");



/** Starts the demo services and resolves once they print "ready". */
async function startPlayDemoServices() {
  const { child, printed } = await startDemoServices({
    server: demoServer,
    work,
    port: DEMO_PORT,
    args: ["--state", demoState, "--game-seconds", String(GAME_SECONDS)],
  });
  assert.match(printed, new RegExp(`origin https://127\\.0\\.0\\.1:${DEMO_PORT}`));
  return child;
}


// The steps, in order; each builds on the one before, so the first that fails stops the run
// and the report lists the steps that did not run.
const steps = [];
const results = { passed: 0, failed: 0, notRun: [] };
function step(name, body) {
  steps.push({ name, body });
}
async function runSteps() {
  for (const [index, { name, body }] of steps.entries()) {
    if ((await runCheck(results, name, body)).passed) continue;
    results.notRun = steps.slice(index + 1).map((later) => later.name);
    for (const skipped of results.notRun) console.log(`not run - ${skipped}`);
    return;
  }
}

/** Whether the main window ("VELK Launcher", not the game-log one) is mapped on the X screen. */
function mainWindowShown() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"]).toString();
  const ids = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "VELK Launcher":/gm)].map((m) => m[1]);
  assert.ok(ids.length > 0, "the main window is not on the X screen");
  return ids.some((id) => /Map State: IsViewable/.test(execFileSync("xwininfo", ["-id", id]).toString()));
}

/**
 * Every file of the profiles, caches and runtimes with its inode, size and change time. Left out:
 * the game's log files, which each start truncates, and the native libraries, which each start
 * unpacks afresh from the library jars already on disk.
 */
function installedFiles() {
  const files = {};
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== "logs" && entry.name !== "natives") walk(path);
      } else if (entry.isFile() && entry.name !== ".velk-update.lock") {
        const { ino, size, mtimeMs, ctimeMs } = statSync(path);
        files[path.slice(dataDir.length + 1)] = `${ino}:${size}:${mtimeMs}:${ctimeMs}`;
      }
    }
  };
  for (const top of ["profiles", "cache", "runtimes"]) if (existsSync(join(dataDir, top))) walk(join(dataDir, top));
  return files;
}

/** The refresh token the launcher keeps in the session's keyring; null when there is none. */
function storedRefreshToken() {
  try {
    return execFileSync("secret-tool", ["lookup", "service", "VELK Launcher", "account", "refresh-token"], {
      stdio: ["ignore", "pipe", "ignore"],
    }).toString();
  } catch (error) {
    if (error.status === 1) return null; // secret-tool's answer for "no such item"
    throw error;
  }
}

/** The launcher processes the driver started (its descendants running the launcher binary). */
function launcherProcesses(driverPid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // "pid (comm) state ppid ...": the command name may hold spaces and parentheses.
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // The process ended while the list was read.
    }
  }
  const fromDriver = (pid) => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (p === driverPid) return true;
    return false;
  };
  const binary = realpathSync(launcher);
  return [...parents.keys()].filter((pid) => {
    try {
      return fromDriver(pid) && readlinkSync(`/proc/${pid}/exe`) === binary;
    } catch {
      return false;
    }
  });
}

/** The width and height in a PNG's header. */
function pngSize(png) {
  assert.equal(png.subarray(1, 4).toString("latin1"), "PNG", "the screenshot is not a PNG");
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const { driver, base } = await startDriver(spawn);
let demo;
let session;
try {
  // Each session starts the launcher afresh; ending it closes the launcher.
  const openLauncher = async () => {
    ({ path: session } = await newLauncherSession(base, launcher));
  };
  step("the demo services start and the launcher opens", async () => {
    demo = await startPlayDemoServices();
    await openLauncher();
  });
  const script = (source, args = []) => request(base, "POST", `${session}/execute/sync`, { script: source, args });
  const waitFor = async (source, what, seconds = 60) => {
    for (let i = 0; i < seconds * 5; i++) {
      const value = await script(source);
      if (value) return value;
      await sleep(200);
    }
    throw new Error(`timed out after ${seconds} s waiting for ${what}`);
  };
  const find = async (using, value) => {
    const found = await request(base, "POST", `${session}/element`, { using, value });
    const id = found?.[ELEMENT];
    if (!id) throw new Error(`no element for ${value}: ${JSON.stringify(found)}`);
    return id;
  };
  const click = async (using, value) => request(base, "POST", `${session}/element/${await find(using, value)}/click`, {});
  const type = async (css, text) =>
    request(base, "POST", `${session}/element/${await find("css selector", css)}/value`, { text });
  const screenshot = async (name) => {
    const png = await request(base, "GET", `${session}/screenshot`);
    writeFileSync(join(artifacts, name), Buffer.from(png, "base64"));
  };
  const messageLine = () => script("return document.querySelector('.launch-error')?.textContent ?? ''");
  const statusLine = () => script("return document.querySelector('.status-area .status-line span')?.textContent ?? ''");
  // Every event the page hears from now on, kept in the page for the test to read.
  const recordEvents = () =>
    script(`window.__playFlowEvents = [];
      if (!window.__playFlowRecorder) window.__playFlowRecorder = window.__VELK_IPC__.subscribe(
        (event, payload) => window.__playFlowEvents.push({ event, payload }));
      return true;`);
  const events = () => script("return window.__playFlowEvents");
  const selectProfile = async (name) => {
    await click("xpath", `//button[contains(@class,'server-design-card')][.//strong[text()='${name}']]`);
    await waitFor(`return document.querySelector('.selected-server-label')?.textContent.startsWith(${JSON.stringify(name)})`, name);
    await waitFor("return /онлайн/.test(document.querySelector('.server-online strong')?.textContent)", "the server status");
  };
  const waitForExit = () =>
    waitFor("return document.querySelector('.launch-actions .play')?.textContent === 'ИГРАТЬ'", "the game's exit", 120);

  step("the player signs in with the demo account", async () => {
    await waitFor("return !!document.querySelector('input[name=identity]')", "the sign-in form", 120);
    // The form asks for the login first, then for the password.
    await type("input[name=identity]", "steve");
    await click("css selector", "button[type=submit]");
    await waitFor("return !!document.querySelector('input[name=password]')", "the password field");
    await type("input[name=password]", "demo-password");
    await click("css selector", "button[type=submit]");
    await waitFor("return !!document.querySelector('.launcher .server-design-card')", "the launcher screen", 60);
    assert.match(await script("return document.querySelector('.profile-account-button').textContent"), /steve/i);
  });

  // What the X server shows of the element `css` in the main window: its pixels as RGB triples.
  const shownPixels = async (css) => {
    const box = await script(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
      return [r.x, r.y, r.width, r.height].map(Math.round)`);
    const rect = await request(base, "GET", `${session}/window/rect`);
    execFileSync("xwd", ["-root", "-silent", "-out", join(work, "screen.xwd")]);
    const crop = `${box[2]}x${box[3]}+${rect.x + box[0]}+${rect.y + box[1]}`;
    execFileSync("convert", [`xwd:${join(work, "screen.xwd")}`, "-crop", crop, "+repage", join(artifacts, "play-flow-head.png")]);
    const raw = execFileSync("convert", [`xwd:${join(work, "screen.xwd")}`, "-crop", crop, "+repage", "rgb:-"]);
    return Array.from({ length: raw.length / 3 }, (_, i) => [raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]]);
  };

  step("the header's head shows the skin's face, not the back of the head", async () => {
    // The demo player has no skin of his own: the built-in one, whose face is skin (201, 154, 122)
    // with white eyes and violet irises (75, 42, 107) under a strip of hair (59, 42, 34); the back
    // of the head is hair over a strip of skin and has no eyes.
    await waitFor("return [...document.images].every((i) => i.complete) && document.fonts.status === 'loaded'", "the header");
    await sleep(500);
    const near = ([r, g, b], [R, G, B]) => Math.abs(r - R) + Math.abs(g - G) + Math.abs(b - B) < 30;
    const pixels = await shownPixels(".profile-account-button .avatar");
    const count = (colour) => pixels.filter((p) => near(p, colour)).length;
    const seen = { skin: count([201, 154, 122]), hair: count([59, 42, 34]), iris: count([75, 42, 107]) };
    assert.ok(seen.skin > 2 * seen.hair && seen.iris > 0, `the head shows ${JSON.stringify(seen)} (play-flow-head.png)`);
  });

  // WebDriver key presses, as the player's keyboard sends them.
  const key = (value, modifier) => {
    const keys = modifier ? [{ type: "keyDown", value: modifier }] : [];
    keys.push({ type: "keyDown", value }, { type: "keyUp", value });
    if (modifier) keys.push({ type: "keyUp", value: modifier });
    return request(base, "POST", `${session}/actions`, { actions: [{ type: "key", id: "keyboard", actions: keys }] });
  };
  const [TAB, ENTER, ESCAPE, SHIFT] = ["\uE004", "\uE007", "\uE00C", "\uE008"];
  // Where Tab and Shift+Tab go in the open dialog `css`: from the dialog itself Shift+Tab takes its
  // last control; from the dialog itself again Tab takes its first, Shift+Tab from there its last,
  // and Tab from the last the first again (where it ends).
  const tabWraps = async (css) => {
    const place = `const d = document.querySelector(${JSON.stringify(css)});
      const controls = [...d.querySelectorAll('button:not([disabled]), input:not([disabled]), a[href]')];
      const a = document.activeElement;
      return a === d ? 'the dialog' : a === controls[0] ? 'first' : a === controls.at(-1) ? 'last' : a?.outerHTML.slice(0, 80) ?? 'none'`;
    const focusDialog = () => script(`document.querySelector(${JSON.stringify(css)}).focus(); return null`);
    const seen = [];
    await focusDialog();
    await key(TAB, SHIFT);
    seen.push(await script(place));
    await focusDialog();
    for (const modifier of [undefined, SHIFT, undefined]) {
      await key(TAB, modifier);
      seen.push(await script(place));
    }
    assert.deepEqual(seen, ["last", "first", "last", "first"], `Shift+Tab, then Tab, Shift+Tab, Tab in ${css}`);
  };

  // In the page: where the focused control is cut by a box that scrolls around it or by the
  // window, or covered by something drawn over it (a sticky close button), or null when it shows
  // whole. Points 2 px inside its corners and at its middle must hit the control itself (or the
  // label it lies in).
  const FOCUSED_SHOWN_WHOLE = `const element = document.activeElement;
    if (!element || element === document.body) return null;
    const name = element.getAttribute('aria-label') || element.textContent.trim().slice(0, 30) || element.tagName;
    const box = element.getBoundingClientRect();
    const faults = [];
    const inside = (area, what) => {
      if (box.top < area.top - 0.5 || box.bottom > area.bottom + 0.5 || box.left < area.left - 0.5 || box.right > area.right + 0.5)
        faults.push(what + ' shows ' + [area.top, area.bottom, area.left, area.right].map(Math.round) + ' of ' + [box.top, box.bottom, box.left, box.right].map(Math.round));
    };
    inside({ top: 0, left: 0, bottom: innerHeight, right: innerWidth }, 'the window');
    if (getComputedStyle(element).position !== 'fixed') {
      for (let box = element.parentElement; box; box = box.parentElement) {
        const style = getComputedStyle(box);
        const scrolls = /auto|scroll/.test(style.overflowY + style.overflowX);
        if (scrolls && (box.scrollHeight > box.clientHeight || box.scrollWidth > box.clientWidth)) {
          const outer = box.getBoundingClientRect();
          const top = outer.top + box.clientTop;
          const left = outer.left + box.clientLeft;
          inside({ top, left, bottom: top + box.clientHeight, right: left + box.clientWidth }, box.className);
        }
        if (style.position === 'fixed') break;
      }
    }
    // A rounded corner is probed inside its curve.
    const own = getComputedStyle(element);
    const inset = (radius) => 2 + 0.3 * (radius.endsWith('%') ? (parseFloat(radius) * Math.min(box.width, box.height)) / 100 : parseFloat(radius) || 0);
    const [tl, tr, bl, br] = [own.borderTopLeftRadius, own.borderTopRightRadius, own.borderBottomLeftRadius, own.borderBottomRightRadius].map(inset);
    const points = [[box.left + tl, box.top + tl], [box.right - tr, box.top + tr], [box.left + box.width / 2, box.top + box.height / 2],
      [box.left + bl, box.bottom - bl], [box.right - br, box.bottom - br]];
    for (const [x, y] of points) {
      const hit = document.elementFromPoint(x, y);
      if (hit && !element.contains(hit) && !hit.contains(element))
        faults.push('covered at ' + [x, y].map(Math.round) + ' by ' + (hit.className || hit.tagName));
    }
    return faults.length ? name + ': ' + faults.join('; ') : null;`;
  // Presses Tab (or Shift+Tab) up to `count` times while the focus stays inside `scope`; answers
  // how many controls it reached and where each was not shown whole (after the frame or two the
  // page may take to bring it into view).
  const keysShowEachWhole = async (scope, modifier, count) => {
    const faults = [];
    let reached = 0;
    for (let i = 0; i < count; i++) {
      await key(TAB, modifier);
      if (!(await script(`return !!document.querySelector(${JSON.stringify(scope)})?.contains(document.activeElement)`))) break;
      reached++;
      let fault = await script(FOCUSED_SHOWN_WHOLE);
      for (const deadline = Date.now() + 2_000; fault && Date.now() < deadline; ) {
        await sleep(50);
        fault = await script(FOCUSED_SHOWN_WHOLE);
      }
      if (fault) faults.push(fault);
    }
    return { reached, faults };
  };

  // A mouse press and release in the middle of the first few letters of `css`'s text, which leaves
  // a caret there; answers where the focus and the caret are then.
  const pressInText = async (css) => {
    const [x, y] = await script(`const text = document.querySelector(${JSON.stringify(css)}).firstChild;
      const range = document.createRange(); range.setStart(text, 1); range.setEnd(text, 4);
      const r = range.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`);
    const press = [
      { type: "pointerMove", duration: 0, x, y, origin: "viewport" },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ];
    await request(base, "POST", `${session}/actions`, { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: press }] });
    await request(base, "DELETE", `${session}/actions`);
    return script(`const s = getSelection(); const a = document.activeElement;
      return { focused: a?.className ?? 'none', caretInside: !!s.anchorNode && a.contains(s.anchorNode) && s.anchorNode !== a }`);
  };
  const focusedClass = () => script("return document.activeElement?.className || document.activeElement?.tagName || 'none'");

  step("the settings panel by keys alone holds the focus, and Escape leaves the server as it was", async () => {
    const focused = () =>
      script(`const a = document.activeElement; const d = document.querySelector('.modal [role=dialog]');
        return { inPanel: !!d && d.contains(a), settings: !!a?.closest('.secondary-action'), text: (a?.getAttribute('aria-label') ?? a?.textContent ?? '').trim() }`);
    const selectedBefore = await script("return document.querySelector('.selected-server-label').textContent");
    const storedBefore = await script("return localStorage.getItem('velk-launcher-settings-v2')");
    for (let i = 0; i < 80 && !(await focused()).settings; i++) await key(TAB);
    assert.equal((await focused()).settings, true, "Tab never reached the settings button");
    await key(ENTER);
    await waitFor("return !!document.querySelector('.modal [role=dialog]')", "the settings panel");
    assert.equal((await focused()).inPanel, true, "the panel did not take the focus");
    const outside = [];
    for (let i = 0; i < 30; i++) {
      await key(TAB, i >= 20 ? SHIFT : undefined);
      const place = await focused();
      if (!place.inPanel) outside.push(place.text);
    }
    assert.deepEqual(outside, [], "Tab left the panel");
    await tabWraps(".modal [role=dialog]");
    // A server card behind the panel cannot take the focus either.
    await script("document.querySelector('.server-design-card').focus(); return null");
    assert.equal((await focused()).inPanel, true, "a server card behind the panel took the focus");
    // Enter works inside the panel: on the add-ons tab it shows that tab.
    for (let i = 0; i < 20 && !/^Дополнения/.test((await focused()).text); i++) await key(TAB);
    await key(ENTER);
    await waitFor("return !!document.querySelector('.addons-intro')", "the add-ons tab");
    await key(ESCAPE);
    await waitFor("return !document.querySelector('.modal')", "the settings panel to close");
    assert.equal((await focused()).settings, true, "the focus did not go back to the settings button");
    assert.equal(await script("return document.querySelector('.selected-server-label').textContent"), selectedBefore);
    assert.equal(await script("return localStorage.getItem('velk-launcher-settings-v2')"), storedBefore);
    assert.equal(await script("return document.querySelectorAll('[inert]').length"), 0);
  });

  step("the payment overlay by keys alone: Tab wraps inside it, and it gives the focus back to the balance button", async () => {
    const onBalance = () => script("return document.activeElement === document.querySelector('.balance-button')");
    const activeText = () =>
      script("const a = document.activeElement; return a?.className || a?.tagName || 'none'");
    for (const closeBy of ["Escape", "Enter on its close button"]) {
      for (let i = 0; i < 80 && !(await onBalance()); i++) await key(TAB);
      assert.equal(await onBalance(), true, "Tab never reached the balance button");
      await key(ENTER);
      await waitFor("return document.querySelectorAll('.payment-panel .payment-gateways button').length > 0", "the payment overlay");
      await tabWraps(".payment-panel");
      if (closeBy === "Escape") {
        await key(ESCAPE);
      } else {
        // The tabbing above ends on the close button.
        assert.equal(await script("return document.activeElement?.className"), "payment-close");
        await key(ENTER);
      }
      await waitFor("return !document.querySelector('.payment-overlay')", "the payment overlay to close");
      assert.equal(await onBalance(), true, `after ${closeBy} the focus is on ${await activeText()}, not the balance button`);
    }
    assert.equal(await script("return document.querySelectorAll('[inert]').length"), 0);
    await click("css selector", ".account-back");
    await waitFor("return !!document.querySelector('.launch-actions .secondary-action')", "the servers screen");
  });

  step("the game-log window is switched on in the settings", async () => {
    await click("css selector", ".launch-actions .secondary-action");
    await click("xpath", "//label[contains(., 'Логи игры')]//input");
    await click("css selector", ".modal button.save");
    await waitFor("return !document.querySelector('.modal')", "the settings panel to close");
    const stored = await script("return JSON.parse(localStorage.getItem('velk-launcher-settings-v2'))");
    assert.equal(stored.showLogsOnLaunch, true);
  });

  step("the Fabric profile is chosen, with its server status and social links", async () => {
    await selectProfile("Zorvek Fabric");
    assert.equal(await statusLine(), "Готов к запуску");
    const socials = await script(`return [...document.querySelectorAll('.socials a')]
      .sort((a, b) => a.getBoundingClientRect().x - b.getBoundingClientRect().x).map((a) => a.title)`);
    assert.deepEqual(socials, ["Discord", "VK", "Telegram"], "the social links from the left");
    await screenshot("play-flow-launcher.png");
  });

  step("by keys alone, each control of the settings' add-on tab comes whole into view", async () => {
    await click("css selector", ".launch-actions .secondary-action");
    await waitFor("return !!document.querySelector('.modal [role=dialog]')", "the settings panel");
    await click("xpath", "//nav[contains(@class,'settings-tabs')]//button[starts-with(normalize-space(), 'Дополнения')]");
    await waitFor("return document.querySelectorAll('.addon-list .addon-card').length > 0", "the add-ons");
    await script("document.querySelector('.modal [role=dialog]').focus(); return null");
    const forward = await keysShowEachWhole(".modal [role=dialog]", undefined, 40);
    await screenshot("play-flow-addons-keys.png");
    const back = await keysShowEachWhole(".modal [role=dialog]", SHIFT, 40);
    assert.ok(forward.reached >= 5 && back.reached >= 5, `Tab reached ${forward.reached} controls, Shift+Tab ${back.reached}`);
    assert.deepEqual([...forward.faults, ...back.faults], [], "controls of the add-on tab not shown whole");
    await key(ESCAPE);
    await waitFor("return !document.querySelector('.modal')", "the settings panel to close");
  });

  let mainHandle;
  step("play installs the profile, Java and the game with moving progress, then hides the window", async () => {
    mainHandle = await request(base, "GET", `${session}/window`);
    await recordEvents();
    await click("css selector", ".launch-actions .play");
    await waitFor("return (window.__playFlowEvents ?? []).some((e) => e.event === 'launcher-progress' && e.payload.totalBytes > 0)", "download progress", 120);
    await screenshot("play-flow-progress.png");
    await waitFor("return document.querySelector('.launch-actions .play')?.textContent === 'ИГРА ЗАПУЩЕНА'", "the game start", 300);
    const progress = (await events()).filter((e) => e.event === "launcher-progress").map((e) => e.payload);
    const stages = new Set(progress.map((p) => p.stage));
    for (const stage of ["downloading", "ready", "java-downloading", "java-ready", "minecraft-resolving", "minecraft-downloading", "minecraft-ready"]) {
      assert.ok(stages.has(stage), `no ${stage} progress among ${[...stages]}`);
    }
    const synced = progress.filter((p) => p.stage === "downloading").map((p) => p.completedBytes);
    assert.ok(synced.at(-1) > synced[0], `the profile download did not move: ${synced}`);
    for (let i = 0; i < 50 && mainWindowShown(); i++) await sleep(100);
    assert.equal(mainWindowShown(), false, "the main window is still shown while the game runs");
  });

  step("the game-log window opens and shows the game's lines", async () => {
    let handles = [];
    for (let i = 0; i < 100 && handles.length < 2; i++) {
      handles = await request(base, "GET", `${session}/window/handles`);
      await sleep(100);
    }
    const logs = handles.find((h) => h !== mainHandle);
    assert.ok(logs, "no game-log window");
    await request(base, "POST", `${session}/window`, { handle: logs });
    await waitFor("return /Zorvek Fabric: клиент запущен, игрок steve/i.test(document.querySelector('.log-viewport')?.textContent)", "the game's first line");
    // The game's two streams are read apart: its error line may come after the first line.
    const rowsScript = `return [...document.querySelectorAll('.log-viewport > div:not(.log-empty)')].map((r) =>
      [r.className, r.querySelector('span').textContent, r.querySelector('code').textContent])`;
    const errorShown = `${rowsScript}.some(([stream, tag, line]) => stream === "stderr" && line.includes("это тестовая игра"))`;
    await waitFor(errorShown, "the game's error line");
    const rows = await script(rowsScript);
    assert.ok(rows.some(([stream, tag, line]) => stream === "stderr" && tag === "ERR" && line.includes("это тестовая игра")), JSON.stringify(rows));
    // The window opened as the game started: lines in the buffer and among the first events show once.
    await waitFor("return /Мир загружается/.test(document.querySelector('.log-viewport')?.textContent)", "the loading line");
    const shown = await script("return [...document.querySelectorAll('.log-viewport code')].map((c) => c.textContent)");
    assert.equal(new Set(shown).size, shown.length, `lines shown twice: ${JSON.stringify(shown)}`);
    await screenshot("play-flow-game-log.png");
    await waitFor("return /Игра окончена/.test(document.querySelector('.log-viewport')?.textContent)", "the game's last line", 60);
    // By keys alone: Tab from the clear button reaches the lines.
    await script("document.querySelector('.game-logs-clear').focus(); return null");
    await key(TAB);
    assert.equal(await script("return document.activeElement?.className ?? 'none'"), "log-viewport", "Tab did not reach the lines");
    // A press in a line's text leaves a caret in the lines; Shift+Tab still goes back from them.
    assert.deepEqual(await pressInText(".log-viewport code"), { focused: "log-viewport", caretInside: true });
    await key(TAB, SHIFT);
    assert.equal(await focusedClass(), "game-logs-clear", "Shift+Tab from a caret in the lines");
    await request(base, "POST", `${session}/window`, { handle: mainHandle });
  });

  step("the game exits and the window comes back", async () => {
    await waitForExit();
    for (let i = 0; i < 50 && !mainWindowShown(); i++) await sleep(100);
    assert.equal(mainWindowShown(), true, "the main window did not come back");
    const exited = (await events()).filter((e) => e.event === "minecraft-exited");
    assert.deepEqual(exited.map((e) => e.payload), [{ exitCode: 0 }]);
    // A normal end (code 0) leaves the message line empty.
    assert.equal(await messageLine(), "");
    assert.equal(await statusLine(), "Готов к запуску");
    await screenshot("play-flow-after-exit.png");
  });

  step("a second play downloads nothing", async () => {
    const before = installedFiles();
    assert.ok(Object.keys(before).some((path) => path.includes("minecraft")), "the game is not installed");
    await recordEvents();
    await click("css selector", ".launch-actions .play");
    await waitFor("return (window.__playFlowEvents ?? []).some((e) => e.event === 'minecraft-exited')", "the second game's exit", 300);
    await waitForExit();
    const progress = (await events()).filter((e) => e.event === "launcher-progress").map((e) => e.payload);
    const planned = progress.filter((p) => p.stage === "downloading");
    assert.ok(planned.length > 0, "no profile check was reported");
    assert.ok(planned.every((p) => p.totalFiles === 0 && p.totalBytes === 0), JSON.stringify(planned));
    // Not one file of the profile, the game, the caches or Java was written again.
    assert.deepEqual(installedFiles(), before);
  });

  step("a protected file changed before the start refuses the launch", async () => {
    await selectProfile("Zorvek Classic");
    await recordEvents();
    await click("css selector", ".launch-actions .play");
    // The profile's own check has finished once its files are committed ("ready"); a file put into
    // a protected folder after that is found by the check right before the game starts.
    await waitFor("return (window.__playFlowEvents ?? []).some((e) => e.event === 'launcher-progress' && e.payload.stage === 'ready')", "the profile check", 180);
    const planted = join(profilesDir, "zorvek-classic", "config", "velk-demo", "planted.txt");
    mkdirSync(join(planted, ".."), { recursive: true });
    writeFileSync(planted, "not from the server\n");
    const refusal =
      "Не удалось подготовить Minecraft: Обнаружено изменение защищённых файлов. Подозрительные файлы изолированы; повторите запуск после проверки профиля.";
    await waitFor(`return document.querySelector('.launch-error')?.textContent === ${JSON.stringify(refusal)}`, "the refusal", 300);
    assert.equal(await statusLine(), "Требуется внимание");
    const changed = (await events()).filter((e) => e.event === "protected-files-changed").map((e) => e.payload);
    assert.equal(changed.length, 1);
    assert.equal(changed[0].terminated, false);
    assert.ok(changed[0].paths.some((p) => p.endsWith("planted.txt")), JSON.stringify(changed));
    assert.equal(existsSync(planted), false, "the planted file was not moved to quarantine");
    assert.ok(readdirSync(join(profilesDir, "zorvek-classic", ".quarantine")).length > 0);
    assert.equal(mainWindowShown(), true);
    await screenshot("play-flow-refused.png");
  });

  step("a game that crashes brings the window back with its exit code", async () => {
    await recordEvents();
    await click("css selector", ".launch-actions .play");
    await waitFor("return (window.__playFlowEvents ?? []).some((e) => e.event === 'minecraft-exited')", "the crash", 300);
    await waitForExit();
    assert.equal(await messageLine(), "Minecraft завершился с кодом 1. Проверьте логи игры.");
    assert.equal(mainWindowShown(), true);
    await screenshot("play-flow-crash.png");
    // A press in the message's text leaves a caret in the line; Shift+Tab still goes back from it,
    // to the settings button and then the play button before it.
    assert.deepEqual(await pressInText(".launch-error span"), { focused: "launch-error", caretInside: true });
    const back = [];
    for (let i = 0; i < 2; i++) {
      await key(TAB, SHIFT);
      back.push(await focusedClass());
    }
    assert.deepEqual(back, ["secondary-action", "play"], "Shift+Tab from a caret in the message line");
  });

  step("a restart restores the session from the Secret Service", async () => {
    const before = storedRefreshToken();
    assert.ok(before && before.length >= 40, "no refresh token in the keyring after the sign-in");
    assert.ok(launcherProcesses(driver.pid).length > 0, "the launcher process is not found");
    // Closing the main window ends the launcher, and the game-log window with it, so the driver
    // may find that window gone when it comes to close it; the session ends all the same.
    await request(base, "DELETE", session).catch((error) => {
      if (!String(error).includes('"no such window"')) throw error;
    });
    session = undefined;
    // The next launcher must be a new process, so the old one has to be gone first.
    for (let i = 0; i < 300 && launcherProcesses(driver.pid).length > 0; i++) await sleep(100);
    assert.deepEqual(launcherProcesses(driver.pid), [], "the launcher did not end with its session");
    await openLauncher();
    // No sign-in: the launcher screen comes straight from the stored token.
    await waitFor("return !!document.querySelector('.launcher .server-design-card') || !!document.querySelector('input[name=identity]')", "the first screen", 120);
    assert.equal(await script("return !!document.querySelector('input[name=identity]')"), false, "the sign-in form is shown");
    assert.match(await script("return document.querySelector('.profile-account-button').textContent"), /steve/i);
    // Restoring rotates the token: the demo server gave a new one and the launcher stored it.
    const after = storedRefreshToken();
    assert.ok(after && after.length >= 40, "the keyring lost the refresh token");
    assert.ok(after !== before, "the stored refresh token was not rotated");
  });

  // Every screen, as the player sees it in the 1100 × 720 window: the page itself never scrolls
  // (the screens' own panels do), or a part of it would be cut off by the fixed window.
  const SETTLED = `return document.fonts.status === 'loaded' && [...document.images].every((i) => i.complete) &&
    (document.getAnimations?.() ?? []).every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity)`;
  const shootScreen = async (name) => {
    await waitFor(SETTLED, `the ${name} screen to settle`);
    const page = await script(`const s = document.scrollingElement;
      return { scrollWidth: s.scrollWidth, clientWidth: s.clientWidth, scrollHeight: s.scrollHeight,
        clientHeight: s.clientHeight, scrollY: window.scrollY }`);
    // The driver's screenshot waits for the next painted frame, and a still page paints none: a
    // one-pixel, all but transparent mark moving every frame keeps frames coming meanwhile.
    await script(`const mark = document.createElement('i');
      mark.id = 'play-flow-frame-mark';
      mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none';
      document.body.append(mark);
      let frame = 0;
      const move = () => {
        if (!mark.isConnected) return;
        mark.style.transform = 'translateX(' + (frame++ % 2) + 'px)';
        requestAnimationFrame(move);
      };
      requestAnimationFrame(move);
      return true;`);
    const png = Buffer.from(await request(base, "GET", `${session}/screenshot`), "base64");
    await script("document.getElementById('play-flow-frame-mark').remove(); return true");
    writeFileSync(join(artifacts, `play-flow-screen-${name}.png`), png);
    assert.deepEqual(pngSize(png), [1100, 720]);
    assert.ok(page.scrollHeight <= page.clientHeight, `the page is taller than the window: ${JSON.stringify(page)}`);
    assert.ok(page.scrollWidth <= page.clientWidth, `the page is wider than the window: ${JSON.stringify(page)}`);
    assert.equal(page.scrollY, 0);
  };
  const openAccountMenu = async () => {
    await click("css selector", "button[aria-label='Меню аккаунта']");
    await waitFor("return !!document.querySelector('.design-user-menu')", "the account menu");
  };

  step("the launcher screen fits the window", async () => {
    await waitFor("return /онлайн/.test(document.querySelector('.server-online strong')?.textContent)", "the server status");
    await shootScreen("launcher");
  });

  step("the settings panel fits the window", async () => {
    await click("css selector", ".launch-actions .secondary-action");
    await waitFor("return !!document.querySelector('.modal section[role=dialog]')", "the settings panel");
    await shootScreen("settings");
    await click("css selector", "button[aria-label='Закрыть настройки']");
    await waitFor("return !document.querySelector('.modal')", "the settings panel to close");
  });

  step("the account page fits the window", async () => {
    await openAccountMenu();
    await click("xpath", "//div[contains(@class,'design-user-menu')]/button[normalize-space()='Личный кабинет']");
    await waitFor("return document.querySelector('.account-page .account-fields')?.disabled === false", "the account details", 60);
    assert.match(await script("return document.querySelector('.account-page .character-name').textContent"), /steve/i);
    await shootScreen("account");
  });

  step("by keys alone, each control of the account page comes whole into view", async () => {
    // Where the focus is, and whether its box lies inside the page's visible box.
    const placeScript = `const a = document.activeElement; const page = document.querySelector('.account-page');
      if (!page.contains(a) || a === page) return { inside: false };
      // The heading row stands fixed above the page's box.
      if (a.closest('.account-page-heading')) return { inside: true, whole: true };
      const r = a.getBoundingClientRect(); const p = page.getBoundingClientRect();
      const top = p.top + page.clientTop; const bottom = top + page.clientHeight;
      return { inside: true, whole: r.top >= top - 0.5 && r.bottom <= bottom + 0.5,
        name: a.getAttribute('aria-label') || a.textContent.trim().slice(0, 30) || a.tagName,
        box: [Math.round(r.top), Math.round(r.bottom)], visible: [Math.round(top), Math.round(bottom)] }`;
    await script("document.querySelector('.account-back').focus(); return null");
    const cut = [];
    let reached = 0;
    for (let i = 0; i < 60; i++) {
      await key(TAB);
      let place = await script(placeScript);
      if (!place.inside) {
        if (reached > 0) break;
        continue;
      }
      reached++;
      // The page may bring the control into view in the frame after the focus moved.
      for (const deadline = Date.now() + 2_000; !place.whole && Date.now() < deadline; ) {
        await sleep(50);
        place = await script(placeScript);
      }
      if (!place.whole) cut.push(place);
    }
    assert.ok(reached >= 10, `Tab reached only ${reached} controls of the account page`);
    await screenshot("play-flow-account-keys.png");
    assert.deepEqual(cut, [], "controls left partly outside the page's visible box");
  });

  step("the payment overlay fits the window", async () => {
    await click("css selector", "button[aria-label='Пополнить баланс']");
    await waitFor("return document.querySelectorAll('.payment-overlay .payment-gateways button').length > 0", "the payment overlay");
    await shootScreen("payment");
    await click("css selector", ".payment-overlay .payment-close");
    await waitFor("return !document.querySelector('.payment-overlay')", "the payment overlay to close");
  });

  step("by keys alone, each control of the payment overlay comes whole into view, clear of its close button", async () => {
    await click("css selector", "button[aria-label='Пополнить баланс']");
    await waitFor("return document.querySelectorAll('.payment-overlay .payment-gateways button').length > 0", "the payment overlay");
    // As on a lower screen: the panel shorter than its content, so that it scrolls and the amount
    // field, reached from below, has to come up to the panel's top.
    await script("document.querySelector('.payment-panel').style.maxHeight = '300px'; return null");
    assert.equal(await script("const p = document.querySelector('.payment-panel'); return p.scrollHeight > p.clientHeight"), true);
    // Each control once down, then once back up: on the way up each field stops at the panel's
    // top, where the sticky close button stands.
    const controls = await script(`return document.querySelectorAll('.payment-panel button:not([disabled]), .payment-panel input:not([disabled]), .payment-panel a[href]').length`);
    await script("document.querySelector('.payment-panel').focus(); return null");
    const forward = await keysShowEachWhole(".payment-panel", undefined, controls);
    const back = await keysShowEachWhole(".payment-panel", SHIFT, controls);
    await shootScreen("payment-keys");
    assert.ok(controls >= 5 && forward.reached === controls && back.reached === controls, `of ${controls} controls Tab reached ${forward.reached}, Shift+Tab ${back.reached}`);
    assert.deepEqual([...forward.faults, ...back.faults], [], "controls of the payment overlay not shown whole");
    await script("document.querySelector('.payment-panel').style.maxHeight = ''; return null");
    await key(ESCAPE);
    await waitFor("return !document.querySelector('.payment-overlay')", "the payment overlay to close");
  });

  step("signing out forgets the token and shows the sign-in screen, which fits the window", async () => {
    await openAccountMenu();
    await click("xpath", "//div[contains(@class,'design-user-menu')]/button[contains(., 'Выйти')]");
    await waitFor("return !!document.querySelector('input[name=identity]')", "the sign-in form", 60);
    assert.equal(storedRefreshToken(), null, "the refresh token is still in the keyring");
    await shootScreen("sign-in");
  });

  // The text tooltips the web view shows: GTK's pop-up windows on the X screen.
  const tooltipsShown = () => {
    const tree = execFileSync("xwininfo", ["-root", "-children"]).toString();
    return [...tree.matchAll(/^\s*(0x[0-9a-f]+) /gm)].filter(([, id]) => {
      const info = execFileSync("xwininfo", ["-id", id]).toString();
      return /Map State: IsViewable/.test(info) && /Override Redirect State: yes/.test(info);
    }).length;
  };
  step("a tooltip of the launcher goes with it when the player signs out by keys, the pointer resting", async () => {
    // The form may keep what was typed before: each field is emptied first.
    const typeAfresh = async (css, text) => {
      await request(base, "POST", `${session}/element/${await find("css selector", css)}/clear`, {});
      await type(css, text);
    };
    await typeAfresh("input[name=identity]", "steve");
    await click("css selector", "button[type=submit]");
    await waitFor("return !!document.querySelector('input[name=password]')", "the password field");
    await typeAfresh("input[name=password]", "demo-password");
    await click("css selector", "button[type=submit]");
    // The launcher comes back as it was left: on the account page, under the same header.
    await waitFor("return !!document.querySelector('.launcher .profile-account-button strong')", "the launcher screen", 60);
    assert.equal(tooltipsShown(), 0, "a tooltip is shown before the pointer rests on a text");
    // The pointer comes to rest on the player's name, whose tooltip is the name.
    const [x, y] = await script(`const r = document.querySelector('.profile-account-button strong').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`);
    const moves = [
      { type: "pointerMove", duration: 0, x: x - 4, y, origin: "viewport" },
      { type: "pointerMove", duration: 100, x, y, origin: "viewport" },
    ];
    await request(base, "POST", `${session}/actions`, { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: moves }] });
    for (let i = 0; i < 100 && tooltipsShown() === 0; i++) await sleep(100);
    assert.equal(tooltipsShown(), 1, "no tooltip over the player's name");
    // By keys: the account menu, then its "Выйти".
    await script("document.querySelector('.profile-account-button').focus(); return null");
    await key(ENTER);
    await waitFor("return !!document.querySelector('.design-user-menu')", "the account menu");
    for (let i = 0; i < 5 && !/Выйти/.test(await script("return document.activeElement?.textContent ?? ''")); i++) await key(TAB);
    await key(ENTER);
    await waitFor("return !!document.querySelector('input[name=identity]')", "the sign-in form", 60);
    for (let i = 0; i < 100 && tooltipsShown() > 0; i++) await sleep(100);
    assert.equal(tooltipsShown(), 0, "the launcher's tooltip is still shown over the sign-in form");
  });

  await runSteps();
} catch (error) {
  if (results.failed === 0) {
    results.failed++;
    console.log(`not ok - session\n  ${error?.stack ?? error}`);
  }
} finally {
  if (session) await request(base, "DELETE", session).catch(() => undefined);
  driver.kill();
  demo?.kill();
}
console.log(`# passed ${results.passed}, failed ${results.failed}, not run ${results.notRun.length}`);
process.exit(results.failed === 0 && results.passed > 0 ? 0 : 1);
