// The scripts that act on the page's own elements: drag regions and, where switched on, the
// opener's link-click script.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Browser, Shell, composedScripts, modifiers, startServer, until } from './harness.mjs';

// Records, synchronously, every address the page fetches; the bridge's invoke reaches fetch
// within the event handler that makes it, so a handler's calls can be read right after it ran.
const fetchSpy = `<script>
  window.rejections = [];
  window.addEventListener('unhandledrejection', (e) => window.rejections.push(String(e.reason)));
  window.fetched = [];
  const realFetch = window.fetch;
  window.fetch = (address, init) => { window.fetched.push(decodeURIComponent(String(address))); return realFetch(address, init); };
</script>`;

const dragPage = `<!doctype html>${fetchSpy}
<style>div, span, button, i { display: block; min-height: 20px; }</style>
<div id="deep" data-velqo-drag-region="deep">
  <span id="deep-child">child</span>
  <button id="deep-button">button</button>
  <div id="deep-off" data-velqo-drag-region="false"><span id="deep-off-child">off</span></div>
  <div id="role-button" role="button">role</div>
  <div id="role-note" role="note">note</div>
  <div id="tab-0" tabindex="0">tab</div>
  <div id="tab-minus-1" tabindex="-1">tab</div>
  <div id="editable" contenteditable>edit</div>
  <div id="not-editable" contenteditable="false">edit</div>
  <label id="label-el">label</label>
  <div id="other-value" data-velqo-drag-region="sometimes"><i id="other-value-child">i</i></div>
  <svg id="svg" width="10" height="10"><rect id="svg-rect" width="10" height="10"/></svg>
  <div id="host"></div>
</div>
<div id="bare" data-velqo-drag-region><span id="bare-child">child</span></div>
<div id="true" data-velqo-drag-region="true"></div>
<div id="plain"><span id="plain-child">plain</span></div>
<script>
  const root = document.getElementById('host').attachShadow({ mode: 'open' });
  root.innerHTML = '<span id="shadow-child">in shadow</span><div id="shadow-bare" data-velqo-drag-region></div>';
  // A page listener after the bridge's: it must not hear a mousedown the bridge took.
  window.pageHeard = [];
  document.addEventListener('mousedown', (e) => window.pageHeard.push(e.composedPath()[0].id));
</script>`;

const linkTargets = `
<a id="blank" href="https://a.example/blank" target="_blank">blank</a>
<a id="plain" href="https://a.example/plain">plain</a>
<a id="mail" href="mailto:someone@a.example" target="_blank">mail</a>
<a id="tel" href="tel:+49301234" target="_blank">tel</a>
<a id="js" href="javascript:void 0" target="_blank">js</a>
<a id="data" href="data:text/plain,x" target="_blank">data</a>
<a id="prevented" href="https://a.example/prevented" target="_blank"
   onclick="event.preventDefault()">prevented</a>
<a id="no-href" target="_blank">no href</a>
<a id="nested" href="https://a.example/nested" target="_blank"><span id="nested-span">nested</span></a>
<a id="relative" href="/relative?q=1" target="_blank">relative</a>
<div id="link-host"></div>
<script>
  document.getElementById('link-host').attachShadow({ mode: 'open' }).innerHTML =
    '<a id="shadow-link" href="https://a.example/shadow" target="_blank">shadow</a>';
</script>`;

// Logs each click after the bridge's window listener has seen it, then keeps the browser from
// following any link, so that the page stays put between cases.
const linkPage = `<!doctype html>${fetchSpy}<style>a, div { display: block; margin: 6px; }</style>
${linkTargets}
<script>
  window.clicks = [];
  window.addEventListener('click', (e) => {
    window.clicks.push({ prevented: e.defaultPrevented });
    e.preventDefault();
  });
</script>`;

let browser;
let server;

