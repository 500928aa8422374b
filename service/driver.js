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
  let leaving = false;
  addEventListener('pagehide', () => {
    leaving = true;
    navigator.sendBeacon('/report', JSON.stringify({ doc, kind: 'unload', href: location.href }));
  });
  // A request of the loop can fail while the document lives on: the browser turns away new
  // requests of a renderer that already has thousands in flight (the load suite's bursts), with
  // "Failed to fetch". The loop waits and asks again, so that no step and no result is lost to
  // that, and the next result says what failed; only a document that is going away ends it.
  const failures = [];
  const retrying = async (what, request) => {
    for (let delay = 50; ; delay = Math.min(delay * 2, 1000)) {
      try {
        return await request();
      } catch (e) {
        if (leaving) throw e;
        failures.push(`${what}: ${String(e)}`);
        await new Promise((resolve) => setTimeout(resolve, delay));
      }
    }
  };
  const next = async () => {
    const response = await fetch('/e2e/next?doc=' + encodeURIComponent(doc), { cache: 'no-store' });
    return response.status === 204 ? null : response.json();
  };
  // A result may be the last thing a document does (a step that navigates): it is sent to outlive
  // the document where the browser lets it, which is up to 64 KiB.
  const report = async (body) => {
    const text = JSON.stringify({ doc, ...body, retried: failures.splice(0) });
    const response = await fetch('/report', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: text,
      keepalive: text.length < 60000,
    });
    if (!response.ok) throw new Error(`report answered ${response.status}`);
  };
  const run = async () => {
    for (;;) {
      let step;
      try {
        step = await retrying('poll', next);
      } catch {
        return; // the document is going away
      }
      if (step === null) continue;
      let result;
      let error;
      try {
        const fn = (0, eval)('(' + step.source + ')');
        result = await fn(step.arg);
      } catch (e) {
        error = String((e && e.stack) || e);
      }
      try {
        await retrying('result', () => report(error === undefined ? { kind: 'result', step: step.id, result } : { kind: 'result', step: step.id, error }));
      } catch {
        return;
      }
    }
  };
  run();
})();
