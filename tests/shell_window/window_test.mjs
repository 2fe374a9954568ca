// Drives the real velk-launcher through WebKitWebDriver: the window, the embedded page, a
// command round trip, an event, the content security policy, a screenshot, the navigation lock
// against a foreign page that would really load, the bridge's origin gate and calls it cannot
// read; then restarts it in the same data folder for the page's storage and a data folder that
// cannot be prepared, and ends by killing the page's web process twice.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { constants } from "node:os";
import assert from "node:assert/strict";
import { startHttpsServer } from "../support/https_server.mjs";
import { runCheck } from "../support/report.mjs";
import { sameVersion } from "../support/version_numbers.mjs";
import { newLauncherSession, request, sleep, startDriver } from "../support/webdriver.mjs";

const launcher = process.env.VELK_LAUNCHER;
const work = process.env.VELK_TEST_WORK;
// The project version the launcher was built with, from the build's test settings.
const projectVersion = process.env.VELK_VERSION;
assert.match(projectVersion ?? "", /^\d+\.\d+\.\d+$/, "VELK_VERSION names the project version");
const appPage = "velk://localhost/index.html";

// The launcher's diagnostic log, and how many of its lines hold `text`.
const diagnosticLog = () => {
  try {
    return readFileSync(`${work}/data/ru.zorvek.launcher/logs/velk-launcher-diagnostic.log`, "utf8");
  } catch {
    return "";
  }
};
const logLines = (text) => diagnosticLog().split("\n").filter((line) => line.includes(text)).length;

// A page of another origin. Were it let in, its script would call a command with the
// message handler itself, in every form a foreign page might try.
const foreignCall = (id, code) =>
  `${id} ${JSON.stringify({ command: "record_diagnostic_event", args: { code, operation: "foreign", outcome: "sent" } })}`;
const foreignPage = `<!doctype html><title>foreign</title><p>a foreign page</p><script>
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velk;
  if (handler) { handler.postMessage(${JSON.stringify(foreignCall(1, "VL-FOREIGN-PAGE"))}); }
</script>`;
const foreign = await startHttpsServer(work, foreignPage);
const results = { passed: 0, failed: 0 };
const check = (name, body) => runCheck(results, name, body);

