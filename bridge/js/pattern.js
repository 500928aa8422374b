// Which bridge pattern the page runs under. Frozen all the way down so that no page script can
// switch the dispatcher to another pattern.
(function () {
  const deepFreeze = (object) => {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  };
  Object.defineProperty(window.__VELQO_INTERNALS__, '__VELQO_PATTERN__', {
    value: deepFreeze({ pattern: 'brownfield' }),
  });
})();
