// The real program, started twice over headless Chromium against the local service. The first
// start walks the window through the navigation and new-window rules and the page bridge on
// both transports; the second finds what the first left in the profile.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { HOST, PROGRAM, Recorder, browserArguments, clickWindow, closeWindow, guarded, lastLines, makeHome, removeHome, resizeWindow, sleep, startDisplay, startProgram, startService, visibleWindows, waitUntil } from './harness.mjs';

assert.ok(PROGRAM, 'DORNAVIK_PROGRAM names the program to test');

const START = `https://${HOST}/app.html`;
const home = makeHome();
let service;
let recorder;

// ---- steps that run inside the page (their source travels to the page's driver) ----

function readBridgeGlobals() {
  const i = window.__VELQO_INTERNALS__;
  return {
    isVelqo: window.isVelqo,
    metadata: i && i.metadata,
    path: i && i.plugins && i.plugins.path,
    pattern: i && i.__VELQO_PATTERN__,
    invoke: typeof (i && i.invoke),
    convertFileSrc: i && i.convertFileSrc('a b', 'ipc'),
    eventInternals: Object.keys(window.__VELQO_EVENT_PLUGIN_INTERNALS__ || {}),
    ipc: typeof (window.ipc && window.ipc.postMessage),
  };
}

async function invokeEach(cases) {
  const warnings = [];
  const originalWarn = console.warn;
  console.warn = (...args) => {
    warnings.push(String(args[0]));
    originalWarn.apply(console, args);
  };
  const payloadOf = (p) => {
    if (p && p.$arrayBuffer) return new Uint8Array(p.$arrayBuffer).buffer;
    if (p && p.$uint8Array) return new Uint8Array(p.$uint8Array);
    if (p && p.$mapAndBytes) return { map: new Map([['a', 1]]), bytes: new Uint8Array([1, 2]) };
    return p;
  };
  const results = [];
  for (const c of cases) {
    try {
      results.push({ resolved: await window.__VELQO_INTERNALS__.invoke(c.cmd, payloadOf(c.payload), c.options) });
    } catch (error) {
      results.push({ rejected: error });
    }
  }
  console.warn = originalWarn;
  return { results, warnings };
}

// Calls with a wrong invoke key on both transports, each followed by a call the shell must
// answer on the same way in: once that one is answered, the earlier one had its turn.
async function callWithWrongKey({ viaFetch }) {
  const i = window.__VELQO_INTERNALS__;
  const wrongKey = 'wrong-invoke-key-0000';
  const settled = [];
  if (viaFetch) fetch('http://ipc.localhost/version', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'Velqo-Callback': '1', 'Velqo-Error': '2', 'Velqo-Invoke-Key': wrongKey },
    body: '{}',
  }).then(() => settled.push('fetch answered'), () => settled.push('fetch failed'));
  const onSuccess = i.transformCallback(() => settled.push('message success'), true);
  const onError = i.transformCallback(() => settled.push('message error'), true);
  window.ipc.postMessage(JSON.stringify({
    cmd: 'version', callback: onSuccess, error: onError, payload: {}, options: {}, __VELQO_INVOKE_KEY__: wrongKey,
  }));
  // An unparsable message is answered with a console.error; it comes after the wrong-key one.
  const logged = new Promise((resolve) => {
    const originalError = console.error;
    console.error = (...args) => {
      console.error = originalError;
      resolve(String(args[0]));
    };
  });
  window.ipc.postMessage('not json');
  const consoleError = await logged;
  let later;
  try {
    later = { resolved: await i.invoke('version') };
  } catch (error) {
    later = { rejected: error };
  }
  return { settled: [...settled], consoleError: typeof consoleError, later };
}

function innerSize() {
  return [innerWidth, innerHeight, devicePixelRatio];
}

function navigate(to) {
  location.href = to;
}

function whereAmI() {
  return location.href;
}

function openWindow(address) {
  window.__opened = address === null ? window.open() : window.open(address);
}

// Whether the page was left holding a window: none, or one the shell has already closed.
function heldWindow() {
  const opened = window.__opened;
  return opened === null ? 'none' : opened.closed ? 'closed' : 'open';
}

// What the transport sends as the invoke key, read on its way out.
async function captureInvokeKey() {
  const realFetch = window.fetch;
  let key = null;
  window.fetch = (address, init) => {
    key = new Headers(init && init.headers).get('Velqo-Invoke-Key');
    return realFetch(address, init);
  };
  try {
    await window.__VELQO_INTERNALS__.invoke('version');
  } catch {}
  window.fetch = realFetch;
  return key;
}

