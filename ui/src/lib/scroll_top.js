/**
 * A Svelte action: a screen that appears inside the workspace without a route
 * change (the setup wizard) shows from its top too.
 * @param {HTMLElement} node
 */
export function scrollToTop(node) {
  const area = node.closest('.workspace');
  if (area) area.scrollTop = 0;
}
