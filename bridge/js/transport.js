// Sends invoke messages to the shell: over the ipc custom protocol while it works, then over
// posted web messages for the rest of the document's life.
(function () {
  if (window !== window.top) {
    return;
  }
  // Kept out of every function body so that printing a bridge function never shows the key.
  const invokeKey = __DORNAVIK_INVOKE_KEY__;
  const encodePayload = __DORNAVIK_PAYLOAD_ENCODER__;
  // A host that cannot keep the protocol's requests to itself marks the document before this
  // runs: no request carrying the key is made at all.
  let customProtocolFailed = window.__VELQO_IPC_BY_MESSAGES__ === true;
  delete window.__VELQO_IPC_BY_MESSAGES__;

  const readAnswer = (response, callback, error) => {
    const target = response.headers.get('Velqo-Response') === 'ok' ? callback : error;
    const contentType = (response.headers.get('content-type') || '').split(',')[0];
    let body;
    if (contentType === 'application/json') {
      body = response.json();
    } else if (contentType === 'text/plain') {
      body = response.text();
    } else {
      body = response.arrayBuffer();
    }
    return body.then((value) => [target, value]);
  };

  // A Headers object or an array of pairs would be posted as {} or as an array, which the shell
  // refuses without an answer: both become the plain object of names and values the shell reads.
  const plainHeaders = (headers) =>
    headers instanceof Headers || Array.isArray(headers)
      ? Object.fromEntries(new Headers(headers))
      : headers;

  const sendByMessage = (cmd, callback, error, payload, options) => {
    const message = {
      cmd,
      callback,
      error,
      options: {
        ...options,
        headers: plainHeaders(options && options.headers),
        customProtocolIpcBlocked: customProtocolFailed,
      },
      payload,
      __VELQO_INVOKE_KEY__: invokeKey,
    };
    window.ipc.postMessage(encodePayload(message).data);
  };

  const send = (message) => {
    const { cmd, callback, error, payload, options } = message;
    if (!customProtocolFailed) {
      const { contentType, data } = encodePayload(payload);
      const headers = new Headers((options && options.headers) || {});
      headers.set('Content-Type', contentType);
      headers.set('Velqo-Callback', callback);
      headers.set('Velqo-Error', error);
      headers.set('Velqo-Invoke-Key', invokeKey);
      const address = window.__VELQO_INTERNALS__.convertFileSrc(cmd, 'ipc');
      fetch(address, { method: 'POST', body: data, headers })
        .then((response) => readAnswer(response, callback, error))
        .then(
          // Only a failed request or an unreadable answer means the protocol is unusable; a
          // callback that throws must not make the call go out a second time.
          ([target, value]) => window.__VELQO_INTERNALS__.runCallback(target, value),
          (reason) => {
            console.warn(
              'IPC custom protocol failed, Velqo will now use the postMessage interface instead',
              reason,
            );
            customProtocolFailed = true;
            send(message);
          },
        );
    } else {
      sendByMessage(cmd, callback, error, payload, options);
    }
  };

  Object.defineProperty(window.__VELQO_INTERNALS__, 'postMessage', { value: send });
})();
