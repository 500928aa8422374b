// Runs the real program over headless Chromium against the local service, with a recording
// stand-in for the system's default handler on PATH.
import { spawn, execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startService as startPlainService } from '../../service/service.mjs';

export const PROGRAM = process.env.DORNAVIK_PROGRAM;
export const HOST = process.env.DORNAVIK_SERVICE_HOST || 'dornavik.example';

// Waits are guarded so that a broken program fails the suite instead of hanging it; the guard is
// generous and never decides a result by itself. One that gives up says what it waited for and
// shows the last lines of every program the suite started and of its browser.
export const GUARD_MS = Number(process.env.DORNAVIK_E2E_GUARD_MS || 60000);

export async function guarded(promise, what, ms = GUARD_MS) {
  let timer;
  const guard = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`gave up waiting for ${what} after ${ms} ms\n${lastLines()}`)), ms);
    // A wait that lost a race (see Promise.race) must not keep the suite's process alive.
    timer.unref();
  });
  try {
    return await Promise.race([promise, guard]);
  } finally {
    clearTimeout(timer);
  }
}

// Looks with `check` every `everyMs` until it gives a value other than undefined, for at most
// one guard's time; the looking stops when the guard gives up, so nothing keeps the suite alive.
export async function waitUntil(check, what, everyMs = 50) {
  let looking = true;
  try {
    return await guarded((async () => {
      while (looking) {
        const value = await check();
        if (value !== undefined) return value;
        await sleep(everyMs);
      }
    })(), what);
  } finally {
    looking = false;
  }
}

// An opt-in trace for a run that stalls: with DORNAVIK_E2E_TRACE_DIR set, the service logs every
// request as it arrives and as it ends, and a program built with DORNAVIK_DEVTOOLS_TRACE=ON writes
// every DevTools message both ways, each start to a file of its own, into that folder.
const TRACE_DIR = process.env.DORNAVIK_E2E_TRACE_DIR;

// Every program the suite started, newest last.
const programs = [];

function tail(text, count = 15) {
  const lines = text.split('\n').filter(Boolean).slice(-count);
  return lines.length ? lines.map((line) => `    ${line}`).join('\n') : '    (nothing)';
}

// The browser's log, without its complaints about a missing system bus.
function fileTail(path) {
  if (!path) return '    (not kept)';
  try {
    return tail(readFileSync(path, 'utf8').split('\n').filter((line) => !line.includes(':dbus/')).join('\n'));
  } catch {
    return '    (no log)';
  }
}

// What the programs and their browsers said last: for a run that stops early.
export function lastLines() {
  return programs
    .map((p) => `  program ${p.child.pid} (${p.state()}), standard error:\n${tail(p.stderr())}\n  its browser's log:\n${fileTail(p.browserLog)}`)
    .join('\n');
}

// The local service, with every wait on it guarded; a little longer than a caller's own guard,
// which says better what it waited for.
export async function startService(options) {
  const service = await startPlainService({ ...options, requestLog: TRACE_DIR && join(TRACE_DIR, 'service-requests.log') });
  const { run, waitForReport, close } = service;
  const ms = GUARD_MS + 1000;
  return Object.assign(service, {
    run: (doc, fn, arg) => guarded(run(doc, fn, arg), `the page to run the step ${fn.name || String(fn).slice(0, 60)}`, ms),
    waitForReport: (match, from) => guarded(waitForReport(match, from), `a report matching ${String(match).slice(0, 120)}`, ms),
    close: () => guarded(close(), 'the service to close'),
  });
}

// The system's default handler, as the program reaches it through PATH: each call appends the
// address it was given, one line each, with the name of the process that called it.
export class Recorder {
  constructor(dir) {
    this.bin = join(dir, 'bin');
    this.file = join(dir, 'opened.txt');
    mkdirSync(this.bin, { recursive: true });
    writeFileSync(this.file, '');
    const script = `#!/bin/sh\nparent=$(cat /proc/$PPID/comm 2>/dev/null)\nprintf '%s\\t%s\\n' "$parent" "$1" >> '${this.file}'\n`;
    for (const name of ['xdg-open']) {
      writeFileSync(join(this.bin, name), script);
      chmodSync(join(this.bin, name), 0o755);
    }
  }
  entries() {
    return readFileSync(this.file, 'utf8').split('\n').filter(Boolean).map((line) => {
      const tab = line.indexOf('\t');
      return { caller: line.slice(0, tab), address: line.slice(tab + 1) };
    });
  }
  addresses() {
    return this.entries().map((e) => e.address);
  }
  // Resolves with every address recorded once `address` has been.
  waitFor(address) {
    return waitUntil(() => {
      const all = this.addresses();
      return all.includes(address) ? all : undefined;
    }, `the default handler to receive ${address}`);
  }
}

export function browserArguments(service) {
  // Every *.example name is this one local service; the certificate is trusted by its key alone.
  return [
    `--host-resolver-rules="MAP ${HOST} 127.0.0.1:${service.port}, MAP *.${HOST} 127.0.0.1:${service.port}, MAP *.example 127.0.0.1:${service.port}"`,
    `--ignore-certificate-errors-spki-list=${service.spki}`,
  ].join(' ');
}

