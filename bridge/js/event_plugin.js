// Lets the page drop a listener it registered for a shell event, together with its callback.
if (window === window.top) {
  const listenersName = __DORNAVIK_LISTENERS_OBJECT__;
  Object.defineProperty(window, '__VELQO_EVENT_PLUGIN_INTERNALS__', {
    value: {
      unregisterListener: (event, eventId) => {
        const listeners = window[listenersName][event];
        if (!listeners || !(eventId in listeners)) {
          return;
        }
        const { handlerId } = listeners[eventId];
        delete listeners[eventId];
        window.__VELQO_INTERNALS__.unregisterCallback(handlerId);
      },
    },
  });
}
