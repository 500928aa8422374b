// Routes every invoke message under the bridge pattern, brownfield: straight to the transport.
(function () {
  const internals = window.__VELQO_INTERNALS__;
  const dispatch = (message) => {
    internals.postMessage(message);
  };
  Object.defineProperty(internals, 'ipc', { value: Object.freeze(dispatch) });
})();
