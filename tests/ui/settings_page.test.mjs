// The settings page in headless Chromium, filled by the program's own page
// filler (page_fixture), with a stub window.ipc that records every message.
// Environment: PLAYWRIGHT_CORE (package folder), PAGE_FIXTURE (binary),
// ARTIFACT_DIR (screenshots), CHROMIUM (browser binary).
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const require = createRequire(import.meta.url);
const { chromium } = require(process.env.PLAYWRIGHT_CORE);

const SETTINGS = {
  auto_send: false, context_aware: true, denoise: false, key: "right_option",
  learn_vocabulary: true, min_utterance_ms: 150, model: "parakeet-v3", polish: false,
  polish_model: "", prebuffer_ms: 300, remove_fillers: true, save_history: true,
  sounds: true, voice_commands: true,
};
const MODELS = [
  { detail: "Best accuracy. 25 languages.", downloaded: true, id: "parakeet-v3", label: "Corvel", size_mb: 478 },
  { detail: "Tuned for English.", downloaded: false, id: "parakeet-v2", label: "Corvel Lite", size_mb: 478 },
  { detail: "Lowest latency. English.", downloaded: false, id: "moonshine-base", label: "Tellin", size_mb: 70 },
];
const HOSTILE = `<img src=x onerror="window.__pwned=1"> it's "quoted" \\ back\\slash </script><!--`;

let browser;  // a persistent context in a fresh profile folder
let work;