// Covers the whole page with a link (or a button that opens a window), for the user to click.
// The number of browser windows on screen once it is back to one, or after five seconds.
async function oneWindowLeft(display) {
  let count = visibleWindows(display);
  for (let n = 0; count !== 1 && n < 50; n++) {
    await sleep(100);
    count = visibleWindows(display);
  }
  return count;
}

function coverWith({ href, target, open }) {
  const cover = document.createElement(open === undefined ? 'a' : 'button');
  cover.id = '__cover';
  if (open === undefined) {
    cover.href = href;
    if (target) cover.target = target;
  } else {
    cover.onclick = () => {
      window.__opened = window.open(open);
    };
  }
  cover.textContent = 'cover';
  cover.style = 'position: fixed; inset: 0; display: block; width: 100%; height: 100%; z-index: 2147483647';
  window.__opened = null;
  document.body.append(cover);
}

function uncover() {
  document.getElementById('__cover')?.remove();
}

function clickLink({ href, target }) {
  const a = document.createElement('a');
  a.href = href;
  if (target) a.target = target;
  a.textContent = 'link';
  document.body.append(a);
  a.click();
  a.remove();
}

function addFrame(src) {
  const frame = document.createElement('iframe');
  frame.src = src;
  document.body.append(frame);
}

function navigateFrame(src) {
  document.querySelector('iframe').src = src;
}

// Asks to listen for resizes (refused) and starts watching for anything the shell might
// evaluate in the page for an event: a delivery to an unknown listener or callback id warns.
async function listenForResize() {
  window.__seen = { warnings: [], errors: [], resizes: 0 };
  const originalWarn = console.warn;
  const originalError = console.error;
  console.warn = (...args) => {
    window.__seen.warnings.push(String(args[0]));
    originalWarn.apply(console, args);
  };
  console.error = (...args) => {
    window.__seen.errors.push(String(args[0]));
    originalError.apply(console, args);
  };
  addEventListener('resize', () => window.__seen.resizes++);
  try {
    await window.__VELQO_INTERNALS__.invoke('plugin:event|listen', { event: 'velqo://resize', target: { kind: 'Any' }, handler: window.__VELQO_INTERNALS__.transformCallback(() => window.__seen.delivered = true) });
    return { refusal: null };
  } catch (error) {
    return { refusal: error };
  }
}

// After a resize and one more answered call (which comes after anything the resize caused).
async function whatTheResizeBrought() {
  if (!window.__seen.resizes) await new Promise((resolve) => addEventListener('resize', resolve, { once: true }));
  let answered;
  try {
    await window.__VELQO_INTERNALS__.invoke('version');
  } catch (error) {
    answered = error;
  }
  return { ...window.__seen, answered };
}

async function keepSomething() {
  const response = await fetch('/set-cookie?name=kept&value=cookie-value');
  localStorage.setItem('kept', 'storage-value');
  return (await response.json()).expires;
}

async function findWhatWasKept() {
  const server = await (await fetch('/cookies')).json();
  return { documentCookie: document.cookie, serverCookie: server.cookie, storage: localStorage.getItem('kept') };
}

// ---- the suite's side ----

let page; // the top-level document the steps go to

function loadOf(href, from) {
  return guarded(service.waitForReport((r) => r.kind === 'load' && r.top && r.href === href, from), `a load of ${href}`);
}

async function navigateAndLoad(to, href) {
  const from = service.reports.length;
  await service.run(page.doc, navigate, to);
  page = await loadOf(href, from);
  return page;
}

function run(fn, arg) {
  if (!page) throw new Error('no document to run in: the start address never loaded');
  return guarded(service.run(page.doc, fn, arg), `step ${fn.name}`);
}

// What the default handler received since the last look. First waits for as many new
// addresses as the caller expects (a following navigation could otherwise supersede the one
// under test before its request is made); then sends the window to a cancelled barrier address
// and waits for that: calls to the handler come one at a time from the program's loop, so
// anything else handed out before the barrier is recorded before it.
let barriers = 0;
let seen = 0;
async function handedOut(expected) {
  await waitUntil(() => (recorder.addresses().length >= seen + expected.length ? true : undefined),
    `the default handler to receive ${expected}`);
  const barrier = `https://barrier.other.example/${++barriers}`;
  await run(navigate, barrier);
  const all = await recorder.waitFor(barrier);
  const at = all.lastIndexOf(barrier);
  const fresh = all.slice(seen, at);
  seen = at + 1;
  return fresh;
}

