// Callbacks, invoke and the custom-protocol addresses.
(function () {
  const internals = window.__VELQO_INTERNALS__;
  const osName = __DORNAVIK_OS_NAME__;
  const protocolScheme = __DORNAVIK_PROTOCOL_SCHEME__;

  const convertFileSrc = (filePath, protocol = 'asset') => {
    const path = encodeURIComponent(filePath);
    // Windows and Android web views only route custom protocols through a host name of an
    // ordinary scheme.
    return osName === 'windows' || osName === 'android'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  };

  const callbacks = new Map();
  const newCallbackId = () => window.crypto.getRandomValues(new Uint32Array(1))[0];

  const unregisterCallback = (id) => {
    callbacks.delete(id);
  };

  const transformCallback = (callback, once = false) => {
    const id = newCallbackId();
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  };

  const runCallback = (id, data) => {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[Velqo] No callback is registered under id ${id}. This can happen when the page is ` +
          'reloaded while the shell is still running an asynchronous operation.',
      );
    }
  };

  // Actions of invokes made before the dispatcher exists, run in call order once it does.
  const pendingActions = [];
  let waitingForDispatcher = false;
  const runWhenDispatcherExists = (action) => {
    pendingActions.push(action);
    if (waitingForDispatcher) {
      return;
    }
    waitingForDispatcher = true;
    const timer = setInterval(() => {
      if (!('ipc' in internals)) {
        return;
      }
      clearInterval(timer);
      waitingForDispatcher = false;
      for (const pending of pendingActions.splice(0)) {
        pending();
      }
    }, 50);
  };

  const invoke = (cmd, payload = {}, options) =>
    new Promise((resolve, reject) => {
      const callback = transformCallback((data) => {
        resolve(data);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((data) => {
        reject(data);
        unregisterCallback(callback);
      }, true);
      const action = () => internals.ipc({ cmd, callback, error, payload, options });
      if ('ipc' in internals) {
        action();
      } else {
        runWhenDispatcherExists(action);
      }
    });

  Object.defineProperty(internals, 'convertFileSrc', { value: convertFileSrc });
  Object.defineProperty(internals, 'transformCallback', { value: transformCallback });
  Object.defineProperty(internals, 'unregisterCallback', { value: unregisterCallback });
  Object.defineProperty(internals, 'runCallback', { value: runCallback });
  Object.defineProperty(internals, 'callbacks', { value: callbacks });
  Object.defineProperty(internals, 'invoke', { value: invoke });
})();
