// Callbacks, invoke and the custom-protocol addresses.
(function () {
  const internals = window.__VELQO_INTERNALS__;
  const protocolScheme = __DORNAVIK_PROTOCOL_SCHEME__;

  // The web view routes custom protocols only through a host name of an ordinary scheme.
  const convertFileSrc = (filePath, protocol = 'asset') =>
    `${protocolScheme}://${protocol}.localhost/${encodeURIComponent(filePath)}`;

  const callbacks = new Map();
  // Every draw fills the same one-element array: handing the random source a new array for each
  // id costs the page more than the draw itself, twice in every call.
  const drawn = new Uint32Array(1);
  // A draw that hit an id still registered would replace that callback, and its call would never
  // settle: among the twenty thousand ids of ten thousand calls in flight that happens about one
  // time in twenty. Such a draw is made again.
  const newCallbackId = () => {
    for (;;) {
      const id = window.crypto.getRandomValues(drawn)[0];
      if (!callbacks.has(id)) return id;
    }
  };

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
      internals.ipc({ cmd, callback, error, payload, options });
    });

  Object.defineProperty(internals, 'convertFileSrc', { value: convertFileSrc });
  Object.defineProperty(internals, 'transformCallback', { value: transformCallback });
  Object.defineProperty(internals, 'unregisterCallback', { value: unregisterCallback });
  Object.defineProperty(internals, 'runCallback', { value: runCallback });
  Object.defineProperty(internals, 'callbacks', { value: callbacks });
  Object.defineProperty(internals, 'invoke', { value: invoke });
})();