const REFUSALS = [
  { cmd: 'plugin:opener|open_url', payload: { url: 'https://other.example/' }, rejected: 'Command plugin:opener|open_url not allowed by ACL' },
  { cmd: 'plugin:tray|new', payload: {}, rejected: 'Command plugin:tray|new not allowed by ACL' },
  { cmd: 'plugin:window|get_all_windows', rejected: 'Command plugin:window|get_all_windows not allowed by ACL' },
  { cmd: 'plugin:path|join', payload: { paths: ['a', 'b'] }, rejected: 'Command plugin:path|join not allowed by ACL' },
  { cmd: 'plugin:', rejected: 'Command plugin: not allowed by ACL' },
  { cmd: 'plugin:event|listen', payload: { event: 'velqo://resize', target: { kind: 'Any' }, handler: 1 }, rejected: 'Command plugin:event|listen not allowed by ACL' },
  { cmd: 'plugin:app|exit', payload: { code: 0 }, rejected: 'Command plugin:app|exit not allowed by ACL' },
  { cmd: 'version', rejected: 'Command version not found' },
  { cmd: 'plugin:__VELQO_CHANNEL__|fetch', payload: null, options: { headers: { 'Velqo-Channel-Id': '7' } }, rejected: 'data not found' },
  { cmd: 'plugin:__VELQO_CHANNEL__|fetch', payload: null, options: { headers: { 'Velqo-Channel-Id': '+8' } }, rejected: 'data not found' },
  { cmd: 'plugin:__VELQO_CHANNEL__|fetch', payload: null, rejected: 'missing channel id header' },
  { cmd: 'plugin:__VELQO_CHANNEL__|fetch', payload: null, options: { headers: { 'Velqo-Channel-Id': 'seven' } }, rejected: 'missing channel id header' },
  { cmd: 'plugin:__VELQO_CHANNEL__|Fetch', payload: null, rejected: 'Command plugin:__VELQO_CHANNEL__|Fetch not allowed by ACL' },
  // Binary payloads travel as octet-stream bodies (protocol) or byte arrays (messages); the
  // refusal comes before anything of them is read.
  { cmd: 'plugin:opener|open_url', payload: { $arrayBuffer: [1, 2, 3] }, rejected: 'Command plugin:opener|open_url not allowed by ACL' },
  { cmd: 'plugin:opener|open_url', payload: { $uint8Array: [0, 255] }, rejected: 'Command plugin:opener|open_url not allowed by ACL' },
  { cmd: 'version', payload: { $arrayBuffer: [] }, rejected: 'Command version not found' },
  { cmd: 'plugin:opener|open_url', payload: { $mapAndBytes: true }, rejected: 'Command plugin:opener|open_url not allowed by ACL' },
];
const FALLBACK_WARNING = 'IPC custom protocol failed, Velqo will now use the postMessage interface instead';

async function assertRefusals(expectFallback) {
  const { results, warnings } = await run(invokeEach, REFUSALS.map(({ rejected, ...c }) => c));
  REFUSALS.forEach((c, n) => assert.deepEqual(results[n], { rejected: c.rejected }, `${c.cmd} ${JSON.stringify(c.payload)}`));
  assert.deepEqual(warnings.filter((w) => w === FALLBACK_WARNING).length, expectFallback ? 1 : 0, `warnings: ${warnings}`);
}

before(async () => {
  service = await startService({ steps: true, stateDir: process.env.DORNAVIK_E2E_STATE_DIR });
  recorder = new Recorder(join(home, 'recorder'));
});

after(async () => {
  await service?.close();
  // The browser's helpers may still be writing into the profile for a moment.
  removeHome(home);
});

afterEach((t) => {
  if (t.passed === false) console.log(lastLines());
});

let firstKey;
const netLog = join(home, 'first-start.netlog.json');

