// Parts of the core bundle whose behaviour the composed page cannot reach: the dispatcher under
// patterns other than the one this program runs, and the invoke queue for scripts that run
// before the dispatcher exists. Each part runs on its own in a bare script context.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';
import { webcrypto } from 'node:crypto';

import { until } from './harness.mjs';

function part(name, values = {}) {
  const source = process.env.DORNAVIK_SOURCE_DIR;
  assert.ok(source, 'DORNAVIK_SOURCE_DIR must name the source tree');
  let text = readFileSync(join(source, 'bridge', 'js', `${name}.js`), 'utf8');
  for (const [placeholder, value] of Object.entries(values)) {
    text = text.replaceAll(placeholder, JSON.stringify(value));
  }
  return text;
}

function run(text, window) {
  const context = vm.createContext({ window, console: window.console, setInterval, clearInterval });
  vm.runInContext(text, context);
}

test('the dispatcher forwards under brownfield and names any other pattern as an error', () => {
  const cases = [
    ['brownfield', [], 1],
    [
      'error',
      ['Velqo IPC found a Velqo Pattern, but it was an error. Check for other log messages to find the cause.'],
      0,
    ],
    ['isolation', ['Velqo IPC did not find a Velqo Pattern that it understood.'], 0],
    [undefined, ['Velqo IPC did not find a Velqo Pattern that it understood.'], 0],
  ];
  for (const [pattern, errors, forwarded] of cases) {
    const logged = [];
    const sent = [];
    const window = {
      console: { error: (text) => logged.push(text) },
      __VELQO_INTERNALS__: {
        __VELQO_PATTERN__: { pattern },
        postMessage: (message) => sent.push(message),
      },
    };
    run(part('pattern_dispatcher'), window);
    const message = { cmd: 'plugin:a|b', callback: 1, error: 2, payload: {} };
    window.__VELQO_INTERNALS__.ipc(message);
    assert.deepEqual(logged, errors, String(pattern));
    assert.equal(sent.length, forwarded, String(pattern));
    if (forwarded) {
      assert.equal(sent[0], message, 'forwarded unchanged');
    }
  }
});

test('invokes made before the dispatcher exists wait for it and then go out in call order', async () => {
  const window = { console, crypto: webcrypto, __VELQO_INTERNALS__: {} };
  run(part('core', { __DORNAVIK_OS_NAME__: 'windows', __DORNAVIK_PROTOCOL_SCHEME__: 'http' }), window);
  const internals = window.__VELQO_INTERNALS__;
  const first = internals.invoke('plugin:q|first', { n: 1 });
  const second = internals.invoke('plugin:q|second');

  const sent = [];
  internals.ipc = (message) => {
    sent.push(message);
    internals.runCallback(message.callback, `${message.cmd} done`);
  };
  assert.deepEqual(await Promise.all([first, second]), ['plugin:q|first done', 'plugin:q|second done']);
  assert.deepEqual(
    // Values made inside the script context have its own prototypes; compare their content.
    JSON.parse(JSON.stringify(sent.map((m) => [m.cmd, m.payload]))),
    [
      ['plugin:q|first', { n: 1 }],
      ['plugin:q|second', {}],
    ],
  );

  // Once the dispatcher exists a call goes out at once, inside invoke itself.
  internals.invoke('plugin:q|third');
  assert.equal(sent.at(-1).cmd, 'plugin:q|third');
  await until(() => internals.callbacks.size === 0, 'the callbacks to be released');
});
