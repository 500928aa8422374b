#!/usr/bin/env node
// End-to-end figures, run by hand: invoke round trips per second on each transport beside a
// bare-Chromium echo over the same DevTools interception; time from start to the start address's
// request beside a bare Chromium launch; the program's own peak memory and stripped size. The page
// bridge's own share of a call is shown by the same bridge answered by the bare echo.
//
//   node bench/e2e_bench.mjs <path to dornavik> [round trips] [starts] [rounds]
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { HOST, Recorder, browserArguments, makeHome, startProgram, startService } from '../tests/e2e/harness.mjs';
import { browserSwitches, composedScripts } from '../tests/js/harness.mjs';

const program = process.argv[2] || process.env.DORNAVIK_PROGRAM;
const ROUND_TRIPS = Number(process.argv[3] || 2000);
const STARTS = Number(process.argv[4] || 5);
const ROUNDS = Number(process.argv[5] || 3);
if (!program) {
  console.error('usage: node bench/e2e_bench.mjs <path to dornavik> [round trips] [starts] [rounds]');
  process.exit(2);
}

// The browser's helpers may still write into a profile for a moment after the browser ended.
const leftovers = [];
const removeLater = (dir) => leftovers.push(dir);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// The bridge's scripts as the program composes them, from the build's print_scripts beside it.
process.env.DORNAVIK_PRINT_SCRIPTS ||= join(dirname(program), '..', 'tests', 'js', 'print_scripts');
const bridgeScripts = existsSync(process.env.DORNAVIK_PRINT_SCRIPTS)
  ? (() => {
      const { initialization, ipc_object: ipcObject } = composedScripts(['--invoke-key', 'k'.repeat(32)]);
      const post = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../shell/linux/chromium/js/webview_post.js'), 'utf8');
      return [post, ...initialization, ipcObject];
    })()
  : null;
const REFUSAL = JSON.stringify('Command version not found');
// A page whose policy blocks the ipc address, so the bridge calls over posted messages.
const MESSAGE_PAGE = `https://${HOST}/page.html?transport=message`;
const service = await startService({ steps: true });
const loadOf = (href, from) => service.waitForReport((r) => r.kind === 'load' && r.top && r.href === href, from);
const requestOf = (path) => new Promise((resolve) => {
  const on = (r) => {
    if (r.path === path) {
      service.events.off('request', on);
      resolve(r.at);
    }
  };
  service.events.on('request', on);
});

// ---- page-side loops ----

async function invokeLoop(n) {
  const i = window.__VELQO_INTERNALS__;
  await i.invoke('version').catch(() => {});
  const t0 = performance.now();
  for (let k = 0; k < n; k++) await i.invoke('version').catch(() => {});
  return (n * 1000) / (performance.now() - t0);
}

async function fetchEchoLoop(n) {
  const call = () => fetch('http://ipc.localhost/version', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'Velqo-Callback': '1', 'Velqo-Error': '2', 'Velqo-Invoke-Key': 'k' },
    body: '{}',
  }).then((r) => r.json());
  await call();
  const t0 = performance.now();
  for (let k = 0; k < n; k++) await call();
  return (n * 1000) / (performance.now() - t0);
}

async function bindingEchoLoop(n) {
  const call = () => new Promise((resolve) => {
    window.__benchReply = resolve;
    window.benchEcho(JSON.stringify({ cmd: 'version', payload: {} }));
  });
  await call();
  const t0 = performance.now();
  for (let k = 0; k < n; k++) await call();
  return (n * 1000) / (performance.now() - t0);
}

// The same echo, answering each call by its number. The plain echo's answer is the same text every
// time, which the page compiles once; an answer that names the call it settles (as the program's
// must, with calls in flight) is a new script each time.
async function numberedEchoLoop(n) {
  const waiting = new Map();
  let last = 0;
  window.__benchAnswer = (id, value) => {
    const resolve = waiting.get(id);
    waiting.delete(id);
    resolve(value);
  };
  const call = () => new Promise((resolve) => {
    const id = ++last;
    waiting.set(id, resolve);
    window.benchNumberedEcho(JSON.stringify({ cmd: 'version', id, payload: {} }));
  });
  await call();
  const t0 = performance.now();
  for (let k = 0; k < n; k++) await call();
  return (n * 1000) / (performance.now() - t0);
}

// ---- a bare Chromium driven over the DevTools pipe, echoing what the page sends ----

function chromiumFlags(profile, headless = true) {
  // The program's own switches: the comparison is with the browser it runs.
  const flags = [...browserSwitches(), `--user-data-dir=${profile}`];
  if (headless) flags.push('--headless=new');
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  // The same mapping and trust the program gets, without the quoting of the platform setting.
  flags.push(`--host-resolver-rules=MAP ${HOST} 127.0.0.1:${service.port}, MAP *.example 127.0.0.1:${service.port}`);
  flags.push(`--ignore-certificate-errors-spki-list=${service.spki}`);
  return flags;
}

