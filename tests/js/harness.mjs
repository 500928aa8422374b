// A small harness for the bridge script tests: headless Chromium over its DevTools pipe, a
// loopback HTTP server for test pages, and a stand-in for the shell's side of the bridge
// (the ipc protocol and posted messages), all in one place.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The composed scripts, exactly as the program builds them, with the given options.
export function composedScripts(args = []) {
  const tool = process.env.DORNAVIK_PRINT_SCRIPTS;
  if (!tool) {
    throw new Error('DORNAVIK_PRINT_SCRIPTS must name the print_scripts tool');
  }
  return JSON.parse(execFileSync(tool, args, { encoding: 'utf8' }));
}

// Serves pages from a table of path -> HTML on 127.0.0.1 (also reachable as "localhost", which
// is another origin for the browser and so gives cross-origin frames).
export async function startServer(pages) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const body = pages[path];
    if (body === undefined) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    otherOrigin: `http://localhost:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The switches the program starts its browser with (one a line, # for notes), so that the
// scripts are checked in the browser the program runs.
export function browserSwitches() {
  const file = join(dirname(fileURLToPath(import.meta.url)), '../../shell/linux/chromium/browser_switches.txt');
  return readFileSync(file, 'utf8').split('\n').filter((line) => line && !line.startsWith('#'));
}

export class Browser {
  static launch() {
    const profile = mkdtempSync(join(tmpdir(), 'dornavik-js-'));
    const args = [...browserSwitches(), '--headless=new', `--user-data-dir=${profile}`, '--disable-gpu', 'about:blank'];
    if (process.getuid && process.getuid() === 0) {
      args.unshift('--no-sandbox');
    }
    const child = spawn(process.env.DORNAVIK_CHROMIUM || 'chromium', args, {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
    });
    return new Browser(child, profile);
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.stderr = '';
    this.exited = false;
    child.stderr.on('data', (chunk) => {
      this.stderr = (this.stderr + chunk).slice(-8192);
    });
    child.on('exit', (code, signal) => {
      this.exited = true;
      const failure = new Error(`chromium exited (${code ?? signal}):\n${this.stderr}`);
      for (const { reject } of this.pending.values()) {
        reject(failure);
      }
      this.pending.clear();
    });
    let buffered = '';
    child.stdio[4].on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) !== -1) {
        const text = buffered.slice(0, end);
        buffered = buffered.slice(end + 1);
        this.receive(JSON.parse(text));
      }
    });
  }

  receive(message) {
    if (message.id !== undefined) {
      const call = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (!call) {
        return;
      }
      if (message.error) {
        call.reject(new Error(`${call.method}: ${message.error.message}`));
      } else {
        call.resolve(message.result);
      }
      return;
    }
    for (const listener of [...this.listeners]) {
      listener(message);
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) {
      message.sessionId = sessionId;
    }
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  // Opens a new tab whose documents get `scripts` before their own, with the shell's side of
  // the bridge played by `shell` (see Shell below).
  // With `frames`, documents of cross-origin frames (which run in processes of their own) get
  // the scripts too, as a host that injects into every frame would do.
  async newPage(scripts, shell, { frames = false } = {}) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, targetId, sessionId, shell);
    await page.init(scripts, frames);
    return page;
  }

  async close() {
    if (!this.exited) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.send('Browser.close').catch(() => {});
      await exited;
    }
    rmSync(this.profile, { recursive: true, force: true });
  }
}

const bindingName = '__dornavikTestPost';

// What the native side would do with posted messages: hand them to the test. The real hosts
// install their own; this one only has to reach the binding.
const postMessageShim = `(function () {
  const post = (message) => window.${bindingName}(String(message));
  if (!window.chrome) { window.chrome = {}; }
  window.chrome.webview = { postMessage: post };
})();`;

export class Page {
  constructor(browser, targetId, sessionId, shell) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.shell = shell;
    this.loadWaiters = [];
    this.windowOpens = [];
    this.console = [];
    this.onEvent = (message) => {
      if (message.sessionId === this.sessionId) {
        this.handle(message.method, message.params);
      }
    };
    browser.listeners.add(this.onEvent);
  }

  send(method, params) {
    return this.browser.send(method, params, this.sessionId);
  }

  async init(scripts, frames) {
    this.scripts = scripts;
    if (frames) {
      await this.send('Target.setAutoAttach', {
        autoAttach: true,
        waitForDebuggerOnStart: true,
        flatten: true,
      });
    }
    await this.send('Page.enable');
    await this.send('Runtime.enable');
    for (const source of scripts) {
      await this.send('Page.addScriptToEvaluateOnNewDocument', { source });
    }
    await this.send('Page.addScriptToEvaluateOnNewDocument', { source: postMessageShim });
    await this.send('Runtime.addBinding', { name: bindingName });
    await this.send('Fetch.enable', { patterns: [{ urlPattern: 'http://ipc.localhost/*' }] });
  }

  handle(method, params) {
    switch (method) {
      case 'Page.loadEventFired':
        for (const resolve of this.loadWaiters.splice(0)) {
          resolve();
        }
        break;
      case 'Target.attachedToTarget':
        this.prepareFrame(params.sessionId).catch((e) => console.error('frame set-up failed:', e));
        break;
      case 'Page.windowOpen':
        this.windowOpens.push(params.url);
        break;
      case 'Runtime.consoleAPICalled':
        this.console.push({
          type: params.type,
          args: params.args.map((a) => (a.value !== undefined ? a.value : a.description)),
        });
        break;
      case 'Runtime.bindingCalled':
        if (params.name === bindingName) {
          this.shell.posted(this, params.payload);
        }
        break;
      case 'Fetch.requestPaused':
        this.shell.request(this, params).catch((e) => {
          console.error('shell stand-in failed:', e);
        });
        break;
      default:
        break;
    }
  }

  async prepareFrame(frameSession) {
    await this.browser.send('Page.enable', {}, frameSession);
    for (const source of this.scripts) {
      await this.browser.send('Page.addScriptToEvaluateOnNewDocument', { source }, frameSession);
    }
    await this.browser.send('Runtime.runIfWaitingForDebugger', {}, frameSession);
  }

  async goto(url) {
    const loaded = new Promise((resolve) => this.loadWaiters.push(resolve));
    const { errorText } = await this.send('Page.navigate', { url });
    if (errorText) {
      throw new Error(`navigation to ${url} failed: ${errorText}`);
    }
    await loaded;
  }

  async reload() {
    const loaded = new Promise((resolve) => this.loadWaiters.push(resolve));
    await this.send('Page.reload');
    await loaded;
  }

  // Evaluates an expression in the top-level document, awaiting a promise, and returns its
  // value; a thrown exception becomes a rejection with its description.
  async eval(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails) {
      const text = exceptionDetails.exception?.description ?? exceptionDetails.text;
      throw new Error(`page threw: ${text}`);
    }
    return result.value;
  }

  // A real mouse click (pressed and released) at the centre of the element `selector` matches.
  async click(selector, { modifiers = 0, button = 'left' } = {}) {
    const { x, y } = await this.eval(`(() => {
      const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    })()`);
    const base = { x, y, modifiers, button, clickCount: 1 };
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', ...base });
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', ...base });
  }

  async close() {
    this.browser.listeners.delete(this.onEvent);
    await this.browser.send('Target.closeTarget', { targetId: this.targetId });
  }
}

const modifierBits = { alt: 1, ctrl: 2, meta: 4, shift: 8 };
export const modifiers = (...names) => names.reduce((bits, name) => bits | modifierBits[name], 0);

const corsHeaders = [
  { name: 'Access-Control-Allow-Origin', value: '*' },
  { name: 'Access-Control-Expose-Headers', value: 'Velqo-Response' },
];

// Plays the shell's side of the bridge. Every protocol request and posted message is recorded;
// `answer` decides what a protocol request gets: {fail: true} makes it a network failure,
// otherwise {status, headers, body} (body a string or a Buffer). The default answer refuses the
// command the way the shell does.
export class Shell {
  constructor() {
    this.requests = [];
    this.messages = [];
    this.answer = (request) => refusal(request.cmd);
    this.onMessage = () => {};
  }

  async request(page, params) {
    const { requestId, request } = params;
    if (request.method === 'OPTIONS') {
      await page.send('Fetch.fulfillRequest', {
        requestId,
        responseCode: 200,
        responseHeaders: [{ name: 'Access-Control-Allow-Headers', value: '*' }, ...corsHeaders],
        body: '',
      });
      return;
    }
    const recorded = {
      method: request.method,
      url: request.url,
      cmd: decodeURIComponent(new URL(request.url).pathname.slice(1)),
      headers: lowerCaseKeys(request.headers),
      body: requestBody(request),
    };
    this.requests.push(recorded);
    const answer = this.answer(recorded);
    if (answer.fail) {
      await page.send('Fetch.failRequest', { requestId, errorReason: 'Failed' });
      return;
    }
    const headers = Object.entries(answer.headers || {}).map(([name, value]) => ({ name, value }));
    await page.send('Fetch.fulfillRequest', {
      requestId,
      responseCode: answer.status ?? 200,
      responseHeaders: [...headers, ...corsHeaders],
      body: Buffer.from(answer.body ?? '').toString('base64'),
    });
  }

  posted(page, text) {
    this.messages.push(text);
    this.onMessage(page, text);
  }
}

export function refusal(cmd) {
  return {
    status: 200,
    headers: { 'Content-Type': 'application/json', 'Velqo-Response': 'error' },
    body: JSON.stringify(`Command ${cmd} not allowed by ACL`),
  };
}

function lowerCaseKeys(headers) {
  return Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
}

function requestBody(request) {
  if (request.postDataEntries) {
    return Buffer.concat(
      request.postDataEntries.map((entry) => Buffer.from(entry.bytes ?? '', 'base64')),
    );
  }
  return Buffer.from(request.postData ?? '', 'utf8');
}

// Waits until `check()` returns a truthy value; the page and the shell stand-in answer
// asynchronously. Gives up after a generous bound so a broken script fails instead of hanging.
export async function until(check, what) {
  for (let i = 0; i < 500; i++) {
    const value = await check();
    if (value) {
      return value;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`gave up waiting for ${what}`);
}
