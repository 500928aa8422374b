// Routes every invoke message according to the bridge pattern.
(function () {
  const internals = window.__VELQO_INTERNALS__;
  const dispatch = (message) => {
    switch (internals.__VELQO_PATTERN__.pattern) {
      case 'brownfield':
        internals.postMessage(message);
        break;
      case 'error':
        console.error(
          'Velqo IPC found a Velqo Pattern, but it was an error. Check for other log messages to find the cause.',
        );
        break;
      default:
        console.error('Velqo IPC did not find a Velqo Pattern that it understood.');
    }
  };
  Object.defineProperty(internals, 'ipc', { value: Object.freeze(dispatch) });
})();
