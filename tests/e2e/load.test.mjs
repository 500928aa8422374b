// The real program under load: a page that fires ten thousand invokes at once on each transport,
// and a hostile page that floods the shell with large keyless requests and malformed messages.
// Every call must be answered once with its refusal, nothing may be left behind, and the invoke
// key must never leave the page: not on standard error, not in any file of the profile.
//
// Figures (calls a second, the shell's memory, the latency of a normal invoke under the flood)
// are printed as diagnostics; they are reported, never asserted.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { lstatSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { HOST, PROGRAM, Recorder, guarded, lastLines, makeHome, removeHome, sleep, startProgram, startService, waitUntil } from './harness.mjs';

assert.ok(PROGRAM, 'DORNAVIK_PROGRAM names the program to test');

const START = `https://${HOST}/app.html`;
const FLOOD_PAGE = `https://${HOST}/page.html?n=flood`;
const MESSAGE_PAGE = `https://${HOST}/page.html?transport=message`;
const BURST = 10000;
const home = makeHome();
let service;
let recorder;
let program;
let page;
const figures = {};

// ---- steps that run inside the page ----

// Fires `count` invokes at once, cycling through `cases`, and reports how each was answered.
// A second answer to a call would find its callbacks gone and warn; the callbacks map of the
// bridge shows whether any call left one behind.
async function burst({ count, cases }) {
  const i = window.__VELQO_INTERNALS__;
  const warnings = [];
  const originalWarn = console.warn;
  console.warn = (...args) => {
    warnings.push(String(args[0]));
    originalWarn.apply(console, args);
  };
  const started = performance.now();
  const outcomes = await Promise.all(
    Array.from({ length: count }, (_, n) => {
      const c = cases[n % cases.length];
      return i.invoke(c.cmd, c.payload, c.options).then(
        (value) => ({ n, resolved: value }),
        (reason) => ({ n, rejected: reason }),
      );
    }),
  );
  const ms = performance.now() - started;
  // Answers on one transport leave the shell in call order: once this one is in, any second
  // answer to an earlier call would have come.
  for (let n = 0; n < 2; n++) {
    try {
      await i.invoke('version');
    } catch {}
  }
  console.warn = originalWarn;
  const wrong = outcomes.filter((o) => o.rejected !== cases[o.n % cases.length].rejected);
  return {
    ms,
    answered: outcomes.length,
    wrong: wrong.slice(0, 3),
    wrongCount: wrong.length,
    warnings: warnings.slice(0, 3),
    warningCount: warnings.length,
    callbacksAfter: i.callbacks.size,
  };
}

// One call that makes the document give up on the protocol transport, so that a burst after it
// goes by posted messages from its first call.
async function switchToMessages() {
  try {
    await window.__VELQO_INTERNALS__.invoke('version');
  } catch (error) {
    return error;
  }
  return 'resolved';
}

// The invoke key as the page's own code can get at it: the bridge hands it to fetch (protocol
// transport) or to the web view's message port (posted messages) on every call.
async function readInvokeKey() {
  const i = window.__VELQO_INTERNALS__;
  const seen = [];
  const originalFetch = window.fetch;
  window.fetch = (address, init) => {
    const headers = new Headers((init && init.headers) || {});
    if (headers.has('Velqo-Invoke-Key')) seen.push(headers.get('Velqo-Invoke-Key'));
    return originalFetch(address, init);
  };
  const port = window.chrome && window.chrome.webview;
  const originalPost = port && port.postMessage;
  if (port) {
    try {
      port.postMessage = (message) => {
        try {
          seen.push(JSON.parse(message).__VELQO_INVOKE_KEY__);
        } catch {}
        return originalPost.call(port, message);
      };
    } catch {}
  }
  try {
    await i.invoke('version');
  } catch {}
  window.fetch = originalFetch;
  if (port && port.postMessage !== originalPost) port.postMessage = originalPost;
  return seen.filter((k) => typeof k === 'string' && k.length > 0);
}

