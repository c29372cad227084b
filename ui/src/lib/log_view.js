// Draws a RunLog into a scrolling box, only the blocks of lines in sight and a
// box's height above and below: a frame costs the same whether the log holds a
// hundred lines or a million, and however many arrived since the last one. The
// blocks not drawn are given a height estimated from their lines until they are
// drawn and measured once.

/** @import { RunLog } from './run_log.svelte.js' */

/**
 * The blocks drawn: those that meet [top, bottom] (in the rows' own
 * coordinates), given the offset of each block and the total height.
 * @param {number[]} offsets
 * @param {number} total
 * @param {number} top
 * @param {number} bottom
 * @returns {[number, number]} the first and the last block
 */
export function blocksInView(offsets, total, top, bottom) {
  const count = offsets.length;
  if (count === 0) return [0, -1];
  /** @type {(at: number) => number} */
  const below = (at) => {
    let low = 0;
    let high = count - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (offsets[middle] <= at) low = middle;
      else high = middle - 1;
    }
    return low;
  };
  const first = below(Math.max(0, top));
  const last = below(Math.min(total, Math.max(top, bottom)));
  return [first, last];
}

/**
 * The rows a block of text takes when lines wrap at `perRow` characters.
 * @param {string} text
 * @param {number} perRow
 */
export function estimatedRows(text, perRow) {
  let rows = 0;
  let from = 0;
  while (from < text.length) {
    let end = text.indexOf('\n', from);
    if (end < 0) end = text.length;
    rows += Math.max(1, Math.ceil((end - from) / perRow));
    from = end + 1;
  }
  return rows;
}

// A box is at its end when less than this is left below the view, in pixels.
const AT_END = 2;

export class LogView {
  /** @type {HTMLElement} */
  #box;
  /** @type {HTMLElement} */
  #rows;
  /** @type {RunLog} */
  #log;
  #epoch = -1;
  /** @type {number[]} */
  #heights = [];
  /** @type {number[]} */
  #sizedAt = []; // text length each block had when its height was set
  /** @type {boolean[]} */
  #measured = []; // whether that height was measured rather than estimated
  /** @type {Map<number, HTMLElement>} */
  #drawn = new Map(); // block index -> element
  #rowHeight = 0;
  #perRow = Infinity;
  #width = -1;
  #following = true;
  #frame = 0;
  #lastTop = 0;

  /**
   * @param {HTMLElement} box the scrolling box
   * @param {HTMLElement} rows the element inside it that holds the blocks
   * @param {RunLog} log
   */
  constructor(box, rows, log) {
    this.#box = box;
    this.#rows = rows;
    this.#log = log;
  }