class BareChromium {
  constructor(url) {
    this.profile = mkdtempSync(join(tmpdir(), 'dornavik-bench-bare-'));
    this.child = spawn('chromium', [...chromiumFlags(this.profile), url], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    this.nextId = 1;
    this.waiting = new Map();
    this.handlers = [];
    let buffer = Buffer.alloc(0);
    this.child.stdio[4].on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end; (end = buffer.indexOf(0)) >= 0; buffer = buffer.subarray(end + 1)) {
        const message = JSON.parse(buffer.subarray(0, end).toString('utf8'));
        if (message.id && this.waiting.has(message.id)) {
          this.waiting.get(message.id)(message);
          this.waiting.delete(message.id);
        } else if (message.method) {
          for (const h of this.handlers) h(message);
        }
      }
    });
  }
  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    this.child.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
    return new Promise((resolve) => this.waiting.set(id, resolve));
  }
  async attach() {
    const { result } = await this.send('Target.getTargets');
    const target = result.targetInfos.find((t) => t.type === 'page');
    const attached = await this.send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
    this.session = attached.result.sessionId;
  }
  async echo() {
    const s = this.session;
    const headers = [
      { name: 'Access-Control-Allow-Origin', value: '*' },
      { name: 'Access-Control-Allow-Headers', value: '*' },
      { name: 'Access-Control-Expose-Headers', value: 'Velqo-Response' },
    ];
    this.handlers.push((m) => {
      if (m.sessionId !== s) return;
      if (m.method === 'Fetch.requestPaused') {
        const post = m.params.request.method === 'POST';
        this.send('Fetch.fulfillRequest', {
          requestId: m.params.requestId,
          responseCode: 200,
          responseHeaders: post ? [...headers, { name: 'Content-Type', value: 'application/json' }, { name: 'Velqo-Response', value: 'error' }] : headers,
          body: post ? Buffer.from(REFUSAL).toString('base64') : '',
        }, s);
      } else if (m.method === 'Runtime.bindingCalled' && m.params.name === 'benchEcho') {
        this.send('Runtime.evaluate', { expression: `window.__benchReply(${REFUSAL})` }, s);
      } else if (m.method === 'Runtime.bindingCalled' && m.params.name === 'benchNumberedEcho') {
        const { id } = JSON.parse(m.params.payload);
        this.send('Runtime.evaluate', { expression: `window.__benchAnswer(${id}, ${REFUSAL})` }, s);
      } else if (m.method === 'Runtime.bindingCalled') {
        // The page bridge's posted message, settled the way the program settles a refusal.
        const { error } = JSON.parse(m.params.payload);
        this.send('Runtime.evaluate', { expression: `window.__VELQO_INTERNALS__.runCallback(${error}, ${REFUSAL})` }, s);
      }
    });
    await this.send('Fetch.enable', { patterns: [{ urlPattern: 'http://ipc.localhost/*' }] }, s);
    await this.send('Runtime.enable', {}, s);
    await this.send('Runtime.addBinding', { name: 'benchEcho' }, s);
    await this.send('Runtime.addBinding', { name: 'benchNumberedEcho' }, s);
  }
  // The program's page bridge and the binding under it, in every document from the next one on.
  async installBridge() {
    const s = this.session;
    await this.send('Page.enable', {}, s);
    await this.send('Runtime.addBinding', { name: '__dornavikWebviewPost' }, s);
    for (const source of bridgeScripts) await this.send('Page.addScriptToEvaluateOnNewDocument', { source }, s);
  }
  async close() {
    this.send('Browser.close');
    await this.exited;
    removeLater(this.profile);
  }
}

// ---- round trips ----

// The same document runs each loop twice and only the second is timed: a renderer that has just
// loaded its page answers markedly slower than one that has been busy for a while, whichever
// side it serves, so a loop is only compared with one that ran under the same conditions. The
// bare and the program sides alternate, and each figure is the median of its rounds, because
// this machine's speed drifts between runs by more than the differences measured.
const warmThenTime = async (doc, loop) => {
  await service.run(doc, loop, ROUND_TRIPS);
  return service.run(doc, loop, ROUND_TRIPS);
};

async function bareRoundTrips() {
  const pageUrl = `https://${HOST}/page.html?bare`;
  const from = service.reports.length;
  const bare = new BareChromium('about:blank');
  await bare.attach();
  await bare.echo();
  await bare.send('Page.navigate', { url: pageUrl }, bare.session);
  const page = await loadOf(pageUrl, from);
  const fetchEcho = await warmThenTime(page.doc, fetchEchoLoop);
  const bindingEcho = await warmThenTime(page.doc, bindingEchoLoop);
  const numberedEcho = await warmThenTime(page.doc, numberedEchoLoop);
  let bridgeEcho = NaN;
  if (bridgeScripts) {
    await bare.installBridge();
    const from2 = service.reports.length;
    await bare.send('Page.navigate', { url: MESSAGE_PAGE }, bare.session);
    const bridged = await loadOf(MESSAGE_PAGE, from2);
    bridgeEcho = await warmThenTime(bridged.doc, invokeLoop);
  }
  await bare.close();
  return { fetchEcho, bindingEcho, numberedEcho, bridgeEcho };
}

