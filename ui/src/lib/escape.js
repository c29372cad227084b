/**
 * Escape pressed within the node does what the node's Cancel button does. Editors nest (a new
 * server's editor inside a deployment's), and the innermost one takes the key: it marks the
 * event handled, and the outer ones leave a handled key alone.
 * @param {HTMLElement} node
 * @param {(() => void) | undefined} cancel nothing happens while there is none
 */
export function cancelOnEscape(node, cancel) {
  let current = cancel;
  /** @param {KeyboardEvent} event */
  const onKey = (event) => {
    if (event.key !== 'Escape' || !current || event.defaultPrevented) return;
    event.preventDefault();
    current();
  };
  node.addEventListener('keydown', onKey);
  return {
    /** @param {(() => void) | undefined} next */
    update(next) {
      current = next;
    },
    destroy() {
      node.removeEventListener('keydown', onKey);
    },
  };
}
