// Test driver, added to every page the service serves when it runs for the end-to-end suite.
// Each document announces itself, then (in the top-level document only) runs the steps the suite
// queues for it and reports their results.
(() => {
  const doc = (crypto.randomUUID && crypto.randomUUID()) || String(Math.random()).slice(2);
  const isTop = window.top === window;
  const post = (body) =>
    fetch('/report', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ doc, ...body }),
      keepalive: true,
    });
  post({
    kind: 'load',
    href: location.href,
    top: isTop,
    // What a document sees of the bridge before its own scripts run.
    bridge: typeof window.__VELQO_INTERNALS__,
  });
  if (!isTop) return;
  // Lets the suite see that a navigation it did not stop really replaced this document.
  addEventListener('pagehide', () => navigator.sendBeacon('/report', JSON.stringify({ doc, kind: 'unload', href: location.href })));
  const run = async () => {
    for (;;) {
      let step;
      try {
        const response = await fetch('/e2e/next?doc=' + encodeURIComponent(doc), { cache: 'no-store' });
        if (response.status === 204) continue;
        step = await response.json();
      } catch {
        return; // the document is going away
      }
      let result;
      let error;
      try {
        const fn = (0, eval)('(' + step.source + ')');
        result = await fn(step.arg);
      } catch (e) {
        error = String((e && e.stack) || e);
      }
      try {
        await post(error === undefined ? { kind: 'result', step: step.id, result } : { kind: 'result', step: step.id, error });
      } catch {
        return;
      }
    }
  };
  run();
})();