// Large keyless requests on the protocol and malformed posted messages, all at once; a normal
// invoke goes out in the middle of them, and another once they are all answered.
async function flood({ requests, bytes, messages }) {
  const i = window.__VELQO_INTERNALS__;
  const errors = [];
  const originalError = console.error;
  console.error = (...args) => errors.push(String(args[0]));
  const body = new Uint8Array(bytes).fill(0x61);
  const fetches = Array.from({ length: requests }, (_, n) =>
    fetch(`http://ipc.localhost/plugin%3Aopener%7Copen_url?n=${n}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream', 'Velqo-Callback': '1', 'Velqo-Error': '2' },
      body,
    }).then(
      async (response) => `${response.status} ${await response.text()}`,
      () => 'failed',
    ),
  );
  const malformed = ['not json', '{"cmd":', '[]', '{"cmd":"version","callback":-1,"error":2,"payload":{}}', '"\\ud800"'];
  for (let n = 0; n < messages; n++) window.ipc.postMessage(malformed[n % malformed.length] + ' '.repeat(n % 7));
  const timed = async () => {
    const started = performance.now();
    try {
      await i.invoke('version');
      return { resolved: true, ms: performance.now() - started, started };
    } catch (error) {
      return { rejected: error, ms: performance.now() - started, started };
    }
  };
  const during = await timed();
  const answers = await Promise.all(fetches);
  const drained = performance.now() - during.started;
  const afterwards = await timed();
  // Every malformed message is answered with one console.error; those still to come arrive
  // before the answer to one more posted call, which goes after them.
  console.error = originalError;
  const counts = {};
  for (const a of answers) counts[a] = (counts[a] || 0) + 1;
  return { during, afterwards, answers: counts, consoleErrors: errors.length, callbacks: i.callbacks.size, drained };
}

// ---- the suite's side ----

function loadOf(href, from) {
  return guarded(service.waitForReport((r) => r.kind === 'load' && r.top && r.href === href, from), `a load of ${href}`);
}

function run(fn, arg) {
  return guarded(service.run(page.doc, fn, arg), `step ${fn.name}`);
}

// A step that may take longer than one guarded wait on a busy machine: the page starts it and
// keeps its outcome, and the suite looks for that outcome until it is there, for at most one
// guard's time after the step started.
// The step's own answer leaves before the work starts, so that it is not one more request
// behind ten thousand.
function startInPage({ source, arg }) {
  window.__loadOutcome = undefined;
  setTimeout(() =>
    (0, eval)('(' + source + ')')(arg).then(
      (result) => (window.__loadOutcome = { result }),
      (error) => (window.__loadOutcome = { error: String((error && error.stack) || error) }),
    ),
  );
  return 'started';
}

async function runLong(fn, arg) {
  await run(startInPage, { source: fn.toString(), arg });
  const outcome = await waitUntil(
    () => run(() => window.__loadOutcome),
    `the step ${fn.name} to finish in the page`,
    1000,
  );
  if ('error' in outcome) throw new Error(`step ${fn.name} failed: ${outcome.error}`);
  return outcome.result;
}

async function goTo(href) {
  const from = service.reports.length;
  await service.run(page.doc, (to) => {
    location.href = to;
  }, href);
  page = await loadOf(href, from);
}

// Resident memory of the shell process itself (the browser is its child and not counted).
function shellMemoryKiB() {
  const status = readFileSync(`/proc/${program.child.pid}/status`, 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]);
}

// Processor time the shell process has used so far, all its threads, in seconds.
function shellCpuSeconds() {
  const stat = readFileSync(`/proc/${program.child.pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// A settled figure: the shell's own threads finish what they were handed first.
async function settledMemoryKiB() {
  await sleep(2000);
  return shellMemoryKiB();
}

// The refusals the burst cycles through: commands the permission set refuses, an unknown
// command, and the channel fetches whose answers show that no channel data is parked.
const CASES = [
  { cmd: 'plugin:opener|open_url', payload: { url: 'https://other.example/' }, rejected: 'Command plugin:opener|open_url not allowed by ACL' },
  { cmd: 'version', rejected: 'Command version not found' },
  { cmd: 'plugin:event|listen', payload: { event: 'velqo://resize', target: { kind: 'Any' }, handler: 1 }, rejected: 'Command plugin:event|listen not allowed by ACL' },
  { cmd: 'plugin:__VELQO_CHANNEL__|fetch', payload: null, options: { headers: { 'Velqo-Channel-Id': '7' } }, rejected: 'data not found' },
  { cmd: 'plugin:__VELQO_CHANNEL__|fetch', payload: null, rejected: 'missing channel id header' },
];

function assertBurst(outcome, count, what) {
  assert.equal(outcome.answered, count, what);
  assert.deepEqual({ wrong: outcome.wrong, wrongCount: outcome.wrongCount }, { wrong: [], wrongCount: 0 }, what);
  assert.deepEqual({ warnings: outcome.warnings, warningCount: outcome.warningCount }, { warnings: [], warningCount: 0 }, what);
  // Calls the page made before the burst are answered by now too.
  assert.equal(outcome.callbacksAfter, 0, `${what}: callbacks left in the page`);
}

// Every file under `folder` (links not followed), for the key search.
function* filesUnder(folder) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) yield* filesUnder(path);
    else if (entry.isFile()) yield path;
  }
}

function filesHolding(folder, text) {
  const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
  const found = [];
  for (const path of filesUnder(folder)) {
    let data;
    try {
      if (lstatSync(path).size > 512 * 1024 * 1024) continue;
      data = readFileSync(path);
    } catch {
      continue; // gone while we looked: the browser's helpers still tidy up for a moment
    }
    if (needles.some((n) => data.includes(n))) found.push(path);
  }
  return found;
}

let invokeKeys = [];

before(async () => {
  service = await startService({ steps: true, stateDir: process.env.DORNAVIK_E2E_STATE_DIR });
  recorder = new Recorder(join(home, 'recorder'));
  program = startProgram({ service, recorder, home });
  page = await loadOf(START, 0);
  // The start page makes calls of its own as it loads; the burst counts callbacks after them.
  await guarded(service.waitForReport((r) => r.kind === 'app-shown'), 'app.html to report');
});

after(async () => {
  await program?.end();
  await service?.close();
  // The page's own requests to the service that the browser turned away under a burst, each
  // asked again by the page's driver.
  const retried = (service?.reports ?? []).flatMap((r) => r.retried ?? []);
  figures['page requests to the service retried'] = retried.length ? `${retried.length}, first: ${retried[0]}` : '0';
  for (const [name, value] of Object.entries(figures)) console.log(`# ${name}: ${value}`);
  removeHome(home);
});

afterEach((t) => {
  if (t.passed === false) console.log(lastLines());
});

describe('ten thousand invokes at once', () => {
  it('reads the invoke key the way a page can', async () => {
    invokeKeys = await run(readInvokeKey);
    assert.ok(invokeKeys.length > 0, 'the page saw no invoke key');
  });

  it('answers each exactly once with its refusal over the protocol', async () => {
    // A first round so that what the shell allocates once for good is not counted as growth.
    assertBurst(await run(burst, { count: 100, cases: CASES }), 100, 'warm-up');
    const before = await settledMemoryKiB();
    const outcome = await runLong(burst, { count: BURST, cases: CASES });
    assertBurst(outcome, BURST, 'protocol');
    const peak = shellMemoryKiB();
    const settled = await settledMemoryKiB();
    figures['protocol burst'] = `${BURST} calls in ${outcome.ms.toFixed(0)} ms, ${((BURST * 1000) / outcome.ms).toFixed(0)} calls/s`;
    figures['protocol shell RSS'] = `before ${before} KiB, right after ${peak} KiB, settled ${settled} KiB`;
  });

  it('answers each exactly once with its refusal over posted messages', async () => {
    await goTo(MESSAGE_PAGE);
    assert.equal(await run(switchToMessages), 'Command version not found');
    invokeKeys.push(...(await run(readInvokeKey)));
    assertBurst(await run(burst, { count: 100, cases: CASES }), 100, 'warm-up');
    const before = await settledMemoryKiB();
    const outcome = await runLong(burst, { count: BURST, cases: CASES });
    assertBurst(outcome, BURST, 'messages');
    const peak = shellMemoryKiB();
    const settled = await settledMemoryKiB();
    figures['message burst'] = `${BURST} calls in ${outcome.ms.toFixed(0)} ms, ${((BURST * 1000) / outcome.ms).toFixed(0)} calls/s`;
    figures['message shell RSS'] = `before ${before} KiB, right after ${peak} KiB, settled ${settled} KiB`;
  });
});

describe('a hostile page', () => {
  it('leaves the shell answering a normal invoke', async () => {
    await goTo(FLOOD_PAGE);
    const before = await settledMemoryKiB();
    const cpuBefore = shellCpuSeconds();
    const outcome = await runLong(flood, { requests: 1000, bytes: 256 * 1024, messages: 1000 });
    const settled = await settledMemoryKiB();
    assert.deepEqual(outcome.during.rejected, 'Command version not found');
    assert.deepEqual(outcome.afterwards.rejected, 'Command version not found');
    assert.deepEqual(outcome.answers, { '500 missing Velqo-Invoke-Key header': 1000 });
    assert.equal(outcome.callbacks, 0);
    figures['normal invoke during the flood'] = `${outcome.during.ms.toFixed(1)} ms`;
    figures['normal invoke after the flood'] = `${outcome.afterwards.ms.toFixed(1)} ms`;
    figures['flood console errors seen'] = `${outcome.consoleErrors} of 1000 malformed messages`;
    figures['flood shell RSS'] = `before ${before} KiB, settled ${settled} KiB`;
    figures['flood shell processor time'] = `${(shellCpuSeconds() - cpuBefore).toFixed(2)} s for ${(outcome.drained / 1000).toFixed(1)} s of flood`;
  });
});

describe('the invoke key', () => {
  it('is never written to standard error or to a file of the profile', async () => {
    assert.ok(invokeKeys.length > 0);
    assert.equal(new Set(invokeKeys).size, 1, 'one key for the whole run');
    await program.end();
    // The browser's helpers may still be writing for a moment after the program has ended.
    await sleep(1000);
    const key = invokeKeys[0];
    assert.equal(program.stderr().includes(key), false, 'the key is on standard error');
    assert.deepEqual(filesHolding(home, key), []);
  });
});