describe('first start', () => {
  let program;

  before(() => {
    // The browser's own network log of the whole start, to see every host it asked for.
    const args = `${browserArguments(service)} --log-net-log=${netLog}`;
    program = startProgram({ service, recorder, home, extraEnv: { WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: args } });
  });

  after(() => program.end());

  it('loads the start address, whose page shows what the bridge answers', async () => {
    page = await loadOf(START, 0);
    assert.equal(page.bridge, 'object');
    const shown = await guarded(service.waitForReport((r) => r.kind === 'app-shown'), 'app.html to report');
    const answers = Object.fromEntries(shown.answers);
    assert.equal(answers['plugin:opener|open_url'], 'rejected: Command plugin:opener|open_url not allowed by ACL');
    assert.equal(answers.version, 'rejected: Command version not found');
  });

  it('shows the page at the inner size of the main window', async () => {
    assert.deepEqual(await run(innerSize), [1200, 820, 1]);
  });

  it('gives the document the bridge globals', async () => {
    assert.deepEqual(await run(readBridgeGlobals), {
      isVelqo: true,
      metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
      path: { sep: '\\', delimiter: ';' },
      pattern: { pattern: 'brownfield' },
      invoke: 'function',
      convertFileSrc: 'http://ipc.localhost/a%20b',
      eventInternals: ['unregisterListener'],
      ipc: 'function',
    });
  });

  it('refuses every command over the protocol transport', async () => {
    await assertRefusals(false);
  });

  it('sends an invoke key of 20 characters', async () => {
    firstKey = await run(captureInvokeKey);
    assert.match(firstKey, /^.{20}$/);
  });

  it('never answers a call with a wrong invoke key', async () => {
    const outcome = await run(callWithWrongKey, { viaFetch: true });
    // The request is failed at once (nothing waits in the browser), but never answered.
    assert.deepEqual(outcome, { settled: ['fetch failed'], consoleError: 'string', later: { rejected: 'Command version not found' } });
  });

  it('lets a frame go to other hosts without asking', async () => {
    const from = service.reports.length;
    await run(addFrame, 'https://other.example/frame-a.html');
    const first = await guarded(service.waitForReport((r) => r.kind === 'load' && !r.top && r.href === 'https://other.example/frame-a.html', from), 'the frame');
    // The bridge is the top-level document's alone.
    assert.equal(first.bridge, 'undefined');
    await run(navigateFrame, 'https://third.example/frame-b.html');
    await guarded(service.waitForReport((r) => r.kind === 'load' && !r.top && r.href === 'https://third.example/frame-b.html', from), 'the frame to move');
    assert.deepEqual(await handedOut([]), []);
  });

  it('hands out the target of a server redirect to another host', async () => {
    const target = 'https://other.example/redirected?from=service';
    await run(navigate, `/redirect?to=${encodeURIComponent(target)}`);
    assert.deepEqual(await handedOut([target]), [target]);
    assert.equal(await run(whereAmI), page.href);
  });

  const LEAVING = [
    { name: 'a sub-domain', to: `https://sub.${HOST}/x`, handedOut: `https://sub.${HOST}/x` },
    { name: 'the host with a trailing dot', to: `https://${HOST}./app.html`, handedOut: `https://${HOST}./app.html` },
    { name: 'an IP address', to: 'https://127.0.0.1/app.html', handedOut: 'https://127.0.0.1/app.html' },
    { name: 'another site, by its serialisation', to: 'HTTPS://Other.Example:443', handedOut: 'https://other.example/' },
    { name: 'another site over http', to: 'http://other.example:80/a b', handedOut: 'http://other.example/a%20b' },
  ];
  for (const c of LEAVING) {
    it(`cancels a navigation to ${c.name} and hands out ${c.handedOut}`, async () => {
      const before = page.doc;
      await run(navigate, c.to);
      assert.deepEqual(await handedOut([c.handedOut]), [c.handedOut]);
      assert.equal(await run(whereAmI), page.href);
      assert.equal(page.doc, before);
    });
  }

  const STAYING = [
    { name: 'another page over https', to: `https://${HOST}/page.html?n=1`, href: `https://${HOST}/page.html?n=1` },
    { name: 'a page over http', to: `http://${HOST}/page.html?n=2`, href: `http://${HOST}/page.html?n=2` },
    { name: 'another port', to: `https://${HOST}:8443/page.html?n=3`, href: `https://${HOST}:8443/page.html?n=3` },
    { name: 'upper case in scheme and host', to: `HTTPS://${HOST.toUpperCase()}/page.html?n=4`, href: `https://${HOST}/page.html?n=4` },
    { name: 'a page with the protocol transport blocked', to: `https://${HOST}/page.html?transport=message`, href: `https://${HOST}/page.html?transport=message` },
  ];
  for (const c of STAYING) {
    it(`follows ${c.name}`, async () => {
      await navigateAndLoad(c.to, c.href);
      assert.equal(page.bridge, 'object');
      assert.deepEqual(await handedOut([]), []);
    });
  }

  it('falls back to posted messages and refuses every command there too', async () => {
    await assertRefusals(true);
  });

  it('never answers a call with a wrong invoke key after the fallback', async () => {
    // This document may not reach the ipc address at all, so only the message goes.
    const outcome = await run(callWithWrongKey, { viaFetch: false });
    assert.deepEqual(outcome, { settled: [], consoleError: 'string', later: { rejected: 'Command version not found' } });
  });

  it('returns to the protocol transport in a new document', async () => {
    await navigateAndLoad(`https://${HOST}/page.html?n=5`, `https://${HOST}/page.html?n=5`);
    await assertRefusals(false);
  });

  const OTHER_SCHEMES = [
    { name: 'data:', to: 'data:text/html,<p>data</p>' },
    { name: 'mailto:', to: 'mailto:someone@other.example' },
  ];
  for (const c of OTHER_SCHEMES) {
    it(`leaves a ${c.name} navigation to the web view`, async () => {
      await run(navigate, c.to);
      const handed = await handedOut([]);
      assert.deepEqual(handed.filter((a) => a === c.to), [], `the program handed out ${c.to}`);
    });
  }

  it('lets the window go to about:blank', async () => {
    const blanksBefore = recorder.addresses().filter((a) => a === 'about:blank').length;
    const from = service.reports.length;
    await run(navigate, 'about:blank');
    await guarded(service.waitForReport((r) => r.kind === 'unload' && r.doc === page.doc, from), 'the page to unload');
    // The loop ends after any call it made to the handler, so what is recorded then is all.
    process.kill(program.browserPid(), 'SIGTERM');
    const { code, signal } = await guarded(program.exited, 'the program to end');
    assert.equal(recorder.addresses().filter((a) => a === 'about:blank').length, blanksBefore);
    // A browser that ends closes the window like the user does.
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.stderr());
  });

  it('asked for no host but those of the pages, and reached none of the vendor\'s', () => {
    assert.ok(existsSync(netLog), 'the browser wrote its network log');
    const text = readFileSync(netLog, 'utf8');
    const hostOf = (value) => value.replace(/^[a-z]+:\/\//, '').replace(/^[^@/]*@/, '').replace(/[/?#].*$/, '').replace(/:\d+$/, '').replace(/\.$/, '');
    const hosts = new Set();
    for (const [, host] of text.matchAll(/"host":"([^"]+)"/g)) hosts.add(hostOf(host));
    for (const [, url] of text.matchAll(/"url":"([a-z]+:\/\/[^"]+)"/g)) hosts.add(hostOf(url));
    // "~notfound" is the resolver's name for nowhere, where the shell's rules send a host.
    const pages = (host) =>
      host === HOST || host.endsWith(`.${HOST}`) || host.endsWith('.example') ||
      host === '127.0.0.1' || host === 'localhost' || host === 'ipc.localhost' || host === '~notfound';
    assert.ok(hosts.has(HOST), `the log names the service host: ${[...hosts]}`);
    // Chromium still asks these two at start-up whatever its switches say; the shell's resolver
    // rules send both nowhere. Any other host is a new leak.
    const askedButResolvedNowhere = ['accounts.google.com', 'update.googleapis.com'];
    assert.deepEqual([...hosts].filter((h) => !pages(h) && !askedButResolvedNowhere.includes(h)), []);
    // Every socket the browser opened went to this machine (the suite maps the pages' hosts to it).
    // The one exception is the resolver's IPv6 reachability check: a UDP socket "connected" to
    // 2001:4860:4860::8888 port 443 only to ask the kernel for a route; it sends no datagram, and
    // its own local address is whatever the machine's IPv6 address is.
    const ipv6Probe = '[2001:4860:4860::8888]:443';
    const events = [];
    for (const line of text.slice(text.indexOf('"events"')).split('\n')) {
      const entry = line.trim().replace(/,$/, '');
      if (!entry.startsWith('{')) continue;
      try {
        events.push(JSON.parse(entry));
      } catch {
        // The log's last line may be cut short when the browser ends.
      }
    }
    // The log opens with its constants, among them the numbers of its event types.
    const { constants } = JSON.parse(`${text.slice(0, text.indexOf('"events"')).trim().replace(/,$/, '')}}`);
    const localAddress = constants.logEventTypes.UDP_LOCAL_ADDRESS;
    const addressesOf = (event) =>
      event.type === localAddress
        ? []
        : ['address', 'remote_address'].map((key) => event.params?.[key]).filter((a) => typeof a === 'string');
    const probes = new Set(events.filter((e) => addressesOf(e).includes(ipv6Probe)).map((e) => e.source?.id));
    const checked = events.filter((e) => !probes.has(e.source?.id)).flatMap(addressesOf);
    // The log did parse: the service's own connections are in it.
    assert.ok(checked.some((a) => a.startsWith('127.')), `no connection to the local service in ${events.length} events`);
    // Lookups go to the machine's own resolver; the names they ask for are the hosts checked above.
    const resolvers = readFileSync('/etc/resolv.conf', 'utf8')
      .split('\n')
      .map((line) => line.match(/^\s*nameserver\s+(\S+)/)?.[1])
      .filter(Boolean)
      .map((ip) => (ip.includes(':') ? `[${ip}]:53` : `${ip}:53`));
    for (const address of checked) {
      if (resolvers.includes(address)) continue;
      assert.match(address, /^(127\.|\[::1\]|::1|0\.0\.0\.0)/, `a connection left the machine: ${address}`);
    }
  });
});

