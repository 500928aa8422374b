// Speculative loading, end to end: a page of the service host asks the browser to fetch or render
// a link to another host ahead of the user (speculation rules), then the user clicks the link, or a
// script clicks it. Whatever the browser did ahead, the window must not show that document: the
// navigation rule decides before anything of it commits, the address goes to the default handler
// once, and no page of the other host runs (every page the service serves reports its load).
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { HOST, PROGRAM, Recorder, clickWindow, guarded, lastLines, makeHome, removeHome, sleep, startDisplay, startProgram, startService, waitUntil } from './harness.mjs';

assert.ok(PROGRAM, 'DORNAVIK_PROGRAM names the program to test');

const START = `https://${HOST}/app.html`;
// How long a case gives the browser to act on the page's rules before the click, unless the
// service has already seen it do so.
const SPECULATION_CHANCE_MS = 2000;
const home = makeHome();
let service;
let recorder;
let screen;
let program; // the start the cases run in

// ---- steps that run inside the page ----

function navigate(to) {
  location.href = to;
}

function clickTheLink() {
  document.getElementById('link').click();
}

function stillThere() {
  return true;
}

// ---- the cases ----

const OTHER_SITE = 'https://other.example';
const SUB_DOMAIN = `https://www.${HOST}`;
const EAGERNESS = ['immediate', 'eager', 'moderate', 'conservative'];

// `to`: the origin the page's link and rules name; each case gets a path of its own there.
// `optIn`: the linked page allows a credentialed prerender from its site (a sub-domain's page must).
// `source`: "list" names the one address; "document" takes every link of the page.
const CASES = [
  { name: 'a prefetch of another site, then a click', action: 'prefetch', to: OTHER_SITE, click: 'user' },
  { name: 'a prefetch of another site, then a script\'s click()', action: 'prefetch', to: OTHER_SITE, click: 'script' },
  { name: 'a prerender of another site, then a click', action: 'prerender', to: OTHER_SITE, click: 'user' },
  { name: 'a prefetch of a sub-domain, then a click', action: 'prefetch', to: SUB_DOMAIN, click: 'user' },
  { name: 'a prefetch of a sub-domain, then a script\'s click()', action: 'prefetch', to: SUB_DOMAIN, click: 'script' },
  { name: 'a prerender of a sub-domain, then a click', action: 'prerender', to: SUB_DOMAIN, click: 'user' },
  { name: 'a prerender of a sub-domain that opts in, then a click', action: 'prerender', to: SUB_DOMAIN, optIn: true, click: 'user' },
  { name: 'a prerender of a sub-domain that opts in, then a script\'s click()', action: 'prerender', to: SUB_DOMAIN, optIn: true, click: 'script' },
  ...EAGERNESS.map((eagerness) => ({
    name: `a ${eagerness} prefetch of all links, then a click on one to another site`,
    action: 'prefetch', source: 'document', eagerness, to: OTHER_SITE, click: 'user',
  })),
  ...EAGERNESS.map((eagerness) => ({
    name: `a ${eagerness} prerender of all links, then a click on one to a sub-domain that opts in`,
    action: 'prerender', source: 'document', eagerness, to: SUB_DOMAIN, optIn: true, click: 'user',
  })),
];

// ---- the suite's side ----

// The document now in the window: the last top-level page of the service host that loaded and
// has not gone away since.
function currentPage(from = 0) {
  const reports = service.reports.slice(from);
  const gone = new Set(reports.filter((r) => r.kind === 'unload').map((r) => r.doc));
  return reports.filter((r) => r.kind === 'load' && r.top && new URL(r.href).host === HOST && !gone.has(r.doc)).at(-1);
}

// The same, once there is one: a window sent back to the page has to load it again.
function settledPage(from) {
  return waitUntil(() => currentPage(from), 'a page of the service host in the window');
}

function loadOf(href, from) {
  return guarded(service.waitForReport((r) => r.kind === 'load' && r.top && r.href === href, from), `a load of ${href}`);
}

function run(page, fn, arg) {
  return guarded(service.run(page.doc, fn, arg), `step ${fn.name}`);
}

// Every address the default handler received from `seen` on, once a cancelled barrier address
// sent after them has arrived: the program hands addresses out one at a time from its loop, so
// what it handed out before the barrier is recorded before it.
let barriers = 0;
async function handedOutSince(seen, page) {
  const barrier = `https://barrier.other.example/${++barriers}`;
  await run(page, navigate, barrier);
  const all = await recorder.waitFor(barrier);
  return all.slice(seen, all.lastIndexOf(barrier));
}

before(async () => {
  service = await startService({ steps: true, stateDir: process.env.DORNAVIK_E2E_STATE_DIR });
  recorder = new Recorder(join(home, 'recorder'));
  // A window on a display of the suite's own, for the user's clicks.
  screen = await startDisplay();
});

