(function () {
  const post = globalThis.__dornavikWebviewPost;
  delete globalThis.__dornavikWebviewPost;
  if (typeof post !== 'function') {
    return;
  }
  const webview = Object.freeze({
    postMessage(message) {
      if (typeof message === 'string') {
        post(message);
      }
    },
  });
  if (window.chrome === undefined) {
    window.chrome = {};
  }
  Object.defineProperty(window.chrome, 'webview', { value: webview });
})();
