// The page's channel for posted messages: a fixed object over the web view's own message port.
(function () {
  if (window !== window.top) {
    return;
  }
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (message) => window.chrome.webview.postMessage(message),
    }),
  });
})();
