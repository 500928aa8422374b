// A middle click on a link makes this browser open the link as a tab of its own, without the
// new-window request WebView2 raises for the same click, so the shell's rule never saw it. The
// click is turned into the window.open that the user's click allows, which reaches the rule
// with its user gesture like any other new window. Run last, after the page's own handlers: a
// page that takes the click for itself (preventDefault) keeps it.
window.addEventListener('auxclick', (e) => {
  if (e.button !== 1 || e.defaultPrevented) {
    return;
  }
  const link = e
    .composedPath()
    .find((node) => node instanceof Element && (node.localName === 'a' || node.localName === 'area'));
  if (!link || !link.href) {
    return;
  }
  e.preventDefault();
  window.open(link.href, '_blank', 'noopener');
});