async function programRoundTrips() {
  const home = makeHome();
  const recorder = new Recorder(join(home, 'recorder'));
  const from = service.reports.length;
  const run = startProgram({ service, recorder, home, program, browserLog: false });
  let page = await loadOf(`https://${HOST}/app.html`, from);
  const protocol = await warmThenTime(page.doc, invokeLoop);
  const from2 = service.reports.length;
  await service.run(page.doc, (to) => { location.href = to; }, MESSAGE_PAGE);
  page = await loadOf(MESSAGE_PAGE, from2);
  const messageRate = await warmThenTime(page.doc, invokeLoop);
  const status = execFileSync('cat', [`/proc/${run.child.pid}/status`]).toString();
  const peakResidentKiB = Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
  process.kill(run.browserPid(), 'SIGTERM');
  await run.exited;
  removeLater(home);
  return { protocol, message: messageRate, peakResidentKiB };
}

const results = {};
const rounds = { bareFetchEcho: [], bareBindingEcho: [], bareNumberedEcho: [], bareBridgeEcho: [], programProtocol: [], programMessage: [], peakResidentKiB: [] };
for (let k = 0; k < ROUNDS; k++) {
  const bare = await bareRoundTrips();
  const own = await programRoundTrips();
  rounds.bareFetchEcho.push(bare.fetchEcho);
  rounds.bareBindingEcho.push(bare.bindingEcho);
  rounds.bareNumberedEcho.push(bare.numberedEcho);
  rounds.bareBridgeEcho.push(bare.bridgeEcho);
  rounds.programProtocol.push(own.protocol);
  rounds.programMessage.push(own.message);
  rounds.peakResidentKiB.push(own.peakResidentKiB);
}
for (const [name, values] of Object.entries(rounds)) results[name] = median(values);
results.rounds = rounds;

// ---- start-up ----

const programStarts = [];
const bareStarts = [];
for (let k = 0; k < STARTS; k++) {
  {
    const home = makeHome();
    const recorder = new Recorder(join(home, 'recorder'));
    const seen = requestOf('/app.html');
    const from = service.reports.length;
    const t0 = process.hrtime.bigint();
    const run = startProgram({ service, recorder, home, program, browserLog: false });
    programStarts.push(Number((await seen) - t0) / 1e6);
    await loadOf(`https://${HOST}/app.html`, from);
    process.kill(run.browserPid(), 'SIGTERM');
    await run.exited;
    removeLater(home);
  }
  {
    const seen = requestOf('/app.html');
    const t0 = process.hrtime.bigint();
    const bare = new BareChromium(`https://${HOST}/app.html`);
    bareStarts.push(Number((await seen) - t0) / 1e6);
    await bare.close();
  }
}
results.startProgramMs = median(programStarts);
results.startBareMs = median(bareStarts);

const stripped = join(mkdtempSync(join(tmpdir(), 'dornavik-strip-')), 'dornavik');
execFileSync('strip', ['-o', stripped, program]);
results.strippedBytes = statSync(stripped).size;
rmSync(stripped);

await service.close();
for (const dir of leftovers) rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
const ratio = (a, b) => (a / b).toFixed(2);
console.log(JSON.stringify(results, null, 2));
console.log(`protocol transport: ${results.programProtocol.toFixed(0)}/s vs bare fetch echo ${results.bareFetchEcho.toFixed(0)}/s (${ratio(results.programProtocol, results.bareFetchEcho)})`);
console.log(`message transport:  ${results.programMessage.toFixed(0)}/s vs bare binding echo ${results.bareBindingEcho.toFixed(0)}/s (${ratio(results.programMessage, results.bareBindingEcho)})`);
console.log(`                    vs bare echo naming each call ${results.bareNumberedEcho.toFixed(0)}/s (${ratio(results.programMessage, results.bareNumberedEcho)})`);
if (bridgeScripts) {
  console.log(`the page bridge's own share: its invoke answered by the bare echo ${results.bareBridgeEcho.toFixed(0)}/s (${ratio(results.bareBridgeEcho, results.bareBindingEcho)} of the bare binding echo;`);
  console.log(`                    the message transport runs at ${ratio(results.programMessage, results.bareBridgeEcho)} of it)`);
}
console.log(`round trips: median of ${ROUNDS} alternating rounds, each timed loop after an untimed one of the same length`);
console.log(`start to start-address request: ${results.startProgramMs.toFixed(0)} ms vs bare Chromium ${results.startBareMs.toFixed(0)} ms (${ratio(results.startProgramMs, results.startBareMs)}x), median of ${STARTS}`);
console.log(`peak resident memory of the program (browser excluded): ${(results.peakResidentKiB / 1024).toFixed(1)} MiB; stripped binary: ${(results.strippedBytes / 1024).toFixed(0)} KiB`);
process.exit(0);
