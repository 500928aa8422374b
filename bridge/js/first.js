// Runs first in every top-level document: marks the page as hosted by the shell and creates the
// internals object that the later scripts fill in.
(function () {
  // Initialization scripts are also run in sub-frames by some engines; the bridge belongs to the
  // window's own document only. Comparing the window proxies is allowed across origins.
  if (window !== window.top) {
    return;
  }
  Object.defineProperty(window, 'isVelqo', { value: true });
  if (window.__VELQO_INTERNALS__ === undefined) {
    Object.defineProperty(window, '__VELQO_INTERNALS__', { value: { plugins: {} } });
  }
})();
