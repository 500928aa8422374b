// The page-visible globals of the bridge: their values and attributes, the values inserted when
// the scripts are composed, and their absence from sub-frames.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Browser, Shell, composedScripts, startServer } from './harness.mjs';

let browser;
let server;

// The frame page reports what it sees to its parent, which works across origins.
const framePage = `<!doctype html><script>
  const names = ['scriptsRan', 'isVelqo', '__VELQO_INTERNALS__', '__VELQO_EVENT_PLUGIN_INTERNALS__',
    '__internal_unstable_listeners_function_id__', '__internal_unstable_listeners_object_id__', 'ipc'];
  parent.postMessage({ frame: location.origin, found: names.filter((n) => n in window) }, '*');
</script>`;

const framesPage = `<!doctype html><script>
  window.frameReports = new Promise((resolve) => {
    const reports = [];
    addEventListener('message', (e) => {
      reports.push(e.data);
      if (reports.length === 3) resolve(reports);
    });
  });
</script>
<iframe src="/frame.html"></iframe>
<iframe id="cross"></iframe>
<iframe srcdoc="<script>parent.postMessage({ frame: 'srcdoc', found: ['scriptsRan', 'isVelqo', '__VELQO_INTERNALS__', 'ipc'].filter((n) => n in window) }, '*')</script>"></iframe>
<script>document.getElementById('cross').src = location.origin.replace('127.0.0.1', 'localhost') + '/frame.html';</script>`;