before(async () => {
  server = await startServer({
    '/drag.html': dragPage,
    '/links.html': linkPage,
    '/opened.html': '<!doctype html><title>opened</title>',
    '/links-untouched.html': `<!doctype html>${fetchSpy}<style>a { display: block; margin: 6px; }</style>
      <a id="local-blank" href="/opened.html" target="_blank">blank</a>
      <script>window.clicks = []; window.addEventListener('click', (e) => window.clicks.push({ prevented: e.defaultPrevented }));</script>`,
  });
  browser = Browser.launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage(path, args = []) {
  const composed = composedScripts(args);
  const shell = new Shell();
  const page = await browser.newPage([...composed.initialization, composed.ipc_object], shell);
  await page.goto(`${server.origin}${path}`);
  return { page, shell };
}

// A call of the page's own, answered after the bridge's earlier calls: once it has settled, their
// refusals have reached the page too.
const settledAfterwards = (page) =>
  page.eval(`window.__VELQO_INTERNALS__.invoke('plugin:last|call').catch(() => 'settled')`);

const ipcCommands = (fetched) =>
  fetched.filter((a) => a.startsWith('http://ipc.localhost/')).map((a) => a.slice('http://ipc.localhost/'.length));

describe('drag regions', () => {
  let page;
  let shell;
  before(async () => {
    ({ page, shell } = await openPage('/drag.html'));
  });
  after(async () => {
    await page.close();
  });

  const drag = 'plugin:window|start_dragging';
  const maximize = 'plugin:window|internal_toggle_maximize';
  // [element pressed, click count, button, command the bridge sends or null]
  const cases = [
    ['deep-child', 1, 0, drag],
    ['deep-child', 2, 0, maximize],
    ['deep-child', 3, 0, null],
    ['deep-child', 1, 1, null],
    ['deep-child', 1, 2, null],
    ['deep', 2, 0, maximize],
    ['deep-button', 2, 0, null],
    ['deep-off-child', 1, 0, null],
    ['deep-off', 1, 0, null],
    ['role-button', 1, 0, null],
    ['role-note', 1, 0, drag],
    ['tab-0', 1, 0, null],
    ['tab-minus-1', 1, 0, drag],
    ['editable', 1, 0, null],
    ['not-editable', 1, 0, drag],
    ['label-el', 1, 0, null],
    ['other-value-child', 1, 0, drag],
    ['svg-rect', 1, 0, drag],
    ['shadow-child', 2, 0, maximize],
    ['shadow-bare', 1, 0, drag],
    ['bare', 2, 0, maximize],
    ['bare-child', 2, 0, null],
    ['true', 1, 0, drag],
    ['plain-child', 1, 0, null],
  ];

  test('the walk from the pressed element outward decides', async () => {
    const results = await page.eval(`(() => {
      const find = (id) => document.getElementById(id) ||
        document.getElementById('host').shadowRoot.getElementById(id);
      return ${JSON.stringify(cases)}.map(([id, detail, button]) => {
        window.fetched.length = 0;
        window.pageHeard.length = 0;
        const notCancelled = find(id).dispatchEvent(new MouseEvent('mousedown',
          { bubbles: true, cancelable: true, composed: true, detail, button }));
        return { prevented: !notCancelled, pageHeard: window.pageHeard.length > 0, fetched: [...window.fetched] };
      });
    })()`);
    cases.forEach(([id, detail, button, command], i) => {
      const name = `${id}, ${detail} click(s), button ${button}`;
      const seen = results[i];
      assert.deepEqual(ipcCommands(seen.fetched), command ? [command] : [], name);
      // A taken press is cancelled and hidden from the page; any other is left alone.
      assert.equal(seen.prevented, command !== null, name);
      assert.equal(seen.pageHeard, command === null, name);
    });
  });

  test('a real double click: the first press drags, the second maximizes', async () => {
    const { x, y } = await page.eval(`(() => {
      const r = document.getElementById('deep-child').getBoundingClientRect();
      return { x: r.x + 5, y: r.y + 5 };
    })()`);
    await page.eval('window.fetched.length = 0');
    for (const clickCount of [1, 2]) {
      const base = { x, y, button: 'left', clickCount };
      await page.send('Input.dispatchMouseEvent', { type: 'mousePressed', ...base });
      await page.send('Input.dispatchMouseEvent', { type: 'mouseReleased', ...base });
    }
    assert.deepEqual(ipcCommands(await page.eval('window.fetched')), [drag, maximize]);
    // Both calls reach the shell as ordinary invokes without a payload.
    const requests = await until(() => {
      const found = shell.requests.filter((r) => r.cmd === maximize);
      return found.length && found;
    }, 'the maximize request');
    assert.equal(requests[0].headers['content-type'], 'application/json');
    assert.equal(requests[0].body.toString('utf8'), '{}');
    await settledAfterwards(page);
    // Both were refused, and the page heard nothing of it.
    assert.deepEqual(await page.eval('window.rejections'), []);
  });
});

describe('link clicks with the link-click script switched on', () => {
  let page;
  let shell;
  before(async () => {
    ({ page, shell } = await openPage('/links.html', ['--link-click']));
  });
  after(async () => {
    await page.close();
  });

  const open = 'plugin:opener|open_url';
  // [element clicked, modifier keys, address handed to the opener or null]
  const cases = [
    ['#blank', [], 'https://a.example/blank'],
    ['#plain', [], null],
    ['#plain', ['ctrl'], 'https://a.example/plain'],
    ['#plain', ['shift'], 'https://a.example/plain'],
    ['#blank', ['alt'], null],
    ['#blank', ['meta'], null],
    ['#blank', ['ctrl', 'alt'], null],
    ['#mail', [], 'mailto:someone@a.example'],
    ['#tel', [], 'tel:+49301234'],
    ['#js', [], null],
    ['#data', [], null],
    ['#prevented', [], null],
    ['#no-href', [], null],
    ['#nested-span', [], 'https://a.example/nested'],
    ['#relative', [], 'RELATIVE'],
  ];

  test('qualifying clicks are cancelled and sent to the opener, others go their way', async () => {
    const sent = [];
    for (const [selector, keys, address] of cases) {
      const name = `${selector} with [${keys}]`;
      await page.eval('window.fetched.length = 0; window.clicks.length = 0;');
      await page.click(selector, { modifiers: modifiers(...keys) });
      const { fetched, clicks } = await page.eval('({ fetched: [...window.fetched], clicks: [...window.clicks] })');
      assert.equal(clicks.length, 1, name);
      const expected = address === 'RELATIVE' ? `${server.origin}/relative?q=1` : address;
      if (expected === null) {
        assert.deepEqual(ipcCommands(fetched), [], name);
        assert.equal(clicks[0].prevented, selector === '#prevented', name);
      } else {
        assert.deepEqual(ipcCommands(fetched), [open], name);
        assert.equal(clicks[0].prevented, true, name);
        sent.push(expected);
      }
    }
    // Each reaches the shell with the link's full address as the url argument.
    const opened = () =>
      shell.requests.filter((r) => r.cmd === open).map((r) => JSON.parse(r.body.toString('utf8')).url);
    await until(() => opened().length >= sent.length, 'every open request');
    assert.deepEqual(opened().sort(), sent.sort());
  });

  test('a link in a shadow tree is found through the composed path', async () => {
    await page.eval('window.fetched.length = 0; window.clicks.length = 0;');
    const shadowLink = await page.eval(`(() => {
      const r = document.getElementById('link-host').shadowRoot.getElementById('shadow-link').getBoundingClientRect();
      return { x: r.x + 3, y: r.y + 3 };
    })()`);
    const base = { ...shadowLink, button: 'left', clickCount: 1 };
    await page.send('Input.dispatchMouseEvent', { type: 'mousePressed', ...base });
    await page.send('Input.dispatchMouseEvent', { type: 'mouseReleased', ...base });
    const { fetched, clicks } = await page.eval('({ fetched: [...window.fetched], clicks: [...window.clicks] })');
    assert.deepEqual(ipcCommands(fetched), [open]);
    assert.deepEqual(clicks, [{ prevented: true }]);
  });

  test('the opener gets the full address as its url argument, and the refusal stays in the page', async () => {
    await page.click('#nested-span', { modifiers: modifiers('shift') });
    const request = await until(
      () => shell.requests.find((r) => r.body.toString('utf8').includes('/nested')),
      'the open request',
    );
    assert.equal(request.cmd, open);
    assert.deepEqual(JSON.parse(request.body.toString('utf8')), { url: 'https://a.example/nested' });
    assert.equal(await page.eval('location.pathname'), '/links.html');
    await settledAfterwards(page);
    assert.deepEqual(await page.eval('window.rejections'), []);
  });
});

test('with the switch off, a target="_blank" click becomes a new-window request', async () => {
  const { page, shell } = await openPage('/links-untouched.html');
  await page.click('#local-blank');
  await until(() => page.windowOpens.length, 'the new-window request');
  assert.deepEqual(page.windowOpens, [`${server.origin}/opened.html`]);
  assert.deepEqual(await page.eval('window.clicks'), [{ prevented: false }]);
  assert.deepEqual(ipcCommands(await page.eval('window.fetched')), []);
  assert.equal(shell.requests.length, 0);
  const { targetInfos } = await browser.send('Target.getTargets');
  for (const info of targetInfos) {
    if (info.type === 'page' && info.url.endsWith('/opened.html')) {
      await browser.send('Target.closeTarget', { targetId: info.targetId });
    }
  }
  await page.close();
});