  schedule() {
    this.#frame ||= requestAnimationFrame(() => {
      this.#frame = 0;
      this.draw();
    });
  }

  destroy() {
    cancelAnimationFrame(this.#frame);
    this.#frame = 0;
  }

  // The user scrolled: at the end the view follows it again, anywhere else it
  // stays where the user put it. Scrolls of the view's own leave it at the end.
  scrolled() {
    const box = this.#box;
    if (box.scrollTop !== this.#lastTop) this.#following = box.scrollTop + box.clientHeight >= box.scrollHeight - AT_END;
    this.schedule();
  }

  resized() {
    this.#width = -1;
    this.schedule();
  }

  #reset() {
    for (const element of this.#drawn.values()) element.remove();
    this.#drawn.clear();
    this.#heights = [];
    this.#sizedAt = [];
    this.#measured = [];
    this.#following = true;
    this.#epoch = this.#log.epoch;
  }

  #takeMetrics() {
    const width = this.#rows.clientWidth;
    if (width === this.#width) return;
    this.#width = width;
    const probe = document.createElement('span');
    probe.className = 'log-probe';
    probe.textContent = 'x'.repeat(10);
    this.#box.append(probe);
    const size = probe.getBoundingClientRect();
    probe.remove();
    this.#rowHeight = size.height;
    const perChar = size.width / 10;
    this.#perRow = perChar > 0 && width > 0 ? Math.max(1, Math.floor(width / perChar)) : Infinity;
    this.#sizedAt = [];
  }

  // The index past the last block with text.
  #blockEnd() {
    const count = this.#log.blockCount;
    return this.#log.block(count - 1) === '' ? count - 1 : count;
  }

  /** @param {number} end */
  #heightsAndOffsets(end) {
    const offsets = new Array(end);
    let total = 0;
    for (let index = 0; index < end; index++) {
      const text = this.#log.block(index);
      if (this.#sizedAt[index] !== text.length) {
        this.#heights[index] = estimatedRows(text, this.#perRow) * this.#rowHeight;
        this.#sizedAt[index] = text.length;
        this.#measured[index] = false;
      }
      offsets[index] = total;
      total += this.#heights[index];
    }
    this.#heights.length = end;
    this.#sizedAt.length = end;
    this.#measured.length = end;
    return { offsets, total };
  }

  // Blocks that hold an end of the user's selection stay drawn, so that the
  // selection lasts while the user scrolls away from it.
  #selected() {
    /** @type {Set<number>} */
    const held = new Set();
    const selection = document.getSelection();
    for (const node of [selection?.anchorNode, selection?.focusNode]) {
      const index = this.blockOf(node);
      if (index != null) held.add(index);
    }
    return held;
  }

  /**
   * The index of the drawn block that holds a node, or null.
   * @param {Node | null | undefined} node
   * @returns {number | null}
   */
  blockOf(node) {
    let element = node?.nodeType === Node.TEXT_NODE ? node.parentNode : node;
    while (element && element !== this.#rows && element.parentNode !== this.#rows) element = element.parentNode;
    const index = /** @type {HTMLElement | null | undefined} */ (element)?.dataset?.block;
    return index === undefined ? null : Number(index);
  }

  draw() {
    if (this.#log.epoch !== this.#epoch) this.#reset();
    this.#takeMetrics();
    const box = this.#box;
    const end = this.#blockEnd();
    let { offsets, total } = this.#heightsAndOffsets(end);
    const anchor = this.#following ? null : this.#anchor(offsets);
    const view = box.clientHeight;
    const rowsTop = this.#rows.offsetTop;
    const top = this.#following ? total + 2 * rowsTop - view : box.scrollTop;
    const [first, last] = blocksInView(offsets, total, top - rowsTop - view, top - rowsTop + 2 * view);
    const wanted = this.#selected();
    for (let index = first; index <= last && index < end; index++) wanted.add(index);
    this.#place(wanted);
    if (this.#measure()) {
      ({ offsets, total } = this.#heightsAndOffsets(end));
      // The blocks in view were chosen by estimates: the next frame checks them.
      this.schedule();
    }
    for (const [index, element] of this.#drawn) element.style.top = `${offsets[index]}px`;
    this.#rows.style.height = `${total}px`;
    if (this.#following) box.scrollTop = box.scrollHeight;
    else if (anchor && box.scrollTop !== offsets[anchor.index] + anchor.within + rowsTop) box.scrollTop = offsets[anchor.index] + anchor.within + rowsTop;
    this.#lastTop = box.scrollTop;
  }

  /**
   * The first block drawn at the top of the view, and how far into it the view
   * starts, so that a block above changing height leaves the view where it is.
   * @param {number[]} offsets
   */
  #anchor(offsets) {
    const top = this.#box.scrollTop - this.#rows.offsetTop;
    for (const index of [...this.#drawn.keys()].sort((a, b) => a - b)) {
      if (offsets[index] + this.#heights[index] > top) return { index, within: top - offsets[index] };
    }
    return null;
  }

  /** @param {Set<number>} wanted */
  #place(wanted) {
    for (const [index, element] of this.#drawn) {
      if (!wanted.has(index)) {
        element.remove();
        this.#drawn.delete(index);
      }
    }
    const order = [...wanted].sort((a, b) => a - b);
    let next = null;
    for (let at = order.length - 1; at >= 0; at--) {
      const index = order[at];
      const text = this.#log.block(index);
      let element = this.#drawn.get(index);
      if (!element) {
        element = document.createElement('div');
        element.className = 'log-block';
        element.dataset.block = String(index);
        element.append(text);
        this.#rows.insertBefore(element, next);
        this.#drawn.set(index, element);
      } else {
        const drawn = /** @type {Text} */ (element.firstChild);
        if (drawn.length !== text.length) drawn.appendData(text.slice(drawn.length));
      }
      next = element;
    }
  }

  // Takes the height of the blocks drawn that were only estimated; true when
  // one differs from the estimate.
  #measure() {
    let changed = false;
    for (const [index, element] of this.#drawn) {
      if (this.#measured[index]) continue;
      const height = element.getBoundingClientRect().height;
      changed ||= height !== this.#heights[index];
      this.#heights[index] = height;
      this.#measured[index] = true;
    }
    return changed;
  }

  /**
   * The log text of a selection's place (node and offset) inside the rows, as
   * [block, offset in its text]; null when the place is not in a drawn block.
   * @param {Node} node
   * @param {number} offset
   * @returns {[number, number] | null}
   */
  placeOf(node, offset) {
    if (node === this.#rows) {
      const child = /** @type {HTMLElement | undefined} */ (this.#rows.childNodes[offset]);
      if (child) return [Number(child.dataset.block), 0];
      const end = this.#blockEnd();
      return [end - 1, this.#log.block(end - 1).length];
    }
    const index = this.blockOf(node);
    if (index == null) return null;
    if (node.nodeType === Node.TEXT_NODE) return [index, offset];
    return [index, offset === 0 ? 0 : this.#log.block(index).length];
  }

  /**
   * The text of a selection that meets the log: the log's own text between its
   * ends, including the lines not drawn, with what lies outside the log around it.
   * @param {Range} range
   * @returns {string | null}
   */
  copied(range) {
    const rows = this.#rows;
    if (!range.intersectsNode(rows)) return null;
    const end = this.#blockEnd();
    const whole = document.createRange();
    whole.selectNodeContents(rows);
    const startsBefore = range.compareBoundaryPoints(Range.START_TO_START, whole) <= 0;
    const endsAfter = range.compareBoundaryPoints(Range.END_TO_END, whole) >= 0;
    /** @type {[number, number] | null} */
    const from = startsBefore ? [0, 0] : this.placeOf(range.startContainer, range.startOffset);
    /** @type {[number, number] | null} */
    const to = endsAfter ? [end - 1, this.#log.block(end - 1).length] : this.placeOf(range.endContainer, range.endOffset);
    if (!from || !to) return null;
    /** @type {(start: [Node, number], finish: [Node, number]) => string} */
    const outside = (start, finish) => {
      const part = document.createRange();
      part.setStart(...start);
      part.setEnd(...finish);
      return part.toString();
    };
    return (
      (startsBefore ? outside([range.startContainer, range.startOffset], [whole.startContainer, whole.startOffset]) : '') +
      this.#log.textBetween(from, to) +
      (endsAfter ? outside([whole.endContainer, whole.endOffset], [range.endContainer, range.endOffset]) : '')
    );
  }
}
