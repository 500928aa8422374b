// Elements marked with data-velqo-drag-region move the window when dragged and maximize or
// restore it on a double click, like a title bar.
if (window === window.top) {
  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const clickableRoles = new Set([
    'button',
    'link',
    'menuitem',
    'tab',
    'checkbox',
    'radio',
    'switch',
    'option',
  ]);

  const isClickable = (element) => {
    if (clickableTags.has(element.tagName)) {
      return true;
    }
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') {
      return true;
    }
    const tabIndex = element.getAttribute('tabindex');
    if (tabIndex !== null && tabIndex !== '-1') {
      return true;
    }
    return clickableRoles.has(element.getAttribute('role'));
  };

  // Walks from the element that was pressed outward; the first element that says anything
  // decides. A bare attribute marks only the element itself, "deep" its whole subtree.
  const isDragRegion = (path) => {
    for (const element of path) {
      if (!(element instanceof HTMLElement)) {
        continue;
      }
      const attr = element.getAttribute('data-velqo-drag-region');
      if (attr === null) {
        if (isClickable(element)) {
          return false;
        }
        continue;
      }
      if (attr === 'false') {
        return false;
      }
      if (attr === 'deep') {
        return true;
      }
      if (attr === '' || attr === 'true') {
        return element === path[0];
      }
    }
    return false;
  };

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2) || !isDragRegion(e.composedPath())) {
      return;
    }
    e.preventDefault();
    e.stopImmediatePropagation();
    const cmd = e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    // The shell may refuse; the refusal is no business of the page's.
    window.__VELQO_INTERNALS__.invoke('plugin:window|' + cmd).catch(() => {});
  });
}
