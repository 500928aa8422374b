// The platform's path separator and path-list delimiter, for the page's path helpers.
if (window === window.top) {
  Object.defineProperty(window.__VELQO_INTERNALS__.plugins, 'path', {
    value: { sep: '\\', delimiter: ';' },
  });
}
