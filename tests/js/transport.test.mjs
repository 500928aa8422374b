// The invoke transports as a page sees them: what goes on the wire, how answers are read, and
// the switch to posted messages when the protocol fails.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Browser, Shell, composedScripts, refusal, startServer, until } from './harness.mjs';

const invokeKey = 'k3y.Of-Z85:chars+=^!/*?&<>()[]{}@%$#';
const warningText = 'IPC custom protocol failed, Velqo will now use the postMessage interface instead';

let browser;
let server;
let scripts;

before(async () => {
  const composed = composedScripts(['--invoke-key', invokeKey]);
  scripts = [...composed.initialization, composed.ipc_object];
  server = await startServer({ '/page.html': '<!doctype html><title>page</title>' });
  browser = Browser.launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// A fresh tab on the test page, with its own shell stand-in.
async function openPage(shell = new Shell()) {
  const page = await browser.newPage(scripts, shell);
  await page.goto(`${server.origin}/page.html`);
  return { page, shell };
}

// Settles an invoke in the page and reports how: ['resolved', value] or ['rejected', value].
// ArrayBuffers are returned as arrays of their bytes so they survive the trip to the test.
const settle = (call) => `${call}.then(
  (v) => ['resolved', v instanceof ArrayBuffer ? { bytes: [...new Uint8Array(v)] } : v],
  (e) => ['rejected', e instanceof Error ? 'Error: ' + e.message : e])`;

// Answers posted messages the way the shell does for a refused command: a script call of the
// error callback.
function refuseMessages(shell) {
  shell.onMessage = (page, text) => {
    const message = JSON.parse(text);
    const value = JSON.stringify(`Command ${message.cmd} not allowed by ACL`);
    page
      .eval(`window.__VELQO_INTERNALS__.runCallback(${message.error}, ${value})`)
      .catch(() => {});
  };
}

describe('protocol transport', () => {
  test('a refused command rejects the promise with the refusal text', async () => {
    const { page, shell } = await openPage();
    const outcome = await page.eval(
      settle(`window.__VELQO_INTERNALS__.invoke('plugin:opener|open_url', { url: 'https://a.example/' })`),
    );
    assert.deepEqual(outcome, ['rejected', 'Command plugin:opener|open_url not allowed by ACL']);
    assert.equal(shell.requests.length, 1);
    const [request] = shell.requests;
    assert.equal(request.method, 'POST');
    assert.equal(request.url, 'http://ipc.localhost/plugin%3Aopener%7Copen_url');
    assert.equal(request.headers.origin, server.origin);
    await page.close();
  });

  test('the bridge headers replace caller headers of the same name, others are kept', async () => {
    const { page, shell } = await openPage();
    await page.eval(
      settle(`window.__VELQO_INTERNALS__.invoke('plugin:a|b', {}, {
        headers: { 'Velqo-Invoke-Key': 'forged', 'velqo-callback': '1', 'X-Extra': 'kept' } })`),
    );
    const { headers } = shell.requests[0];
    assert.equal(headers['velqo-invoke-key'], invokeKey);
    assert.equal(headers['x-extra'], 'kept');
    assert.equal(headers['content-type'], 'application/json');
    assert.match(headers['velqo-callback'], /^\d+$/);
    assert.match(headers['velqo-error'], /^\d+$/);
    assert.notEqual(headers['velqo-callback'], '1');
    assert.notEqual(headers['velqo-callback'], headers['velqo-error']);
    await page.close();
  });

  test('payloads are encoded by type', async () => {
    const cases = [
      {
        name: 'ArrayBuffer goes as raw bytes',
        payload: 'new Uint8Array([1, 2, 255]).buffer',
        contentType: 'application/octet-stream',
        body: Buffer.from([1, 2, 255]),
      },
      {
        name: 'Uint8Array goes as raw bytes',
        payload: 'new Uint8Array([0, 128, 7])',
        contentType: 'application/octet-stream',
        body: Buffer.from([0, 128, 7]),
      },
      {
        name: 'a view on part of a buffer sends only its bytes',
        payload: 'new DataView(new Uint8Array([9, 8, 7, 6]).buffer, 1, 2)',
        contentType: 'application/octet-stream',
        body: Buffer.from([8, 7]),
      },
      {
        // The value goes to fetch unchanged, and fetch sends an array as its string form.
        name: 'an Array is handed to fetch as it is',
        payload: '[1, 2, 3]',
        contentType: 'application/octet-stream',
        body: Buffer.from('1,2,3'),
      },
      {
        name: 'Map, Uint8Array and ArrayBuffer inside an object become JSON',
        payload: `{ m: new Map([['a', 1], ['b', [true]]]), u: new Uint8Array([1, 2]),
                   b: new Uint8Array([3, 4]).buffer, n: null, s: 'x' }`,
        contentType: 'application/json',
        json: { m: { a: 1, b: [true] }, u: [1, 2], b: [3, 4], n: null, s: 'x' },
      },
      {
        name: 'an object with the ipc conversion method is replaced by its result',
        payload: `{ v: { __VELQO_TO_IPC_KEY__() { return { converted: 1 }; } },
                   w: new (class { __VELQO_TO_IPC_KEY__() { return 'from prototype'; } })() }`,
        contentType: 'application/json',
        json: { v: { converted: 1 }, w: 'from prototype' },
      },
      {
        name: 'a URL becomes its address text',
        payload: `{ url: new URL('https://a.example/p?q=1#f') }`,
        contentType: 'application/json',
        json: { url: 'https://a.example/p?q=1#f' },
      },
      {
        name: 'a missing payload is an empty object',
        payload: 'undefined',
        contentType: 'application/json',
        json: {},
      },
    ];
    const { page, shell } = await openPage();
    for (const c of cases) {
      shell.requests.length = 0;
      await page.eval(settle(`window.__VELQO_INTERNALS__.invoke('plugin:p|q', ${c.payload})`));
      const [request] = shell.requests;
      assert.equal(request.headers['content-type'], c.contentType, c.name);
      if (c.json !== undefined) {
        assert.deepEqual(JSON.parse(request.body.toString('utf8')), c.json, c.name);
      } else {
        assert.deepEqual(request.body, c.body, c.name);
      }
    }
    await page.close();
  });

  test('answers are read by their content type and Velqo-Response header', async () => {
    const cases = [
      {
        name: 'JSON success',
        answer: { headers: { 'Velqo-Response': 'ok', 'Content-Type': 'application/json' }, body: '{"a":[1]}' },
        outcome: ['resolved', { a: [1] }],
      },
      {
        name: 'text success',
        answer: { headers: { 'Velqo-Response': 'ok', 'Content-Type': 'text/plain' }, body: 'plain' },
        outcome: ['resolved', 'plain'],
      },
      {
        name: 'byte success',
        answer: {
          headers: { 'Velqo-Response': 'ok', 'Content-Type': 'application/octet-stream' },
          body: Buffer.from([0, 255]),
        },
        outcome: ['resolved', { bytes: [0, 255] }],
      },
      {
        name: 'the content type is cut at its first comma',
        answer: {
          headers: { 'Velqo-Response': 'ok', 'Content-Type': 'application/json, text/plain' },
          body: '7',
        },
        outcome: ['resolved', 7],
      },
      {
        name: 'a content type with parameters is neither JSON nor text',
        answer: {
          headers: { 'Velqo-Response': 'ok', 'Content-Type': 'application/json; charset=utf-8' },
          body: '1',
        },
        outcome: ['resolved', { bytes: [0x31] }],
      },
      {
        name: 'no content type reads bytes',
        answer: { headers: { 'Velqo-Response': 'ok' }, body: 'ab' },
        outcome: ['resolved', { bytes: [0x61, 0x62] }],
      },
      {
        name: 'JSON failure',
        answer: refusal('plugin:x|y'),
        outcome: ['rejected', 'Command plugin:x|y not allowed by ACL'],
      },
      {
        name: 'a parse failure of the endpoint has no Velqo-Response and rejects with its text',
        answer: { status: 500, headers: { 'Content-Type': 'text/plain' }, body: 'missing Origin header' },
        outcome: ['rejected', 'missing Origin header'],
      },
      {
        name: 'only exactly "ok" is a success',
        answer: { headers: { 'Velqo-Response': 'OK', 'Content-Type': 'text/plain' }, body: 'x' },
        outcome: ['rejected', 'x'],
      },
    ];
    const { page, shell } = await openPage();
    for (const c of cases) {
      shell.answer = () => c.answer;
      const outcome = await page.eval(settle(`window.__VELQO_INTERNALS__.invoke('plugin:r|s')`));
      assert.deepEqual(outcome, c.outcome, c.name);
    }
    // None of these answers is a transport failure: every call went over the protocol.
    assert.equal(shell.requests.length, cases.length);
    assert.equal(shell.messages.length, 0);
    await page.close();
  });

  test('a callback that throws does not send the call again', async () => {
    const { page, shell } = await openPage();
    shell.answer = () => ({
      headers: { 'Velqo-Response': 'ok', 'Content-Type': 'application/json' },
      body: '1',
    });
    await page.eval(`new Promise((resolve) => {
      const internals = window.__VELQO_INTERNALS__;
      const callback = internals.transformCallback(() => { setTimeout(resolve, 50); throw new Error('page bug'); }, true);
      const error = internals.transformCallback(() => {}, true);
      internals.ipc({ cmd: 'plugin:t|u', callback, error, payload: {} });
    })`);
    const next = await page.eval(settle(`window.__VELQO_INTERNALS__.invoke('plugin:t|v')`));
    assert.deepEqual(next, ['resolved', 1]);
    assert.deepEqual(
      shell.requests.map((r) => r.cmd),
      ['plugin:t|u', 'plugin:t|v'],
    );
    assert.equal(shell.messages.length, 0);
    await page.close();
  });

  test('the invoke key is not in the text of any bridge function', async () => {
    const { page } = await openPage();
    const texts = await page.eval(`(() => {
      const internals = window.__VELQO_INTERNALS__;
      return Object.getOwnPropertyNames(internals)
        .filter((name) => typeof internals[name] === 'function')
        .map((name) => String(internals[name]));
    })()`);
    assert.ok(texts.length >= 7);
    for (const text of texts) {
      assert.ok(!text.includes(invokeKey), text);
    }
    await page.close();
  });
});

describe('message transport after a protocol failure', () => {
  const failures = [
    { name: 'a failed request', answer: { fail: true } },
    {
      name: 'an answer whose JSON body does not parse',
      answer: { headers: { 'Velqo-Response': 'ok', 'Content-Type': 'application/json' }, body: '{' },
    },
  ];
  for (const failure of failures) {
    test(`${failure.name} resends the call as a posted message`, async () => {
      const shell = new Shell();
      shell.answer = () => failure.answer;
      refuseMessages(shell);
      const { page } = await openPage(shell);

      const outcome = await page.eval(
        settle(`window.__VELQO_INTERNALS__.invoke('plugin:m|n', { a: 1 }, { headers: { 'X-H': 'v' } })`),
      );
      assert.deepEqual(outcome, ['rejected', 'Command plugin:m|n not allowed by ACL']);
      assert.equal(shell.requests.length, 1);
      assert.equal(shell.messages.length, 1);
      const message = JSON.parse(shell.messages[0]);
      assert.deepEqual(Object.keys(message), [
        'cmd',
        'callback',
        'error',
        'options',
        'payload',
        '__VELQO_INVOKE_KEY__',
      ]);
      assert.equal(message.cmd, 'plugin:m|n');
      assert.deepEqual(message.payload, { a: 1 });
      assert.deepEqual(message.options, { headers: { 'X-H': 'v' }, customProtocolIpcBlocked: true });
      assert.equal(message.__VELQO_INVOKE_KEY__, invokeKey);
      // The same call, with the ids of the failed request.
      assert.equal(String(message.callback), shell.requests[0].headers['velqo-callback']);
      assert.equal(String(message.error), shell.requests[0].headers['velqo-error']);
      const warning = page.console.find((c) => c.type === 'warning');
      assert.equal(warning?.args[0], warningText);
      await page.close();
    });
  }

  test('headers given as a Headers object or as pairs are posted as a plain object', async () => {
    const shell = new Shell();
    shell.answer = () => ({ fail: true });
    refuseMessages(shell);
    const { page } = await openPage(shell);
    const forms = [
      ['a Headers object', `new Headers({ 'X-A': '1', 'X-B': '2' })`],
      ['an array of pairs', `[['X-A', '1'], ['X-B', '2']]`],
    ];
    for (const [name, headers] of forms) {
      const outcome = await page.eval(
        settle(`window.__VELQO_INTERNALS__.invoke('plugin:h|h', {}, { headers: ${headers} })`),
      );
      // The shell read the message: the promise settled with its answer.
      assert.deepEqual(outcome, ['rejected', 'Command plugin:h|h not allowed by ACL'], name);
      const message = JSON.parse(shell.messages.at(-1));
      assert.deepEqual(message.options.headers, { 'x-a': '1', 'x-b': '2' }, name);
    }
    await page.close();
  });

  test('a page its host marked makes its first call by message, and no request', async () => {
    const shell = new Shell();
    refuseMessages(shell);
    const composed = composedScripts(['--invoke-key', invokeKey]);
    const page = await browser.newPage([composed.ipc_by_messages, ...scripts], shell);
    await page.goto(`${server.origin}/page.html`);
    const outcome = await page.eval(settle(`window.__VELQO_INTERNALS__.invoke('plugin:first|call')`));
    assert.deepEqual(outcome, ['rejected', 'Command plugin:first|call not allowed by ACL']);
    assert.equal(shell.requests.length, 0, 'no request carried the key');
    assert.equal(shell.messages.length, 1);
    assert.equal(JSON.parse(shell.messages[0]).options.customProtocolIpcBlocked, true);
    // The mark is read once and gone before the page's own scripts.
    assert.equal(await page.eval(`'__VELQO_IPC_BY_MESSAGES__' in window`), false);
    assert.equal(page.console.find((c) => c.type === 'warning'), undefined);
    await page.close();
  });

  test('later calls of the document use messages; a reload goes back to the protocol', async () => {
    const shell = new Shell();
    shell.answer = () => ({ fail: true });
    refuseMessages(shell);
    const { page } = await openPage(shell);
    await page.eval(settle(`window.__VELQO_INTERNALS__.invoke('plugin:first|call')`));
    assert.equal(shell.requests.length, 1);

    shell.answer = (request) => refusal(request.cmd);
    const later = await page.eval(
      settle(`window.__VELQO_INTERNALS__.invoke('plugin:later|call', new Uint8Array([5, 6, 7]).buffer)`),
    );
    assert.deepEqual(later, ['rejected', 'Command plugin:later|call not allowed by ACL']);
    assert.equal(shell.requests.length, 1, 'no protocol request after the failure');
    const message = JSON.parse(shell.messages.at(-1));
    assert.equal(message.cmd, 'plugin:later|call');
    assert.equal(message.options.customProtocolIpcBlocked, true);
    // Without a request body to carry them, the bytes travel as a JSON array.
    assert.deepEqual(message.payload, [5, 6, 7]);

    await page.reload();
    const messagesBefore = shell.messages.length;
    const afterReload = await page.eval(settle(`window.__VELQO_INTERNALS__.invoke('plugin:after|reload')`));
    assert.deepEqual(afterReload, ['rejected', 'Command plugin:after|reload not allowed by ACL']);
    assert.equal(shell.requests.at(-1).cmd, 'plugin:after|reload');
    assert.equal(shell.messages.length, messagesBefore);
    await page.close();
  });

  test('the channel-data fetch goes over the protocol with its header', async () => {
    const { page, shell } = await openPage();
    shell.answer = () => ({
      headers: { 'Velqo-Response': 'error', 'Content-Type': 'application/json' },
      body: JSON.stringify('data not found'),
    });
    const outcome = await page.eval(
      settle(`window.__VELQO_INTERNALS__.invoke('plugin:__VELQO_CHANNEL__|fetch', null,
        { headers: { 'Velqo-Channel-Id': '3' } })`),
    );
    assert.deepEqual(outcome, ['rejected', 'data not found']);
    const [request] = shell.requests;
    assert.equal(request.url, 'http://ipc.localhost/plugin%3A__VELQO_CHANNEL__%7Cfetch');
    assert.equal(request.headers['velqo-channel-id'], '3');
    assert.equal(request.body.toString('utf8'), 'null');
    await page.close();
  });
});