// The next two starts show a real window on a display of the suite's own, closed by the
// keyboard; a browser that is told to end instead would not write its cookies out.
describe('second start, in a window', () => {
  let program;
  let screen;

  before(async () => {
    screen = await startDisplay();
    // The program reads no arguments: these change nothing.
    const args = ['https://other.example/', `--user-data-dir=${join(home, 'elsewhere')}`, '--help'];
    program = startProgram({ service, recorder, home, display: screen.display, args });
  });

  after(async () => {
    await program.end();
    screen.close();
  });

  it('keeps a cookie with an expiry date and local storage for the next start', async () => {
    page = await loadOf(START, service.reports.length);
    assert.match(await run(keepSomething), /GMT$/);
  });

  it('ends with status 0 when its window closes', async () => {
    await closeWindow(screen.display);
    const { code, signal } = await guarded(program.exited, 'the program to end');
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.stderr());
  });
});

describe('third start, in a window', () => {
  let program;
  let screen;

  before(async () => {
    screen = await startDisplay();
    program = startProgram({ service, recorder, home, display: screen.display });
  });

  after(async () => {
    await program.end();
    screen.close();
  });

  it('finds the cookie and the local storage of the second start', async () => {
    page = await loadOf(START, service.reports.length);
    const kept = await run(findWhatWasKept);
    assert.match(kept.documentCookie, /(^|; )kept=cookie-value(;|$)/);
    assert.match(kept.serverCookie, /(^|; )kept=cookie-value(;|$)/);
    assert.equal(kept.storage, 'storage-value');
  });

  it('refuses listening for resizes, and a resize then evaluates nothing in the page', async () => {
    const { refusal } = await run(listenForResize);
    assert.equal(refusal, 'Command plugin:event|listen not allowed by ACL');
    await resizeWindow(screen.display, 900, 700);
    const seen = await run(whatTheResizeBrought);
    assert.ok(seen.resizes > 0, 'the page saw its window resized');
    assert.deepEqual({ warnings: seen.warnings, errors: seen.errors, delivered: seen.delivered, answered: seen.answered },
      { warnings: [], errors: [], delivered: undefined, answered: 'Command version not found' });
  });

  it('sends another invoke key than the first start', async () => {
    const key = await run(captureInvokeKey);
    assert.match(key, /^.{20}$/);
    assert.notEqual(key, firstKey);
  });

  it('a second start while this one runs ends at once with a one-line message', async () => {
    const second = startProgram({ service, recorder, home });
    const { code } = await guarded(second.exited, 'the second start to end');
    assert.notEqual(code, 0);
    const lines = second.stderr().trim().split('\n');
    assert.equal(lines.length, 1, second.stderr());
    assert.match(lines[0], /the program is already running: its browser profile is in use by the first start/);
    assert.equal(await run(whereAmI), page.href);
  });

  // A script acting on its own gets no window and hands nothing out, whatever the address.
  const SCRIPT_WINDOWS = [
    { name: 'a service-host page', open: `https://${HOST}/app.html?popup` },
    { name: 'no address', open: null },
    { name: 'another site', open: 'HTTPS://Other.Example:443/x' },
    { name: 'an ms-msdt: address', open: 'ms-msdt:/id PCWDiagnostic /skip force' },
    { name: 'an smb: share', open: 'smb://evil.example/share/x.exe' },
    { name: 'a javascript: address', open: 'javascript:1' },
  ];
  for (const c of SCRIPT_WINDOWS) {
    it(`window.open of ${c.name} without the user opens no window and hands out nothing`, async () => {
      await run(openWindow, c.open);
      assert.deepEqual(await handedOut([]), []);
      assert.equal(await run(whereAmI), page.href);
      assert.notEqual(await run(heldWindow), 'open');
    });
  }

  it('a script\'s click on a target=_blank link hands out nothing', async () => {
    await run(clickLink, { href: 'https://other.example/blank.html', target: '_blank' });
    assert.deepEqual(await handedOut([]), []);
    assert.equal(await run(whereAmI), page.href);
  });

  // The user's own clicks: web, mail and telephone addresses go to the default handler, others
  // nowhere; no window opens either way. A link opened in a new tab or window (a middle, Ctrl- or
  // Shift-click) is the user's new-window request, as a target=_blank link is.
  const USER_CLICKS = [
    { name: 'a click on a target=_blank link to another site', cover: { href: 'https://other.example/clicked', target: '_blank' }, handedOut: ['https://other.example/clicked'] },
    { name: 'a click on a target=_blank mailto: link', cover: { href: 'mailto:someone@other.example', target: '_blank' }, handedOut: ['mailto:someone@other.example'] },
    { name: 'a click that window.opens another site', cover: { open: 'https://other.example/opened' }, handedOut: ['https://other.example/opened'] },
    { name: 'a click on a target=_blank smb: link', cover: { href: 'smb://evil.example/share/x.exe', target: '_blank' }, handedOut: [] },
    { name: 'a click that window.opens an ms-msdt: address', cover: { open: 'ms-msdt:/id PCWDiagnostic /skip force' }, handedOut: [] },
    { name: 'a click that window.opens a search-ms: address', cover: { open: 'search-ms:query=x' }, handedOut: [] },
    { name: 'a middle click on a link to another site', cover: { href: 'https://other.example/middle' }, button: 2, handedOut: ['https://other.example/middle'] },
    { name: 'a middle click on an smb: link', cover: { href: 'smb://evil.example/share/y.exe' }, button: 2, handedOut: [] },
    { name: 'a Ctrl-click on a link to another site', cover: { href: 'https://other.example/ctrl' }, keys: ['ctrl'], handedOut: ['https://other.example/ctrl'] },
    { name: 'a Shift-click on an smb: link', cover: { href: 'smb://evil.example/share/z.exe' }, keys: ['shift'], handedOut: [] },
  ];
  for (const c of USER_CLICKS) {
    it(`${c.name} hands out ${c.handedOut.length ? c.handedOut : 'nothing'}`, async () => {
      await run(coverWith, c.cover);
      await clickWindow(screen.display, { keys: c.keys, button: c.button });
      assert.deepEqual(await handedOut(c.handedOut), c.handedOut);
      // The browser can map the new page's window for a moment before the shell closes it (a
      // limit in the README); none may stay.
      assert.equal(await oneWindowLeft(screen.display), 1, 'a second window stays on screen');
      await run(uncover);
      assert.equal(await run(whereAmI), page.href);
      assert.notEqual(await run(heldWindow), 'open');
    });
  }

  it('ends with status 0 when its window closes', async () => {
    await closeWindow(screen.display);
    const { code, signal } = await guarded(program.exited, 'the program to end');
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.stderr());
  });
});

describe('a start without a browser', () => {
  it('ends at once with the set-up failure and no window', async () => {
    const empty = join(home, 'no-browser-here');
    mkdirSync(empty, { recursive: true });
    const program = startProgram({ service, recorder, home, extraEnv: { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: empty } });
    const { code } = await guarded(program.exited, 'the program to end');
    assert.notEqual(code, 0);
    assert.match(program.stderr(),
      /Failed to setup app: error encountered during setup hook: Could not find the webview runtime, make sure it is installed/);
  });
});