after(async () => {
  screen?.close();
  await service?.close();
  removeHome(home);
});

afterEach((t) => {
  if (t.passed === false) console.log(lastLines());
});

// One start of the program, in a profile of its own; `before` prepares the profile.
function startOnce(name, prepare = () => {}) {
  const profileHome = join(home, name);
  mkdirSync(profileHome, { recursive: true });
  prepare(profileHome);
  const from = service.reports.length;
  program = startProgram({ service, recorder, home: profileHome, display: screen.display });
  return loadOf(START, from);
}

async function speculate(c, n, { preloadingOff }) {
  const target = `${c.to}/speculated/${preloadingOff ? 'off' : 'on'}-${n}.html${c.optIn ? '?optin' : ''}`;
  const targetUrl = new URL(target);
  const params = new URLSearchParams({ action: c.action, to: target });
  if (c.source) params.set('source', c.source);
  if (c.eagerness) params.set('eagerness', c.eagerness);
  const pageUrl = `https://${HOST}/speculation.html?${params}`;
  const fromReport = service.reports.length;
  const fromRequest = service.requests.length;
  const seen = recorder.addresses().length;
  const touchesTarget = (r) => r.host === targetUrl.host && r.path === targetUrl.pathname;

  await run(await settledPage(0), navigate, pageUrl);
  const page = await loadOf(pageUrl, fromReport);
  // The browser's chance to act on the rules (it needs no pointer for the eager ones).
  for (let waited = 0; waited < SPECULATION_CHANCE_MS; waited += 50) {
    if (service.requests.slice(fromRequest).some(touchesTarget)) break;
    await sleep(50);
  }
  // A user's pointer rests on a link for a moment before pressing it.
  if (c.click === 'user') await clickWindow(screen.display, { restMs: 500 });
  else await run(page, clickTheLink);
  await recorder.waitFor(target);

  // A document served from the browser's copy is held at its commit and replaced by the page
  // again. A click the browser did not serve from a copy (a conservative rule starts fetching
  // only at the press, which the click may outrun) is asked like any navigation, and the page
  // never leaves: it still runs steps, which a page the window has left never does again (the
  // address is handed out only once the other document has replaced it). A window that did show
  // the other page may still be on its way back: what ran and what was asked for is told first.
  const back = preloadingOff
    ? settledPage(fromReport)
    : Promise.race([
      guarded(service.waitForReport((r) => r.kind === 'load' && r.top && r.href === pageUrl && r.doc !== page.doc, fromReport), 'the window to come back'),
      run(page, stillThere).then(() => page),
    ]);
  const handed = await back.then((now) => handedOutSince(seen, now)).catch((error) => error);
  const foreignLoads = service.reports.slice(fromReport)
    .filter((r) => r.kind === 'load' && new URL(r.href).host === targetUrl.host)
    .map((r) => ({ href: r.href, top: r.top, bridge: r.bridge }));
  const foreignRequests = service.requests.slice(fromRequest)
    .filter((r) => r.host === targetUrl.host)
    .map((r) => `${r.path}${r.search} (Sec-Purpose: ${r.purpose ?? 'none'})`);
  assert.deepEqual(foreignLoads, [], 'a page of the other host ran');
  if (preloadingOff) assert.deepEqual(foreignRequests, [], 'a request reached the other host');
  if (handed instanceof Error) throw handed;
  assert.deepEqual(handed, [target], 'the default handler received');
  if (preloadingOff) assert.equal(currentPage(fromReport).doc, page.doc, 'the window left the page that made the rules');
}

describe('speculative loading of a link that leaves the service host', () => {
  before(() => startOnce('preloading-off'));
  after(() => program.end());

  CASES.forEach((c, n) => {
    it(`${c.name}: nothing of it is fetched or runs, and the address is handed out once`, () =>
      speculate(c, n, { preloadingOff: true }));
  });
});

// The shell switches preloading off in the browser's profile. Where it could not (here the file
// it writes through is taken by a folder), the browser fetches ahead and a click commits its
// copy unasked: the commit guard must hold that document before anything of it runs, and take
// the window back.
describe('the same, where the browser\'s preloading could not be switched off', () => {
  before(() => startOnce('preloading-on', (profileHome) => {
    mkdirSync(join(profileHome, '.local', 'share', 'app.dornavik.masaustu', 'Default', 'Preferences.dornavik'), { recursive: true });
  }));
  after(() => program.end());

  CASES.forEach((c, n) => {
    it(`${c.name}: the document is held at its commit and runs nothing, and the address is handed out once`, () =>
      speculate(c, n, { preloadingOff: false }));
  });
});
