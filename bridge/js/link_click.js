// Hands links that ask for a new window (target "_blank", or Ctrl/Shift held) to the system's
// opener instead of letting the web view open them.
if (window === window.top) {
  const openableProtocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) {
      return;
    }
    const anchor = e
      .composedPath()
      .find((node) => node instanceof Node && node.nodeName.toUpperCase() === 'A');
    if (!anchor || !anchor.href) {
      return;
    }
    if (anchor.target !== '_blank' && !e.ctrlKey && !e.shiftKey) {
      return;
    }
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return; // not an address the opener could take; the click goes its usual way
    }
    if (openableProtocols.includes(url.protocol)) {
      e.preventDefault();
      // The shell may refuse; the refusal is no business of the page's.
      window.__VELQO_INTERNALS__.invoke('plugin:opener|open_url', { url }).catch(() => {});
    }
  });
}