const { driver, base } = await startDriver(spawn);
let session;
let capabilities;
try {
  // Each session is one run of the launcher; the helpers below always talk to the current one.
  const startSession = async () => {
    ({ path: session, capabilities } = await newLauncherSession(base, launcher));
  };
  // The live processes (zombies count as gone), each with its pid, parent and command name.
  const liveProcesses = () =>
    readdirSync("/proc").flatMap((pid) => {
      if (!/^\d+$/.test(pid)) return [];
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const [state, parent] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        return state === "Z" ? [] : [{ pid, parent: Number(parent), name }];
      } catch {
        return []; // exited while listed
      }
    });
  // The driver's live children (the launcher).
  const driverChildren = () => liveProcesses().filter((p) => p.parent === driver.pid).map((p) => p.pid);
  // Ending the session closes the launcher; the next run must not start while this one still runs.
  const endSession = async () => {
    const running = driverChildren();
    const ending = session;
    session = undefined;
    await request(base, "DELETE", ending).catch((error) => {
      // The launcher quits with its main window, before the driver hears that the window closed.
      if (!error.message.includes('"no such window"')) throw error;
    });
    assert.ok(running.length > 0, "the driver had started the launcher");
    for (const deadline = Date.now() + 30_000; running.some((pid) => driverChildren().includes(pid)); ) {
      if (Date.now() > deadline) throw new Error("the launcher still runs after its session ended");
      await sleep(100);
    }
  };
  await startSession();
  const script = (source, args = []) => request(base, "POST", `${session}/execute/sync`, { script: source, args });
  const asyncScript = (source, args = []) =>
    request(base, "POST", `${session}/execute/async`, { script: source, args });
  const waitFor = async (source, what, timeoutMs = 20_000) => {
    for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; ) {
      if (await script(source)) return;
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what}`);
  };

  await check("the window opens with the embedded page", async () => {
    await waitFor("return document.readyState === 'complete' && !!document.querySelector('.titlebar')", "the page");
    assert.equal(await request(base, "GET", `${session}/url`), "velk://localhost/index.html");
    assert.equal(await request(base, "GET", `${session}/title`), "VELK Launcher");
    assert.deepEqual(await script("return [window.__VELK_IPC__.label, window.__VELK_IPC__.platform]"), [
      "main",
      { os: "linux", arch: "x86_64" },
    ]);
    const rect = await request(base, "GET", `${session}/window/rect`);
    assert.deepEqual([rect.width, rect.height], [1100, 720]);
    // The automation session names the application as the build does.
    assert.equal(capabilities.browserName, "VELK Launcher");
    assert.ok(sameVersion(capabilities.browserVersion, projectVersion), `${capabilities.browserVersion} is ${projectVersion}`);
  });

  await check("the stylesheet from the embedded assets applies", async () => {
    await waitFor("return document.querySelector('.titlebar') !== null", "the title bar");
    const styled = await script(
      "const s = getComputedStyle(document.querySelector('.titlebar')); return [s.height, s.backgroundColor]",
    );
    assert.deepEqual(styled, ["36px", "rgb(23, 23, 23)"]);
  });

  await check("the page starts the back end and, with no stored session, shows the sign-in screen", async () => {
    await waitFor("return document.querySelector('.design-auth') !== null", "the sign-in screen");
    assert.ok(existsSync(`${work}/data/ru.zorvek.launcher/profiles`), "bootstrap_launcher made the data folders");
  });

  await check("a command round trip and an unknown command", async () => {
    const answers = await asyncScript(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__VELK_IPC__;
      const settle = (p) => p.then((value) => ({ ok: value }), (error) => ({ error }));
      Promise.all([settle(bridge.post("recent_game_logs", {})), settle(bridge.post("no_such_command", {})),
                   settle(bridge.post("shell:app.version", {})), settle(bridge.post("shell:window.set_title", {title: "x"}))])
        .then(done);`);
    assert.deepEqual(answers, [
      { ok: [] },
      { error: "Command no_such_command not found" },
      { ok: projectVersion },
      { error: "the shell operation `window.set_title` is not allowed in the window `main`" },
    ]);
  });

  await check("an event from a back-end thread reaches the listening page", async () => {
    const received = await asyncScript(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__VELK_IPC__;
      const payload = { line: "\\"); alert(1); (\\"", stream: "stdout" };
      bridge.subscribe((event, value) => { if (event === "velk-test-event") done({ event, value }); });
      bridge.post("shell:event.listen", { event: "velk-test-event" })
        .then(() => bridge.post("shell:automation.emit", { event: "velk-test-event", payload }))
        .catch((error) => done({ error }));`);
    assert.deepEqual(received, {
      event: "velk-test-event",
      value: { line: '"); alert(1); ("', stream: "stdout" },
    });
  });

  await check("the content security policy refuses foreign and inline scripts", async () => {
    const outcome = await asyncScript(`
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const inline = document.createElement("script");
      inline.textContent = "window.__inlineRan = true;";
      document.head.appendChild(inline);
      const foreign = document.createElement("script");
      foreign.src = "https://127.0.0.1:9/foreign.js";
      // The violation reports are queued tasks: wait for both, within a few seconds.
      const started = Date.now();
      const settle = () => {
        if (violations.filter((d) => d.startsWith("script-src")).length >= 2 || Date.now() - started > 5000)
          done({ violations, inlineRan: window.__inlineRan === true });
        else setTimeout(settle, 50);
      };
      foreign.onerror = settle;
      foreign.onload = () => done({ loaded: true });
      document.head.appendChild(foreign);`);
    assert.equal(outcome.loaded, undefined);
    assert.equal(outcome.inlineRan, false);
    assert.ok(outcome.violations.filter((d) => d.startsWith("script-src")).length >= 2, JSON.stringify(outcome));
  });

  await check("a screenshot of the window is not blank", async () => {
    // The X server's own picture of the screen, cut to the window: what a person would see.
    const rect = await request(base, "GET", `${session}/window/rect`);
    execFileSync("xwd", ["-root", "-silent", "-out", `${work}/screen.xwd`]);
    const crop = `${rect.width}x${rect.height}+${rect.x}+${rect.y}`;
    execFileSync("convert", [`xwd:${work}/screen.xwd`, "-crop", crop, "+repage", `${work}/window.png`]);
    const [width, height, colours] = execFileSync("identify", ["-format", "%w %h %k", `${work}/window.png`])
      .toString()
      .split(" ")
      .map(Number);
    assert.deepEqual([width, height], [1100, 720]);
    assert.ok(colours > 16, `only ${colours} colours in the window`);
    if (process.env.VELK_SCREENSHOT) execFileSync("cp", [`${work}/window.png`, process.env.VELK_SCREENSHOT]);
  });

  // The X server's top-level windows whose title (_NET_WM_NAME) is `title`.
  const windowsTitled = (title) => {
    const env = { ...process.env, LC_ALL: "C.UTF-8" };
    const tree = execFileSync("xwininfo", ["-root", "-children"], { env }).toString();
    const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]);
    return ids.filter((id) => {
      const name = execFileSync("xprop", ["-id", id, "-notype", "_NET_WM_NAME"], { env }).toString();
      return name.trim() === `_NET_WM_NAME = ${JSON.stringify(title)}`;
    });
  };

  await check("two overlapping open_game_log_window calls give one game-logs window", async () => {
    const answers = await asyncScript(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__VELK_IPC__;
      const settle = (p) => p.then((value) => ({ ok: value }), (error) => ({ error }));
      Promise.all([settle(bridge.post("open_game_log_window", {})), settle(bridge.post("open_game_log_window", {}))])
        .then(done);`);
    assert.deepEqual(answers, [{ ok: null }, { ok: null }]);
    let titled = [];
    for (let i = 0; i < 50 && titled.length === 0; i++) {
      titled = windowsTitled("VELK Launcher — логи игры");
      if (titled.length === 0) await sleep(100);
    }
    assert.equal(titled.length, 1, "one window titled for the game logs");
    assert.equal((await request(base, "GET", `${session}/window/handles`)).length, 2);
  });

  await check("open_game_log_window makes one window with the same storage", async () => {
    await script("localStorage.setItem('velk-window-test', 'shared'); return null;");
    const open = () =>
      asyncScript(`const done = arguments[arguments.length - 1];
        window.__VELK_IPC__.post("open_game_log_window", {}).then((v) => done({ ok: v }), (e) => done({ error: e }));`);
    assert.deepEqual(await open(), { ok: null });
    assert.deepEqual(await open(), { ok: null });
    let handles = [];
    for (let i = 0; i < 50 && handles.length < 2; i++) {
      handles = await request(base, "GET", `${session}/window/handles`);
      await sleep(100);
    }
    assert.equal(handles.length, 2);
    const main = await request(base, "GET", `${session}/window`);
    const logs = handles.find((h) => h !== main);
    await request(base, "POST", `${session}/window`, { handle: logs });
    await waitFor("return document.readyState === 'complete' && !!document.querySelector('.game-logs')", "game-logs");
    assert.equal(await request(base, "GET", `${session}/title`), "VELK Launcher");
    assert.equal(await script("return window.__VELK_IPC__.label"), "game-logs");
    assert.equal(await script("return localStorage.getItem('velk-window-test')"), "shared");
    await request(base, "POST", `${session}/window`, { handle: main });
  });

  await check("a game log line holding markup and quotes reaches the game-logs page as text", async () => {
    const main = await request(base, "GET", `${session}/window`);
    const handles = await request(base, "GET", `${session}/window/handles`);
    await request(base, "POST", `${session}/window`, { handle: handles.find((h) => h !== main) });
    try {
      const line = `<img src=x onerror="window.__pwned=1"> "' \\"); window.__pwned=2; ("`;
      const received = await asyncScript(
        `const [line, done] = arguments;
        const bridge = window.__VELK_IPC__;
        bridge.subscribe((event, value) => {
          if (event === "minecraft-log") setTimeout(() => done({ value, type: typeof value.line }), 300);
        });
        bridge.post("shell:event.listen", { event: "minecraft-log" })
          .then(() => bridge.post("shell:automation.emit", { event: "minecraft-log", payload: { stream: "stdout", line } }))
          .catch((error) => done({ error }));`,
        [line],
      );
      assert.deepEqual(received, { value: { stream: "stdout", line }, type: "string" });
      const effects = await script(`return {
        pwned: typeof window.__pwned,
        images: document.querySelectorAll("img[src='x'], [onerror]").length,
      }`);
      assert.deepEqual(effects, { pwned: "undefined", images: 0 });
    } finally {
      await request(base, "POST", `${session}/window`, { handle: main });
    }
  });

  const roundTrip = () =>
    asyncScript(`const done = arguments[arguments.length - 1];
      window.__VELK_IPC__.post("recent_game_logs", {}).then((v) => done({ ok: v }), (e) => done({ error: e }));`);

  await check("the web view trusts the test's HTTPS server, so a page of it would really load", async () => {
    const trusted = await asyncScript(
      `const [pem, done] = arguments;
      window.__VELK_IPC__.post("shell:automation.trust_certificate", { host: "127.0.0.1", pem })
        .then((v) => done({ ok: v }), (e) => done({ error: e }));`,
      [foreign.certificate],
    );
    assert.deepEqual(trusted, { ok: null });
    const fetched = await asyncScript(
      `const [url, done] = arguments;
      fetch(url).then((r) => r.text()).then((text) => done({ ok: text }), (e) => done({ error: String(e) }));`,
      [`${foreign.origin}/ping`],
    );
    assert.deepEqual(fetched, { ok: "pong" });
  });

  // Every way out that was tried by hand. `refusedByShell`: the shell's navigation lock decides
  // it (and logs the refusal, which the check waits for); the others WebKit itself refuses.
  const routes = [
    { name: "an https link", path: "/https", run: `location.href = origin + "/https";` },
    { name: "a data: URL", run: `location.href = "data:text/html,<p>data</p>";` },
    { name: "a file: URL", refusedByShell: false, run: `location.href = "file:///etc/hostname";` },
    { name: "about:blank", run: `location.href = "about:blank";` },
    { name: "velk://evil", run: `location.href = "velk://evil/index.html";` },
    { name: "velk://localhost.evil", run: `location.href = "velk://localhost.evil/index.html";` },
    { name: "velk://localhost:8080", run: `location.href = "velk://localhost:8080/index.html";` },
    {
      name: "a form POST",
      path: "/form",
      run: `const form = document.createElement("form");
        form.method = "post"; form.action = origin + "/form"; document.body.appendChild(form); form.submit();`,
    },
    {
      name: "a meta refresh",
      path: "/meta",
      run: `const meta = document.createElement("meta");
        meta.httpEquiv = "refresh"; meta.content = "0;url=" + origin + "/meta"; document.head.appendChild(meta);`,
    },
    { name: "WebDriver navigate", path: "/webdriver", webdriver: true },
    {
      name: "window.open",
      path: "/open",
      refusedByShell: false,
      run: `window.__velkOpened = window.open(origin + "/open"); if (window.__velkOpened !== null) throw new Error("opened");`,
    },
  ];
  // After a route that got out, the next one starts from the application's page again.
  const backToTheApplication = async () => {
    if ((await request(base, "GET", `${session}/url`).catch(() => "")) === appPage) return;
    await request(base, "POST", `${session}/url`, { url: appPage }).catch(() => undefined);
    await waitFor("return document.readyState === 'complete' && !!window.__VELK_IPC__", "the application's page");
  };
  for (const route of routes) {
    await check(`${route.name} leaves the window on the application's page with its bridge`, async () => {
      await backToTheApplication();
      const refusal = "refused a navigation away from the application's page";
      const refusedBefore = logLines(refusal);
      const windowsBefore = (await request(base, "GET", `${session}/window/handles`)).length;
      if (route.webdriver) {
        // The navigation never ends: a short page-load time-out answers it.
        await request(base, "POST", `${session}/timeouts`, { pageLoad: 5000 });
        await request(base, "POST", `${session}/url`, { url: foreign.origin + route.path }).catch((error) => {
          if (!error.message.includes('"timeout"')) throw error;
        });
      } else {
        await script(`const origin = arguments[0]; ${route.run} return null;`, [foreign.origin]);
      }
      if (route.refusedByShell === false) {
        await sleep(500); // WebKit refuses these at once and says nothing the test can wait for
      } else {
        const left = async () =>
          (await request(base, "GET", `${session}/url`).catch(() => "")) !== appPage ||
          (route.path !== undefined && foreign.paths.includes(route.path));
        for (const deadline = Date.now() + 10_000; logLines(refusal) === refusedBefore && !(await left()); ) {
          if (Date.now() > deadline) throw new Error("the navigation was neither refused nor made");
          await sleep(50);
        }
      }
      assert.equal(await request(base, "GET", `${session}/url`), appPage);
      if (route.path !== undefined) assert.ok(!foreign.paths.includes(route.path), `${route.path} was asked for`);
      assert.deepEqual(await roundTrip(), { ok: [] });
      assert.equal((await request(base, "GET", `${session}/window/handles`)).length, windowsBefore);
    });
  }

  await check("a message from another origin never reaches the commands", async () => {
    // A frame whose origin is opaque ("null"): the message handler is there, the bridge is not.
    await script(`const frame = document.createElement("iframe");
      frame.id = "velk-gate-frame"; frame.setAttribute("sandbox", "allow-scripts"); frame.src = "/index.html";
      document.body.appendChild(frame); return null;`);
    const refusal = "refused a bridge call from outside the application's page";
    const refusedBefore = logLines(refusal);
    const frame = await script("return document.getElementById('velk-gate-frame')");
    await request(base, "POST", `${session}/frame`, { id: frame });
    try {
      await waitFor("return document.readyState === 'complete'", "the frame");
      assert.deepEqual(
        await script(`return [window.origin, typeof window.__VELK_IPC__, typeof window.webkit.messageHandlers.velk]`),
        ["null", "undefined", "object"],
      );
      // Without a key, with a guessed one, and in the form of a bare JSON call.
      const messages = [
        foreignCall(1, "VL-GATE-NOKEY"),
        `00000000-0000-4000-8000-000000000000 ${foreignCall(2, "VL-GATE-GUESSED")}`,
        JSON.stringify({ command: "record_diagnostic_event", id: 3,
                         args: { code: "VL-GATE-JSON", operation: "foreign", outcome: "sent" } }),
      ];
      await script("for (const m of arguments[0]) window.webkit.messageHandlers.velk.postMessage(m); return null;", [
        messages,
      ]);
    } finally {
      await request(base, "POST", `${session}/frame/parent`, {});
    }
    // Each message is refused, or a dispatched one writes its line.
    for (const deadline = Date.now() + 10_000; logLines(refusal) < refusedBefore + 3 && logLines("[VL-GATE-") === 0; ) {
      if (Date.now() > deadline) break;
      await sleep(50);
    }
    assert.equal(logLines("[VL-GATE-"), 0, "a message of the frame reached record_diagnostic_event");
    assert.equal(logLines(refusal), refusedBefore + 3, "each message of the frame is refused");
    // The same command from the application's page does reach the log.
    const own = await asyncScript(`const done = arguments[arguments.length - 1];
      window.__VELK_IPC__.post("record_diagnostic_event", { code: "VL-GATE-OWN", operation: "own", outcome: "sent" })
        .then((v) => done({ ok: v }), (e) => done({ error: e }));`);
    assert.deepEqual(own, { ok: null });
    assert.equal(logLines("[VL-GATE-OWN]"), 1);
    assert.equal(logLines("[VL-FOREIGN-PAGE]"), 0);
    await script("document.getElementById('velk-gate-frame').remove(); return null;");
  });

  await check("a call the shell cannot read is answered with a rejection", async () => {
    const answers = await asyncScript(`const done = arguments[arguments.length - 1];
      const bridge = window.__VELK_IPC__;
      const settle = (p) => p.then((value) => ({ ok: value }), (error) => ({ error }));
      // Lone surrogates, which JSON.stringify writes as "\\ud800" and the shell's JSON reader refuses.
      Promise.all([settle(bridge.post("store_refresh_token", { token: "\\ud800" })),
                   settle(bridge.post("open_external_url", { url: "https://example.org/\\udfff" })),
                   settle(bridge.post("recent_game_logs", [1]))]).then(done);`);
    assert.deepEqual(answers, [
      { error: "the call could not be read: its text is not valid JSON" },
      { error: "the call could not be read: its text is not valid JSON" },
      { error: "the call to `recent_game_logs` could not be read: its arguments are not an object" },
    ]);
  });

  // The page's settings record (ui/src/lib/settings.ts) as the page writes it: every member, none at its default.
  const settingsKey = "velk-launcher-settings-v2";
  const storedSettings = JSON.stringify({
    memoryMb: 6144,
    showLogsOnLaunch: true,
    windowWidth: 1280,
    windowHeight: 800,
    fullscreen: true,
    additionalJvmArguments: "-XX:+UseZGC -Dvelk.test=\"quoted\"",
    autoConnect: false,
  });

  await check("local storage survives a restart", async () => {
    await script("localStorage.setItem(arguments[0], arguments[1]); return null;", [settingsKey, storedSettings]);
    await endSession();
    await startSession();
    await waitFor("return document.querySelector('.design-auth') !== null", "the sign-in screen", 30_000);
    assert.equal(await script("return localStorage.getItem(arguments[0])", [settingsKey]), storedSettings);
  });

  await check("a `profiles` path that is a file shows the bootstrap failure screen", async () => {
    if (session) await endSession();
    const profiles = `${work}/data/ru.zorvek.launcher/profiles`;
    rmSync(profiles, { recursive: true, force: true });
    writeFileSync(profiles, "not a folder");
    await startSession();
    await waitFor(
      "return document.querySelector('.loading-screen p')?.textContent.length > 0",
      "the failure screen",
      30_000,
    );
    const shown = await script(`const screen = document.querySelector('.loading-screen');
      return { title: screen.querySelector('h1').textContent, text: screen.querySelector('p').textContent,
               bar: !!screen.querySelector('.loading-bar'), signIn: !!document.querySelector('.design-auth') }`);
    // The back end's own text for this data folder, asked for once more.
    const answer = await asyncScript(`const done = arguments[arguments.length - 1];
      window.__VELK_IPC__.post("bootstrap_launcher", {}).then((v) => done({ ok: v }), (e) => done({ error: e }));`);
    const notADirectory = new RegExp(`^Ошибка файловой системы: .+ \\(os error ${constants.errno.ENOTDIR}\\)$`);
    assert.match(String(answer.error), notADirectory);
    assert.ok(shown.text.includes(answer.error), JSON.stringify({ shown, answer }));
    assert.deepEqual(shown, { title: shown.text, text: shown.text, bar: false, signIn: false });
    assert.equal(readFileSync(profiles, "utf8"), "not a folder", "the file is left as it was");
  });

  await check("a page whose web process died is loaded again; dying again at once ends the launcher", async () => {
    const reloading = "; reloading the page";
    const loaded = "the page was loaded again in the window `main`";
    const closing = "again just after a reload; closing the window";
    const [launcherPid] = driverChildren();
    assert.ok(launcherPid, "the launcher runs");
    // The web processes below the launcher (the main window's page is the only page now).
    const webProcesses = () => {
      const all = liveProcesses();
      const below = new Set([launcherPid]);
      for (let grew = true; grew; ) {
        grew = false;
        for (const p of all)
          if (below.has(String(p.parent)) && !below.has(p.pid)) {
            below.add(p.pid);
            grew = true;
          }
      }
      return all.filter((p) => below.has(p.pid) && p.name.startsWith("WebKitWebProces")).map((p) => p.pid);
    };
    const killWebProcesses = () => {
      const pids = webProcesses();
      assert.ok(pids.length > 0, "the page has a web process");
      for (const pid of pids) process.kill(Number(pid), "SIGKILL");
      return pids;
    };
    // The colour the X server shows at the middle of the window: what a person would see.
    const rect = await request(base, "GET", `${session}/window/rect`);
    const middleColour = () => {
      execFileSync("xwd", ["-root", "-silent", "-out", `${work}/screen.xwd`]);
      const at = `1x1+${rect.x + rect.width / 2}+${rect.y + rect.height / 2}`;
      const pixel = ["-crop", at, "+repage", "-format", "%[pixel:p{0,0}]", "info:"];
      return execFileSync("convert", [`xwd:${work}/screen.xwd`, ...pixel]).toString().trim();
    };
    // A mark over the whole page that only this document carries; a new document has none.
    await asyncScript(`const done = arguments[arguments.length - 1];
      const mark = document.createElement("div");
      mark.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:rgb(255,0,255)";
      document.body.appendChild(mark);
      requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
    const marked = middleColour();
    assert.match(marked, /^s?rgba?\(255,0,255/);

    // WebDriver ends its session with the page's web process: from here the log, the processes
    // and the screen tell what happened.
    const killed = killWebProcesses();
    session = undefined;
    for (const deadline = Date.now() + 30_000; !(logLines(loaded) === 1 && middleColour() !== marked); ) {
      if (Date.now() > deadline) throw new Error("the page was not loaded again after its web process died");
      await sleep(100);
    }
    assert.equal(logLines(reloading), 1);
    assert.equal(logLines(closing), 0);
    assert.ok(driverChildren().includes(launcherPid), "the launcher runs on");
    const again = webProcesses();
    assert.ok(again.length > 0 && !again.some((pid) => killed.includes(pid)), "a new web process shows the page");

    killWebProcesses();
    for (const deadline = Date.now() + 30_000; driverChildren().includes(launcherPid); ) {
      if (Date.now() > deadline) throw new Error("the launcher still runs after its page died twice");
      await sleep(100);
    }
    assert.equal(logLines(reloading), 1);
    assert.equal(logLines(closing), 1);
  });

} catch (error) {
  results.failed++;
  console.log(`not ok - session\n  ${error?.stack ?? error}`);
} finally {
  if (session) await request(base, "DELETE", session).catch(() => undefined);
  driver.kill();
  await foreign.close();
}
console.log(`${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed === 0 && results.passed > 0 ? 0 : 1);
