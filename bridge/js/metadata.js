// Tells the page which window and web view it is shown in.
(function () {
  if (window !== window.top) {
    return;
  }
  Object.defineProperty(window.__VELQO_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: __DORNAVIK_WINDOW_LABEL__ },
      currentWebview: { label: __DORNAVIK_WEBVIEW_LABEL__ },
    },
  });
})();
