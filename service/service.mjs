// The local stand-in of the service host: HTTPS (and plain HTTP, on the same loopback port, for
// the service host's http pages) serving app.html and the few pages the end-to-end scenarios
// need. Any host name mapped to this port is served, so one process plays the service host, its
// sub-domains and other sites alike.
import { EventEmitter } from 'node:events';
import { appendFileSync, readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { loadOrCreateCertificate } from './certificate.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const TLS_HANDSHAKE = 0x16;
const STEP_POLL_MS = 20000;

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// Remote steps for the end-to-end suite: the test queues a function for one document (named by
// the id its driver script made up), the document long-polls for it, runs it and reports back.
class StepQueue {
  constructor() {
    this.pending = new Map(); // doc -> [step]
    this.waiting = new Map(); // doc -> res
    this.nextId = 1;
  }
  push(doc, source, arg) {
    const step = { id: this.nextId++, source, arg };
    const res = this.waiting.get(doc);
    if (res && !res.destroyed) {
      this.waiting.delete(doc);
      this.send(res, step, doc);
    } else {
      if (!this.pending.has(doc)) this.pending.set(doc, []);
      this.pending.get(doc).push(step);
    }
    return step.id;
  }
  poll(doc, res) {
    const queue = this.pending.get(doc);
    if (queue && queue.length) return this.send(res, queue.shift(), doc);
    this.waiting.set(doc, res);
    const timer = setTimeout(() => {
      if (this.waiting.get(doc) === res) this.waiting.delete(doc);
      res.writeHead(204).end();
    }, STEP_POLL_MS);
    res.on('close', () => {
      clearTimeout(timer);
      if (this.waiting.get(doc) === res) this.waiting.delete(doc);
    });
  }
  send(res, step, doc) {
    // A document that went away while its poll was pending must not swallow the step.
    res.on('close', () => {
      if (!res.writableFinished) {
        if (!this.pending.has(doc)) this.pending.set(doc, []);
        this.pending.get(doc).unshift(step);
      }
    });
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    res.end(JSON.stringify(step));
  }
}

export async function startService({ stateDir, port = 0, steps = false, requestLog = null } = {}) {
  const { cert, key, spki } = loadOrCreateCertificate(stateDir);
  const events = new EventEmitter();
  const reports = [];
  const requests = [];
  const queue = steps ? new StepQueue() : null;
  const appHtml = readFileSync(join(here, 'app.html'), 'utf8');
  const driverJs = readFileSync(join(here, 'driver.js'), 'utf8');

  // Any page asked for with ?transport=message forbids connections to the ipc address, which
  // makes the bridge fall back to posted messages.
  function html(res, body, extraHeaders = {}, url = null) {
    if (url && url.searchParams.get('transport') === 'message') {
      extraHeaders = { ...extraHeaders, 'Content-Security-Policy': "connect-src 'self'" };
    }
    // Scenarios run in every page this service serves, frames included.
    const withDriver = queue ? body.replace('<head>', '<head><script src="/e2e/driver.js"></script>') : body;
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store', ...extraHeaders });
    res.end(withDriver);
  }

  function genericPage(host, path, secure) {
    return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(host)}</title></head>
<body><h1>A page of ${escapeHtml(host)}</h1><p>${secure ? 'https' : 'http'}, ${escapeHtml(path)}</p>
<p><a href="https://${escapeHtml(host)}/app.html">app.html on this host</a></p></body></html>`;
  }

  // A page that asks the browser to load a link ahead of the user: speculation rules for the
  // address `to` (?action=prefetch|prerender, ?eagerness=...), either as a list of that one
  // address or, with ?source=document, for every link of the page. Its one link covers the page,
  // for a click anywhere.
  function speculationPage(url) {
    const to = url.searchParams.get('to') || '/';
    const action = url.searchParams.get('action') === 'prerender' ? 'prerender' : 'prefetch';
    const rule = url.searchParams.get('source') === 'document'
      ? { source: 'document', where: { selector_matches: 'a' } }
      : { source: 'list', urls: [to] };
    const eagerness = url.searchParams.get('eagerness');
    if (eagerness) rule.eagerness = eagerness;
    // Inside a script element only "</" can end it early.
    const rules = JSON.stringify({ [action]: [rule] }).replace(/<\//g, '<\\/');
    return `<!doctype html><html><head><meta charset="utf-8"><title>speculation</title>
<script type="speculationrules">${rules}</script></head>
<body><a id="link" href="${escapeHtml(to)}" style="position: fixed; inset: 0; display: block">link</a></body></html>`;
  }

  async function handle(req, res) {
    const secure = Boolean(req.socket.encrypted);
    const host = req.headers.host || 'localhost';
    const url = new URL(req.url, `${secure ? 'https' : 'http'}://${host}`);
    // `purpose`: the browser's Sec-Purpose header, set on requests it makes ahead of the user
    // (a prefetch, a prerender).
    const entry = { method: req.method, secure, host, path: url.pathname, search: url.search, purpose: req.headers['sec-purpose'], at: process.hrtime.bigint() };
    requests.push(entry);
    events.emit('request', entry);
    if (requestLog) {
      const line = (what) => appendFileSync(requestLog, `${new Date().toISOString()} ${what} ${req.method} ${req.url} ${secure ? 'tls' : 'plain'} port=${req.socket.remotePort}\n`);
      line('start');
      res.on('finish', () => line(`finish ${res.statusCode}`));
      res.on('close', () => line(res.writableFinished ? 'closed' : 'closed unfinished'));
    }

    if (req.method === 'POST' && url.pathname === '/report') {
      const text = (await readBody(req)).toString('utf8');
      let body;
      try {
        body = JSON.parse(text);
      } catch {
        res.writeHead(400, { 'Content-Type': 'text/plain' }).end('report must be JSON');
        return;
      }
      const report = { host, secure, ...body };
      if (requestLog && Array.isArray(body.retried) && body.retried.length) {
        appendFileSync(requestLog, `${new Date().toISOString()} page ${body.doc} retried: ${body.retried.join(' | ')}\n`);
      }
      reports.push(report);
      events.emit('report', report);
      res.writeHead(204).end();
      return;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { 'Content-Type': 'text/plain' }).end('method not allowed');
      return;
    }
    switch (url.pathname) {
      case '/':
        res.writeHead(302, { Location: '/app.html' }).end();
        return;
      case '/app.html':
        html(res, appHtml, {}, url);
        return;
      case '/redirect': {
        const to = url.searchParams.get('to');
        if (!to) {
          res.writeHead(400, { 'Content-Type': 'text/plain' }).end('missing ?to=');
          return;
        }
        res.writeHead(302, { Location: to, 'Cache-Control': 'no-store' }).end();
        return;
      }
      case '/set-cookie': {
        const name = url.searchParams.get('name') || 'dornavik';
        const value = url.searchParams.get('value') || '1';
        const expires = new Date(Date.now() + 365 * 24 * 3600 * 1000).toUTCString();
        res.writeHead(200, {
          'Set-Cookie': `${encodeURIComponent(name)}=${encodeURIComponent(value)}; Expires=${expires}; Path=/; Secure; SameSite=Lax`,
          'Content-Type': 'application/json',
          'Cache-Control': 'no-store',
        });
        res.end(JSON.stringify({ name, value, expires }));
        return;
      }
      case '/cookies':
        res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
        res.end(JSON.stringify({ cookie: req.headers.cookie || '' }));
        return;
      case '/reports':
        res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
        res.end(JSON.stringify(reports));
        return;
      case '/speculation.html':
        html(res, speculationPage(url));
        return;
      case '/e2e/driver.js':
        if (!queue) break;
        res.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-store' });
        res.end(driverJs);
        return;
      case '/e2e/next':
        if (!queue) break;
        queue.poll(url.searchParams.get('doc') || '', res);
        return;
      default:
        if (url.pathname.endsWith('.html')) {
          // A page that a speculative load of another origin may take: it must opt in to a
          // credentialed prerender of a sub-domain.
          const optIn = url.searchParams.has('optin') ? { 'Supports-Loading-Mode': 'credentialed-prerender' } : {};
          html(res, genericPage(host, url.pathname, secure), optIn, url);
          return;
        }
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
  }

  const onRequest = (req, res) => {
    handle(req, res).catch((error) => {
      if (!res.headersSent) res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end(String(error));
    });
  };
  const tlsServer = https.createServer({ key, cert }, onRequest);
  const plainServer = http.createServer(onRequest);
  // One port for both: the first byte tells a TLS handshake from a plain HTTP request, so the
  // browser's host mapping (which carries one port) reaches both http and https pages.
  const sockets = new Set();
  const front = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.once('data', (chunk) => {
      socket.pause();
      socket.unshift(chunk);
      (chunk[0] === TLS_HANDSHAKE ? tlsServer : plainServer).emit('connection', socket);
      process.nextTick(() => socket.resume());
    });
    socket.on('error', () => {});
  });
  await new Promise((resolve, reject) => {
    front.once('error', reject);
    front.listen(port, '127.0.0.1', resolve);
  });

  return {
    port: front.address().port,
    spki,
    events,
    reports,
    requests,
    // Queue a function to run in the document `doc`; resolves with what it returned.
    run(doc, fn, arg = null) {
      if (!queue) throw new Error('service started without steps');
      const id = queue.push(doc, fn.toString(), arg);
      return new Promise((resolve, reject) => {
        const onReport = (r) => {
          if (r.kind !== 'result' || r.step !== id) return;
          events.off('report', onReport);
          if (r.error !== undefined) reject(new Error(`step failed in the page: ${r.error}`));
          else resolve(r.result);
        };
        events.on('report', onReport);
      });
    },
    // Resolves with the first report (already received or to come) that satisfies `match`.
    waitForReport(match, from = 0) {
      const seen = reports.slice(from).find(match);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve) => {
        const onReport = (r) => {
          if (!match(r)) return;
          events.off('report', onReport);
          resolve(r);
        };
        events.on('report', onReport);
      });
    },
    close() {
      return new Promise((resolve) => {
        front.close(() => resolve());
        for (const socket of sockets) socket.destroy();
      });
    },
  };
}