// One start of the program. `home` holds the profile, so two starts with the same home share it.
// `browserLog`: keep the browser's own log for a run that stops early (off for measurements).
export function startProgram({ service, recorder, home, display = null, program = PROGRAM, args = [], extraEnv = {}, browserLog = true }) {
  const env = {
    ...process.env,
    PATH: `${recorder.bin}:${process.env.PATH}`,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    ...(display ? { DISPLAY: display } : { WEBVIEW2_HEADLESS: '1' }),
    WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: browserArguments(service),
    ...extraEnv,
  };
  // The browser's own log, kept beside the home (never in it: the profile is searched for what
  // must not be written) for the last lines of a run that stops early.
  const logFile = browserLog ? `${home}-browser-${programs.length + 1}.log` : null;
  if (logFile) env.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS += ` --enable-logging --log-file=${logFile}`;
  if (!display) delete env.DISPLAY;
  delete env.WEBVIEW2_USER_DATA_FOLDER;
  if (TRACE_DIR) env.DORNAVIK_DEVTOOLS_TRACE = join(TRACE_DIR, `devtools-${process.pid}-${programs.length + 1}.log`);
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  child.stdout.on('data', () => {});
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const running = () => child.exitCode === null && child.signalCode === null;
  const started = {
    child,
    exited,
    browserLog: logFile,
    stderr: () => stderr,
    state: () => (running() ? 'running' : `ended with ${child.exitCode ?? child.signalCode}`),
    // Closes the window the way its browser ending does, and makes sure nothing is left behind
    // (a browser left running would keep the profile locked for the next start).
    async end() {
      if (!running()) return;
      const browser = this.browserPid();
      if (browser) process.kill(browser, 'SIGTERM');
      const ended = await Promise.race([exited.then(() => true), sleep(10000).then(() => false)]);
      if (!ended) {
        if (browser) {
          try {
            process.kill(browser, 'SIGKILL');
          } catch {}
        }
        child.kill('SIGKILL');
        await guarded(exited, `program ${child.pid} to end after SIGKILL`);
      }
    },
    // The browser the program started (its direct child), for closing the window from outside.
    browserPid() {
      if (!running()) return undefined;
      // Children are listed under the thread that started them.
      const children = readdirSync(`/proc/${child.pid}/task`).flatMap((task) => {
        try {
          return readFileSync(`/proc/${child.pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
        } catch {
          return [];
        }
      });
      return children.map(Number).find((pid) => {
        try {
          return readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('chrom');
        } catch {
          return false;
        }
      });
    },
  };
  programs.push(started);
  return started;
}

// A display of our own, so that a window can be closed the way a user closes it.
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let log = '';
  xvfb.stderr.on('data', (d) => {
    log += d;
  });
  const number = await guarded(new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('exit', () => reject(new Error(`Xvfb ended: ${log}`)));
  }), 'Xvfb to start');
  return {
    display: `:${number}`,
    close() {
      xvfb.kill('SIGTERM');
    },
  };
}

function findWindow(env) {
  return waitUntil(() => {
    try {
      const found = execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'chromium'], { env }).toString().trim();
      if (found) return found.split('\n')[0];
    } catch {
      // no window yet
    }
    return undefined;
  }, 'the window to show', 100);
}

// How many windows of the browser are mapped on the display now.
export function visibleWindows(display) {
  const env = { ...process.env, DISPLAY: display };
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'chromium'], { env }).toString().trim().split('\n').length;
  } catch {
    return 0; // xdotool finds none
  }
}

// xdotool run without holding up the suite's process, which is also the service: a page's
// request must never wait for a pointer or a window to settle.
const xdotool = (args, env) => promisify(execFile)('xdotool', args, { env });

// Resizes the program's window from outside, as the user dragging its frame would.
export async function resizeWindow(display, width, height) {
  const env = { ...process.env, DISPLAY: display };
  const id = await findWindow(env);
  await xdotool(['windowsize', '--sync', id, String(width), String(height)], env);
}

// Clicks the middle of the program's window as the user would: a real pointer, with `keys` held
// (xdotool names: ctrl, shift) and `button` 1 (left) or 2 (middle), after resting on the spot for
// `restMs` (what a page's hover handlers see).
export async function clickWindow(display, { keys = [], button = 1, restMs = 0 } = {}) {
  const env = { ...process.env, DISPLAY: display };
  const id = await findWindow(env);
  const held = keys.flatMap((k) => ['keydown', k]);
  const released = keys.flatMap((k) => ['keyup', k]);
  // Every click starts with a move from a spot beside it: a move made with --sync waits until the
  // pointer has moved, and when it is already on the spot (the last click left it there) xdotool
  // only gives up after about 17 seconds. The move onto the spot also starts a rest.
  const approach = ['mousemove', '--window', id, '--sync', '380', '280', ...(restMs ? ['sleep', '0.05'] : [])];
  const stay = restMs ? ['sleep', String(restMs / 1000)] : [];
  await xdotool([...approach, 'mousemove', '--window', id, '--sync', '400', '300', ...stay, ...held, 'click', String(button), ...released], env);
}

// Closes the program's window with the keyboard, as a user would (Ctrl+W closes an app window).
export async function closeWindow(display) {
  const env = { ...process.env, DISPLAY: display };
  const id = await findWindow(env);
  await xdotool(['windowfocus', '--sync', id, 'key', '--clearmodifiers', 'ctrl+w'], env);
}

export function makeHome() {
  return mkdtempSync(join(tmpdir(), 'dornavik-e2e-'));
}

// Removes a home and the browser logs kept beside it. The browser's helpers may still be writing
// into the profile for a moment after the program has ended.
export function removeHome(home) {
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  for (const p of programs) if (p.browserLog) rmSync(p.browserLog, { force: true });
}

export { sleep, existsSync, readdirSync, execFileSync };
