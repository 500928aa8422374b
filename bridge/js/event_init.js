// Page-side delivery of shell events: the shell calls the delivery function with an event and
// the ids of the listeners it is meant for; each listener names the callback to run.
(function () {
  const listenersName = __DORNAVIK_LISTENERS_OBJECT__;
  const deliverName = __DORNAVIK_LISTENERS_FUNCTION__;
  Object.defineProperty(window, listenersName, { value: Object.create(null) });
  Object.defineProperty(window, deliverName, {
    value: (eventData, ids) => {
      const listeners = window[listenersName][eventData.event] || {};
      for (const id of ids) {
        const listener = listeners[id];
        if (listener) {
          window.__VELQO_INTERNALS__.runCallback(listener.handlerId, { ...eventData, id });
        }
      }
    },
  });
})();