before(async () => {
  work = mkdtempSync(join(tmpdir(), "sorvantel-page-"));
  mkdirSync(process.env.ARTIFACT_DIR, { recursive: true });
  browser = await chromium.launchPersistentContext(join(work, "profile"), {
    executablePath: process.env.CHROMIUM,
    headless: true,
    viewport: { width: 430, height: 620 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--no-first-run"],
  });
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

let pageCount = 0;
// Opens the page filled with the given state; resolves once the page's load
// messages have been recorded.
async function openPage({ settings = {}, openAtLogin = false, keyLabel = "Right Option", models = MODELS } = {}) {
  const state = { models, open_at_login: openAtLogin, settings: { ...SETTINGS, ...settings } };
  const name = `page-${pageCount++}`;
  const statePath = join(work, `${name}.json`);
  const htmlPath = join(work, `${name}.html`);
  writeFileSync(statePath, JSON.stringify(state));
  execFileSync(process.env.PAGE_FIXTURE, [keyLabel, statePath, htmlPath]);
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("request", (request) => {
    if (!request.url().startsWith("file:")) errors.push(`request to ${request.url()}`);
  });
  await page.addInitScript(() => {
    window.__messages = [];
    window.ipc = { postMessage: (text) => window.__messages.push(JSON.parse(text)) };
  });
  await page.goto(`file://${htmlPath}`);
  page.errors = errors;
  return page;
}

// Messages recorded since the last call.
async function takeMessages(page) {
  return page.evaluate(() => window.__messages.splice(0));
}

async function showSettings(page) {
  await page.click("#gear");
  await page.waitForSelector("#settings-view:not(.hidden)");
}

const text = (page, selector) => page.locator(selector).textContent();
// Shown by the page's own rule, whichever view is in front.
const shown = (page, selector) => page.$eval(selector, (node) => !node.classList.contains("hidden"));

describe("loading", () => {
  test("a load with AI cleanup off asks for the dictionary, then the history", async () => {
    const page = await openPage();
    assert.deepEqual(await takeMessages(page), [{ cmd: "get_dictionary" }, { cmd: "get_history" }]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("a load with AI cleanup on asks for the models first", async () => {
    const page = await openPage({ settings: { polish: true } });
    assert.deepEqual(await takeMessages(page),
      [{ cmd: "get_models" }, { cmd: "get_dictionary" }, { cmd: "get_history" }]);
    assert.equal(await shown(page, "#polish-model-row"), true);
    await page.close();
  });

  test("the page starts from its state", async () => {
    const page = await openPage({
      settings: { sounds: false, auto_send: true, key: "f15", prebuffer_ms: 450, min_utterance_ms: 200, model: "moonshine-base" },
      openAtLogin: true, keyLabel: "F15",
    });
    assert.equal(await text(page, "#hold-key"), "F15");
    assert.equal(await text(page, "#status-text"), "Loading model ...");
    const switches = await page.$$eval(".switch", (all) =>
      Object.fromEntries(all.map((s) => [s.dataset.key, s.getAttribute("aria-checked")])));
    assert.deepEqual(switches, {
      learn_vocabulary: "true", context_aware: "true", sounds: "false", denoise: "false",
      remove_fillers: "true", voice_commands: "true", auto_send: "true", polish: "false",
      save_history: "true", open_at_login: "true",
    });
    assert.equal(await page.inputValue("#hold-key-select"), "f15");
    assert.equal(await page.inputValue("#prebuffer-ms"), "450");
    assert.equal(await page.inputValue("#min-utterance-ms"), "200");
    const rows = await page.$$eval(".model-row", (all) => all.map((row) => ({
      selected: row.classList.contains("selected"),
      title: row.querySelector(".row-title").textContent,
      size: row.querySelector(".model-size").textContent,
    })));
    assert.deepEqual(rows, [
      { selected: false, title: "Corvel", size: "478 MB" },
      { selected: false, title: "Corvel Lite", size: "478 MB download" },
      { selected: true, title: "Tellin", size: "70 MB download" },
    ]);
    assert.equal(await shown(page, "#polish-model-row"), false);
    await page.close();
  });

  test("hostile settings strings and key label load as plain text", async () => {
    const page = await openPage({ settings: { polish_model: HOSTILE, key: HOSTILE }, keyLabel: HOSTILE });
    assert.deepEqual(page.errors, []);
    assert.equal(await text(page, "#hold-key"), HOSTILE);
    assert.equal(await page.evaluate(() => STATE.settings.polish_model), HOSTILE);
    assert.equal(await page.evaluate(() => document.querySelectorAll("img").length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.close();
  });
});

describe("controls", () => {
  test("each switch sends its key and new value", async () => {
    const page = await openPage();
    await showSettings(page);
    await takeMessages(page);
    const keys = await page.$$eval(".switch", (all) => all.map((s) => s.dataset.key));
    for (const key of keys) {
      if (key === "polish") continue;
      const before = await page.getAttribute(`.switch[data-key="${key}"]`, "aria-checked");
      await page.click(`.switch[data-key="${key}"]`);
      assert.deepEqual(await takeMessages(page), [{ cmd: "set", key, value: before !== "true" }], key);
    }
    await page.close();
  });

  test("switching AI cleanup on shows the model list and asks for the models", async () => {
    const page = await openPage();
    await showSettings(page);
    await takeMessages(page);
    await page.click('.switch[data-key="polish"]');
    assert.deepEqual(await takeMessages(page), [{ cmd: "set", key: "polish", value: true }, { cmd: "get_models" }]);
    assert.equal(await page.isVisible("#polish-model-row"), true);
    await page.click('.switch[data-key="polish"]');
    assert.deepEqual(await takeMessages(page), [{ cmd: "set", key: "polish", value: false }]);
    assert.equal(await page.isVisible("#polish-model-row"), false);
    await page.close();
  });

  test("hold key and number fields", async () => {
    const page = await openPage();
    await showSettings(page);
    await takeMessages(page);
    await page.selectOption("#hold-key-select", "f18");
    await page.fill("#prebuffer-ms", "250");
    await page.locator("#prebuffer-ms").blur();
    await page.fill("#min-utterance-ms", "");
    await page.locator("#min-utterance-ms").blur();
    assert.deepEqual(await takeMessages(page), [
      { cmd: "set", key: "key", value: "f18" },
      { cmd: "set", key: "prebuffer_ms", value: 250 },
      { cmd: "set", key: "min_utterance_ms", value: 0 },
    ]);
    const options = await page.$$eval("#hold-key-select option", (all) => all.map((o) => `${o.value}=${o.textContent}`));
    assert.deepEqual(options, ["right_option=Right Option", "left_option=Left Option", "right_command=Right Command",
      "left_command=Left Command", "right_control=Right Control", "left_control=Left Control",
      "f13=F13", "f14=F14", "f15=F15", "f16=F16", "f17=F17", "f18=F18"]);
    await page.close();
  });

  test("a hold key stored by its short name shows the entry of its key", async () => {
    const page = await openPage({ settings: { key: "right_alt" } });
    assert.equal(await page.inputValue("#hold-key-select"), "right_option");
    await page.close();
  });

  test("a model row switches once and marks the model downloaded", async () => {
    const page = await openPage();
    await showSettings(page);
    await takeMessages(page);
    await page.click('.model-row[data-id="parakeet-v3"]');
    assert.deepEqual(await takeMessages(page), []);
    await page.click('.model-row[data-id="moonshine-base"]');
    assert.deepEqual(await takeMessages(page), [{ cmd: "model", id: "moonshine-base" }]);
    assert.equal(await page.getAttribute('.model-row.selected', "data-id"), "moonshine-base");
    assert.equal(await text(page, '.model-row[data-id="moonshine-base"] .model-size'), "70 MB");
    await page.close();
  });

  test("dictionary add trims, needs both fields, and remove names the spoken form", async () => {
    const page = await openPage();
    await showSettings(page);
    await takeMessages(page);
    await page.fill("#dict-from", "  ");
    await page.fill("#dict-to", "Kubernetes");
    await page.click("#dict-add");
    assert.deepEqual(await takeMessages(page), []);
    await page.fill("#dict-from", "  cube netties ");
    await page.click("#dict-add");
    assert.deepEqual(await takeMessages(page), [{ cmd: "dict_add", from: "cube netties", to: "Kubernetes" }]);
    assert.equal(await page.inputValue("#dict-from"), "");
    assert.equal(await page.inputValue("#dict-to"), "");
    await page.evaluate(`window.setDictionary && setDictionary([["cube netties","Kubernetes"]])`);
    await page.click(".dict-entry button");
    assert.deepEqual(await takeMessages(page), [{ cmd: "dict_remove", from: "cube netties" }]);
    await page.close();
  });

  test("permission rows, the bug form and clearing the history", async () => {
    const page = await openPage();
    await showSettings(page);
    await takeMessages(page);
    for (const pane of ["microphone", "accessibility", "input_monitoring"]) await page.click(`[data-pane="${pane}"]`);
    await page.click("#bug-row");
    assert.equal(await page.isVisible("#bug-form"), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), "bug-text");
    await page.fill("#bug-text", "  it broke\n");
    await page.click("#bug-send");
    assert.equal(await page.isVisible("#bug-form"), false);
    await page.click("#bug-row");
    assert.equal(await page.inputValue("#bug-text"), "");
    await page.fill("#bug-text", "never mind");
    await page.click("#bug-cancel");
    assert.equal(await page.isVisible("#bug-form"), false);
    await page.evaluate(`window.setHistory && setHistory({"recent":[],"stats":{"avg_latency_ms":1,"dictations":1,"words":1,"words_per_minute":1}})`);
    await page.click("#history-clear");
    assert.deepEqual(await takeMessages(page), [
      { cmd: "privacy", pane: "microphone" }, { cmd: "privacy", pane: "accessibility" },
      { cmd: "privacy", pane: "input_monitoring" }, { cmd: "privacy" },
      { cmd: "bug_report", text: "  it broke\n" }, { cmd: "privacy" }, { cmd: "clear_history" },
    ]);
    await page.close();
  });
});

// A dictionary entry, a history entry with its statistics and the bug form
// open: every kind of control the settings view has.
async function fillLists(page) {
  await page.evaluate(`window.setDictionary && setDictionary([["cube netties","Kubernetes"]])`);
  const ts = Date.UTC(2026, 0, 2, 13, 5) / 1000;
  await page.evaluate(`window.setHistory && setHistory({"recent":[{"app":"","audio_secs":2.5,"latency_ms":412,"text":"newest","ts":${ts}}],"stats":{"avg_latency_ms":412,"dictations":1,"words":1,"words_per_minute":24}})`);
}

const CONTROLS = "button, input, select, textarea, [tabindex], [role]";

describe("layout and keyboard", () => {
  test("the gear covers no control of the settings view at any scroll position", async () => {
    const page = await openPage({ settings: { polish: true } });
    await showSettings(page);
    await fillLists(page);
    await page.click("#bug-row");
    const covered = await page.evaluate((selector) => {
      const view = document.getElementById("settings-view");
      const scroller = [view, ...view.querySelectorAll("*")].find((node) =>
        getComputedStyle(node).overflowY === "auto" && node.scrollHeight > node.clientHeight);
      const gear = document.getElementById("gear").getBoundingClientRect();
      const controls = [...view.querySelectorAll(selector)].filter((node) => node.getClientRects().length > 0);
      const found = [];
      let positions = 0;
      for (let top = 0; ; top += 4) {
        scroller.scrollTop = top;
        positions++;
        const port = scroller.getBoundingClientRect();
        for (const node of controls) {
          const r = node.getBoundingClientRect();
          const width = Math.min(r.right, port.right, gear.right) - Math.max(r.left, port.left, gear.left);
          const height = Math.min(r.bottom, port.bottom, gear.bottom) - Math.max(r.top, port.top, gear.top);
          if (width > 0 && height > 0) found.push(`${node.dataset.key || node.id || node.textContent.trim()} at ${scroller.scrollTop}`);
        }
        if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight) break;
      }
      return { found: [...new Set(found)].slice(0, 5), positions, controls: controls.length };
    }, CONTROLS);
    assert.deepEqual(covered.found, []);
    assert.ok(covered.positions > 100 && covered.controls > 30, JSON.stringify(covered));
    await page.close();
  });

  test("a long notice is readable whole", async () => {
    const page = await openPage();
    const notice = "Model switch failed: Corvel Lite cannot be downloaded: failed to write " +
      "/home/someone/.local/share/sorvantel/models/parakeet-tdt-0.6b-v2-int8/encoder-model.int8.onnx: No space left on device (os error 28)";
    await page.evaluate(`setStatus && setStatus('${notice}')`);
    const shownWhole = await page.$eval("#status-text", (node) => {
      const r = node.getBoundingClientRect();
      return {
        clipped: node.scrollWidth > node.clientWidth || node.scrollHeight > node.clientHeight,
        inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
        text: node.innerText,
      };
    });
    assert.deepEqual(shownWhole, { clipped: false, inside: true, text: notice });
    await page.screenshot({ path: join(process.env.ARTIFACT_DIR, "page-long-notice.png") });
    await page.close();
  });

  test("Tab reaches every control in order, each named by its visible title", async () => {
    const page = await openPage({ settings: { polish: true } });
    await showSettings(page);
    await fillLists(page);
    await page.click("#bug-row");
    await page.focus("#gear");
    const order = [];
    for (let i = 0; i < 80; i++) {
      await page.keyboard.press("Tab");
      const name = await page.evaluate(() => {
        const node = document.activeElement;
        if (!node || node === document.body) return null;
        return node.id || node.dataset.key || node.dataset.id || node.dataset.pane || node.textContent.trim();
      });
      if (name === null || name === "gear") break;
      order.push(name);
    }
    assert.deepEqual(order, [
      "learn_vocabulary", "context_aware", "sounds", "denoise", "remove_fillers", "voice_commands", "auto_send",
      "polish", "polish-model", "dict-from", "dict-to", "dict-add", "Remove", "save_history", "history-clear",
      "newest13:05", "parakeet-v3", "parakeet-v2", "moonshine-base", "open_at_login", "hold-key-select",
      "prebuffer-ms", "min-utterance-ms", "microphone", "accessibility", "input_monitoring", "bug-row", "bug-text",
      "bug-cancel", "bug-send",
    ]);
    const named = [
      ...["Learn my vocabulary", "Match the current app", "Sound cues", "Noise suppression", "Remove filler words",
        "Voice commands", "Auto-send in chat apps", "AI cleanup", "Save history", "Open at login"].map((n) => ["switch", n]),
      ["radio", "Corvel"], ["radio", "Corvel Lite"], ["radio", "Tellin"],
      ...["Settings", "Add", "Remove", "Clear", "Microphone", "Accessibility", "Input Monitoring", "Report a bug",
        "Cancel", "Send", "newest"].map((n) => ["button", n]),
      ["combobox", "Cleanup model"], ["combobox", "Hold key"], ["spinbutton", "Pre-buffer"],
      ["spinbutton", "Minimum utterance"],
    ];
    for (const [role, name] of named) {
      assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `${role} "${name}"`);
    }
    await page.close();
  });

  test("Enter and Space use rows and switches; Enter in the written field adds the pair", async () => {
    const page = await openPage();
    await showSettings(page);
    await fillLists(page);
    await page.evaluate(() => {
      window.__copied = [];
      Object.defineProperty(navigator, "clipboard", { value: { writeText: async (text) => { window.__copied.push(text); } } });
    });
    await takeMessages(page);
    await page.focus('.model-row[data-id="moonshine-base"]');
    await page.keyboard.press("Enter");
    // The redrawn rows keep the focus where it was.
    assert.equal(await page.evaluate(() => document.activeElement.dataset.id), "moonshine-base");
    assert.equal(await page.getAttribute('.model-row[data-id="moonshine-base"]', "aria-checked"), "true");
    await page.focus('.model-row[data-id="parakeet-v2"]');
    await page.keyboard.press(" ");
    await page.focus('[data-pane="microphone"]');
    await page.keyboard.press("Enter");
    await page.focus('[data-pane="accessibility"]');
    await page.keyboard.press(" ");
    await page.focus('.switch[data-key="sounds"]');
    await page.keyboard.press(" ");
    await page.focus(".history-entry");
    await page.keyboard.press("Enter");
    assert.deepEqual(await page.evaluate(() => window.__copied), ["newest"]);
    await page.focus("#bug-row");
    await page.keyboard.press("Enter");
    assert.equal(await page.isVisible("#bug-form"), true);
    assert.equal(await page.getAttribute("#bug-row", "aria-expanded"), "true");
    assert.equal(await page.evaluate(() => document.activeElement.id), "bug-text");
    await page.fill("#dict-from", " cube netties ");
    await page.fill("#dict-to", "Kubernetes");
    await page.press("#dict-to", "Enter");
    assert.deepEqual(await takeMessages(page), [
      { cmd: "model", id: "moonshine-base" }, { cmd: "model", id: "parakeet-v2" },
      { cmd: "privacy", pane: "microphone" }, { cmd: "privacy", pane: "accessibility" },
      { cmd: "set", key: "sounds", value: false }, { cmd: "privacy" },
      { cmd: "dict_add", from: "cube netties", to: "Kubernetes" },
    ]);
    assert.equal(await page.inputValue("#dict-from"), "");
    assert.equal(await page.inputValue("#dict-to"), "");
    await page.close();
  });
});

describe("script calls from the program", () => {
  test("states set the dot and the text; a notice stays through the idle state", async () => {
    const page = await openPage();
    const status = async () => [await page.getAttribute("#status-dot", "class"), await text(page, "#status-text")];
    await page.evaluate("setState('idle')");
    assert.deepEqual(await status(), ["idle", "Ready"]);
    await page.evaluate("setState('recording')");
    assert.deepEqual(await status(), ["recording", "Listening"]);
    await page.evaluate("setState('loading')");
    assert.deepEqual(await status(), ["", "Loading model ..."]);
    await page.evaluate("setStatus && setStatus('Model switch failed: model not found: C:\\\\m\\'s')");
    await page.evaluate("setState('idle')");
    assert.deepEqual(await status(), ["idle", "Model switch failed: model not found: C:\\m's"]);
    await page.evaluate("setState('recording')");
    assert.deepEqual(await status(), ["recording", "Listening"]);
    await page.evaluate("setStatus && setStatus('line one\\nline two')");
    assert.equal(await text(page, "#status-text"), "line one\nline two");
    await page.close();
  });

  test("hostile texts from the program are shown as plain text", async () => {
    const page = await openPage();
    const json = JSON.stringify(HOSTILE);
    await page.evaluate(`setStatus && setStatus('${HOSTILE.replaceAll("\\", "\\\\").replaceAll("'", "\\'")}')`);
    await page.evaluate(`window.setDictionary && setDictionary([[${json},${json}]])`);
    await page.evaluate(`window.setHistory && setHistory({"recent":[{"app":"","audio_secs":1.0,"latency_ms":5,"text":${json},"ts":0}],"stats":{"avg_latency_ms":5,"dictations":1,"words":9,"words_per_minute":60}})`);
    await page.evaluate(`window.setModels && setModels([${json}])`);
    assert.equal(await text(page, "#status-text"), HOSTILE);
    assert.equal(await text(page, ".dict-entry .spoken"), HOSTILE);
    assert.equal(await text(page, ".dict-entry .written"), HOSTILE);
    assert.equal(await text(page, ".history-entry .text"), HOSTILE);
    assert.equal(await text(page, "#polish-model option"), HOSTILE);
    assert.equal(await page.evaluate(() => document.querySelectorAll("img").length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("stored settings: the model in use and the stored numbers are shown, typing is kept", async () => {
    const page = await openPage();
    await showSettings(page);
    await page.click('.model-row[data-id="parakeet-v2"]');
    await page.fill("#prebuffer-ms", "5000");
    await page.locator("#prebuffer-ms").blur();
    await page.fill("#min-utterance-ms", "40");  // typed, not yet sent
    // The switch failed and the number was clamped.
    const stored = { ...SETTINGS, prebuffer_ms: 1000, min_utterance_ms: 50 };
    await page.evaluate(`window.setSettings && setSettings(${JSON.stringify({ models: MODELS, settings: stored })})`);
    assert.equal(await page.getAttribute(".model-row.selected", "data-id"), "parakeet-v3");
    assert.equal(await page.getAttribute('.model-row[data-id="parakeet-v2"]', "aria-checked"), "false");
    assert.equal(await text(page, '.model-row[data-id="parakeet-v2"] .model-size'), "478 MB download");
    assert.equal(await page.inputValue("#prebuffer-ms"), "1000");
    assert.equal(await page.inputValue("#min-utterance-ms"), "40");
    await takeMessages(page);
    // Choosing the model again tries it again (leaving the field sends what was typed).
    await page.click('.model-row[data-id="parakeet-v2"]');
    assert.deepEqual(await takeMessages(page),
      [{ cmd: "set", key: "min_utterance_ms", value: 40 }, { cmd: "model", id: "parakeet-v2" }]);
    await page.close();
  });

  test("dictionary rows in the given order", async () => {
    const page = await openPage();
    await page.evaluate(`window.setDictionary && setDictionary([["a","A"],["b","B"]])`);
    const rows = await page.$$eval(".dict-entry", (all) => all.map((r) => r.textContent));
    assert.deepEqual(rows, ["a→ARemove", "b→BRemove"]);
    await page.evaluate("window.setDictionary && setDictionary([])");
    assert.equal(await page.locator(".dict-entry").count(), 0);
    await page.close();
  });

  test("history rows and statistics", async () => {
    const page = await openPage();
    const ts = Date.UTC(2026, 0, 2, 13, 5) / 1000;
    await page.evaluate(`window.setHistory && setHistory({"recent":[{"app":"","audio_secs":2.5,"latency_ms":412,"text":"newest","ts":${ts}},{"app":"","audio_secs":1.0,"latency_ms":300,"text":"older","ts":${ts - 3600}}],"stats":{"avg_latency_ms":356,"dictations":2,"words":10,"words_per_minute":120}})`);
    assert.equal(await shown(page, "#history-stats"), true);
    assert.equal(await text(page, "#history-stats-text"), "2 dictations · 10 words · 120 wpm · 356 ms avg");
    const rows = await page.$$eval(".history-entry", (all) => all.map((r) => [r.title, r.querySelector(".text").textContent, r.querySelector(".time").textContent]));
    assert.deepEqual(rows, [["Click to copy", "newest", "13:05"], ["Click to copy", "older", "12:05"]]);
    await page.evaluate(`window.setHistory && setHistory({"recent":[],"stats":{"avg_latency_ms":0,"dictations":0,"words":0,"words_per_minute":0}})`);
    assert.equal(await shown(page, "#history-stats"), false);
    assert.equal(await page.locator(".history-entry").count(), 0);
    await page.close();
  });

  test("cleanup models: none, a stored one kept, or the first one stored", async () => {
    const page = await openPage({ settings: { polish: true, polish_model: "qwen" } });
    await showSettings(page);
    await takeMessages(page);
    const options = () => page.$$eval("#polish-model option", (all) => all.map((o) => [o.value, o.textContent]));
    await page.evaluate("window.setModels && setModels([])");
    assert.deepEqual(await options(), [["", "Ollama not running"]]);
    await page.evaluate(`window.setModels && setModels(["llama","qwen"])`);
    assert.equal(await page.inputValue("#polish-model"), "qwen");
    assert.deepEqual(await takeMessages(page), []);
    await page.evaluate(`window.setModels && setModels(["gemma","llama"])`);
    assert.equal(await page.inputValue("#polish-model"), "gemma");
    assert.deepEqual(await takeMessages(page), [{ cmd: "set", key: "polish_model", value: "gemma" }]);
    await page.selectOption("#polish-model", "llama");
    assert.deepEqual(await takeMessages(page), [{ cmd: "set", key: "polish_model", value: "llama" }]);
    await page.close();
  });
});

test("screenshots of the main and the settings view", async () => {
  const page = await openPage({ settings: { polish: true } });
  await page.evaluate(`setState('idle')`);
  await page.evaluate(`setStatus && setStatus('Ready. Hold Right Option to dictate.')`);
  await page.evaluate(`window.setDictionary && setDictionary([["cube netties","Kubernetes"],["sorvan tell","Sorvantel"]])`);
  await page.evaluate(`window.setHistory && setHistory({"recent":[{"app":"","audio_secs":2.5,"latency_ms":412,"text":"Let's meet at three and go over the quarterly numbers together.","ts":1766000000}],"stats":{"avg_latency_ms":412,"dictations":12,"words":340,"words_per_minute":131}})`);
  await page.evaluate(`window.setModels && setModels(["llama3.2:1b"])`);
  await page.waitForTimeout(2200);  // the logo's fly-in and fade
  await page.screenshot({ path: join(process.env.ARTIFACT_DIR, "page-main.png") });
  await showSettings(page);
  await page.screenshot({ path: join(process.env.ARTIFACT_DIR, "page-settings.png") });
  const height = await page.evaluate(() => {
    const scroller = document.getElementById("settings-scroll");
    return scroller.offsetTop + scroller.scrollHeight;
  });
  await page.setViewportSize({ width: 430, height });
  await page.screenshot({ path: join(process.env.ARTIFACT_DIR, "page-settings-full.png") });
  await page.close();
});
