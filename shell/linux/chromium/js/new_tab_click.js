// A link the user opens in a new tab or window (a middle click, or a click with Ctrl, Shift or
// Meta held) goes to the new-window rule as the user's own request, as WebView2 raises it. This
// browser raises nothing at all for a middle click or a Ctrl-click in an application window on
// screen, and a tab it opens for the others comes with no window.open event nor an opener. So
// the click is turned into the window.open that the user's click allows, which reaches the rule
// with its user gesture like a target=_blank link. Run last, after the page's own handlers: a
// page that takes the click for itself (preventDefault) keeps it.
const opensNewTab = (e) => e.button === 1 || (e.button === 0 && (e.ctrlKey || e.shiftKey || e.metaKey));
const openInNewWindow = (e) => {
  if (!opensNewTab(e) || e.defaultPrevented) {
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
};
window.addEventListener('auxclick', openInNewWindow);
window.addEventListener('click', openInNewWindow);