before(async () => {
  server = await startServer({
    '/page.html': '<!doctype html><title>page</title>',
    '/frame.html': framePage,
    '/frames.html': framesPage,
  });
  browser = Browser.launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage(args = []) {
  const composed = composedScripts(args);
  const page = await browser.newPage([...composed.initialization, composed.ipc_object], new Shell());
  await page.goto(`${server.origin}/page.html`);
  return page;
}

describe('globals of the main window', () => {
  let page;
  before(async () => {
    page = await openPage();
  });
  after(async () => {
    await page.close();
  });

  test('every global is read-only, hidden from enumeration and cannot be redefined', async () => {
    const places = [
      ['window', 'isVelqo'],
      ['window', '__VELQO_INTERNALS__'],
      ['window', '__VELQO_EVENT_PLUGIN_INTERNALS__'],
      ['window', '__internal_unstable_listeners_function_id__'],
      ['window', 'ipc'],
      ['window.__VELQO_INTERNALS__', 'postMessage'],
      ['window.__VELQO_INTERNALS__', 'metadata'],
      ['window.__VELQO_INTERNALS__', '__VELQO_PATTERN__'],
      ['window.__VELQO_INTERNALS__', 'ipc'],
      ['window.__VELQO_INTERNALS__', 'convertFileSrc'],
      ['window.__VELQO_INTERNALS__', 'transformCallback'],
      ['window.__VELQO_INTERNALS__', 'unregisterCallback'],
      ['window.__VELQO_INTERNALS__', 'runCallback'],
      ['window.__VELQO_INTERNALS__', 'callbacks'],
      ['window.__VELQO_INTERNALS__', 'invoke'],
      ['window.__VELQO_INTERNALS__.plugins', 'path'],
    ];
    for (const [owner, name] of places) {
      const seen = await page.eval(`(() => {
        const owner = ${owner};
        const d = Object.getOwnPropertyDescriptor(owner, ${JSON.stringify(name)});
        if (!d) return null;
        const before = owner[${JSON.stringify(name)}];
        owner[${JSON.stringify(name)}] = 'replaced';
        let redefined = true;
        try { Object.defineProperty(owner, ${JSON.stringify(name)}, { value: 'replaced' }); }
        catch { redefined = false; }
        return { writable: d.writable, enumerable: d.enumerable, configurable: d.configurable,
                 unchanged: owner[${JSON.stringify(name)}] === before, redefined,
                 listed: Object.keys(owner).includes(${JSON.stringify(name)}) };
      })()`);
      assert.deepEqual(
        seen,
        { writable: false, enumerable: false, configurable: false, unchanged: true, redefined: false, listed: false },
        `${owner}.${name}`,
      );
    }
  });

  test('isVelqo is true and the internals start from a plain plugins object', async () => {
    assert.deepEqual(
      await page.eval(`[window.isVelqo, typeof window.__VELQO_INTERNALS__.plugins,
        Object.keys(window.__VELQO_INTERNALS__)]`),
      [true, 'object', ['plugins']],
    );
  });

  test('metadata names the window and the web view', async () => {
    assert.deepEqual(await page.eval('window.__VELQO_INTERNALS__.metadata'), {
      currentWindow: { label: 'main' },
      currentWebview: { label: 'main' },
    });
  });

  test('path facts are those of Windows', async () => {
    assert.deepEqual(await page.eval('window.__VELQO_INTERNALS__.plugins.path'), {
      sep: '\\',
      delimiter: ';',
    });
  });

  test('the pattern is brownfield and frozen all the way down, the dispatcher frozen too', async () => {
    assert.deepEqual(
      await page.eval(`(() => {
        const p = window.__VELQO_INTERNALS__.__VELQO_PATTERN__;
        'use strict';
        try { p.pattern = 'isolation'; } catch {}
        return [p.pattern, Object.isFrozen(p), Object.isFrozen(window.__VELQO_INTERNALS__.ipc),
                Object.isFrozen(window.ipc), Object.keys(window.ipc)];
      })()`),
      ['brownfield', true, true, true, ['postMessage']],
    );
  });

  test('convertFileSrc builds custom-protocol addresses under http', async () => {
    const cases = [
      [`'C:\\\\Users\\\\a b.png'`, undefined, 'http://asset.localhost/C%3A%5CUsers%5Ca%20b.png'],
      [`'plugin:opener|open_url'`, `'ipc'`, 'http://ipc.localhost/plugin%3Aopener%7Copen_url'],
      [`'/x?y#z&é'`, `'stream'`, 'http://stream.localhost/%2Fx%3Fy%23z%26%C3%A9'],
    ];
    for (const [path, protocol, expected] of cases) {
      const args = protocol === undefined ? path : `${path}, ${protocol}`;
      assert.equal(await page.eval(`window.__VELQO_INTERNALS__.convertFileSrc(${args})`), expected);
    }
  });

  test('callbacks: random 32-bit ids, one-shot removal before the call, unknown ids warn', async () => {
    const result = await page.eval(`(() => {
      const internals = window.__VELQO_INTERNALS__;
      const seen = [];
      const once = internals.transformCallback((d) => seen.push(['once', d, internals.callbacks.has(once)]), true);
      const kept = internals.transformCallback((d) => seen.push(['kept', d, internals.callbacks.has(kept)]));
      const empty = internals.transformCallback(undefined, true);
      internals.runCallback(once, 1);
      internals.runCallback(once, 2);
      internals.runCallback(kept, 3);
      internals.runCallback(kept, 4);
      internals.runCallback(empty, 5);
      const emptyGone = !internals.callbacks.has(empty);
      internals.unregisterCallback(kept);
      internals.runCallback(kept, 6);
      const ids = [once, kept, empty];
      return { seen, emptyGone, ids: ids.every((id) => Number.isInteger(id) && id >= 0 && id < 2 ** 32),
               distinct: new Set(ids).size === ids.length, kept };
    })()`);
    assert.deepEqual(result.seen, [
      ['once', 1, false],
      ['kept', 3, true],
      ['kept', 4, true],
    ]);
    assert.equal(result.emptyGone, true);
    assert.equal(result.ids, true);
    assert.equal(result.distinct, true);
    const warnings = page.console.filter((c) => c.type === 'warning').map((c) => String(c.args[0]));
    assert.ok(warnings.some((w) => w.includes(String(result.kept))), warnings.join('\n'));
  });

  test('a random draw that repeats a registered id is drawn again, so no call is left unanswered', async () => {
    const result = await page.eval(`(async () => {
      const internals = window.__VELQO_INTERNALS__;
      // Each call's pair of draws repeats ids still registered by the one before.
      const draws = [7, 7, 7, 8, 7, 9, 7, 9, 10, 10, 11];
      const original = crypto.getRandomValues;
      crypto.getRandomValues = (array) => (draws.length ? ((array[0] = draws.shift()), array) : original.call(crypto, array));
      let ids;
      let settled;
      try {
        ids = [internals.transformCallback(() => {}, true), internals.transformCallback(() => {}, true)];
        internals.unregisterCallback(ids[0]);
        internals.unregisterCallback(ids[1]);
        const calls = [internals.invoke('plugin:a|b'), internals.invoke('plugin:a|c')];
        settled = Promise.allSettled(calls);
      } finally {
        crypto.getRandomValues = original;
      }
      const timeout = new Promise((resolve) => setTimeout(() => resolve('a call never settled'), 5000));
      const outcome = await Promise.race([settled, timeout]);
      return { ids, outcomes: typeof outcome === 'string' ? outcome : outcome.map((o) => o.status) };
    })()`);
    assert.deepEqual(result, { ids: [7, 8], outcomes: ['rejected', 'rejected'] });
  });

  test('an invoke leaves no callbacks behind once it settles', async () => {
    assert.equal(
      await page.eval(`(async () => {
        const internals = window.__VELQO_INTERNALS__;
        const before = internals.callbacks.size;
        await internals.invoke('plugin:a|b').catch(() => {});
        return internals.callbacks.size - before;
      })()`),
      0,
    );
  });

  test('events reach the callback of a registered listener until it is unregistered', async () => {
    const result = await page.eval(`(() => {
      const internals = window.__VELQO_INTERNALS__;
      const received = [];
      const handlerId = internals.transformCallback((e) => received.push(e));
      window.__internal_unstable_listeners_object_id__['velqo://resize'] = { 7: { handlerId } };
      const deliver = window.__internal_unstable_listeners_function_id__;
      deliver({ event: 'velqo://resize', payload: { width: 1 } }, [7, 8]);
      deliver({ event: 'velqo://move', payload: null }, [7]);
      window.__VELQO_EVENT_PLUGIN_INTERNALS__.unregisterListener('velqo://resize', 7);
      deliver({ event: 'velqo://resize', payload: { width: 2 } }, [7]);
      return { received, handlerGone: !internals.callbacks.has(handlerId),
               keys: Object.keys(window.__VELQO_EVENT_PLUGIN_INTERNALS__) };
    })()`);
    assert.deepEqual(result, {
      received: [{ event: 'velqo://resize', payload: { width: 1 }, id: 7 }],
      handlerGone: true,
      keys: ['unregisterListener'],
    });
  });

  test('the prototype of every object is left alone', async () => {
    assert.equal(await page.eval('Object.isFrozen(Object.prototype)'), false);
  });
});

describe('composition options', () => {
  test('labels are inserted as literals, whatever they contain', async () => {
    const labels = {
      window: `it's "quoted" \\ </script> \u2028 ${'\u00e9'}`,
      webview: '__DORNAVIK_WINDOW_LABEL__',
    };
    const page = await openPage(['--window-label', labels.window, '--webview-label', labels.webview]);
    assert.deepEqual(await page.eval('window.__VELQO_INTERNALS__.metadata'), {
      currentWindow: { label: labels.window },
      currentWebview: { label: labels.webview },
    });
    await page.close();
  });

  test('the https scheme setting changes the custom-protocol addresses', async () => {
    const page = await openPage(['--scheme', 'https']);
    assert.equal(
      await page.eval(`window.__VELQO_INTERNALS__.convertFileSrc('a', 'ipc')`),
      'https://ipc.localhost/a',
    );
    await page.close();
  });

  test('the freeze-prototype setting freezes Object.prototype before the page runs', async () => {
    const page = await openPage(['--freeze-prototype']);
    assert.equal(await page.eval('Object.isFrozen(Object.prototype)'), true);
    assert.equal(await page.eval('window.__VELQO_INTERNALS__.metadata.currentWindow.label'), 'main');
    await page.close();
  });
});

test('sub-frames, same-origin, cross-origin or inline, see none of the globals', async () => {
  const composed = composedScripts();
  // An unguarded marker shows that the scripts did run in each frame.
  const marker = 'window.scriptsRan = true;';
  const page = await browser.newPage([...composed.initialization, composed.ipc_object, marker], new Shell(), {
    frames: true,
  });
  await page.goto(`${server.origin}/frames.html`);
  const reports = await page.eval('window.frameReports');
  const byFrame = Object.fromEntries(reports.map((r) => [r.frame, r.found]));
  assert.deepEqual(byFrame, {
    [server.origin]: ['scriptsRan'],
    [server.otherOrigin]: ['scriptsRan'],
    srcdoc: ['scriptsRan'],
  });
  // ...while the document that holds them has every one.
  assert.equal(
    await page.eval(`['isVelqo', '__VELQO_INTERNALS__', '__VELQO_EVENT_PLUGIN_INTERNALS__', 'ipc'].every((n) => n in window)`),
    true,
  );
  await page.close();
});
