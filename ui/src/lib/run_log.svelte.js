// The log of one run as a store of lines. A build log grows to megabytes one
// line at a time, and a view draws only the lines in sight, so the text is kept
// in blocks of whole lines: a block is closed at the line end that makes it
// BLOCK_LINES lines or BLOCK_CHARS characters long, and only the last block
// still grows. The blocks joined are exactly the chunks joined.
export const BLOCK_LINES = 64;
export const BLOCK_CHARS = 8192;

export class RunLog {
  #blocks = [''];
  #lineCounts = [0]; // line ends in each block
  #joined = '';
  // Characters held; changes at every append, so views can follow it.
  length = $state(0);
  // Increases whenever the log is emptied, so a view knows to start over.
  epoch = $state(0);

  /** @param {string} chunk */
  append(chunk) {
    if (chunk === '') return;
    let from = 0;
    while (from < chunk.length) {
      const end = chunk.indexOf('\n', from);
      if (end < 0) {
        this.#grow(chunk.slice(from), 0);
        break;
      }
      this.#grow(chunk.slice(from, end + 1), 1);
      from = end + 1;
    }
    this.#joined = null;
    this.length += chunk.length;
  }

  /**
   * @param {string} piece
   * @param {number} lineEnds
   */
  #grow(piece, lineEnds) {
    const last = this.#blocks.length - 1;
    this.#blocks[last] += piece;
    this.#lineCounts[last] += lineEnds;
    if (lineEnds && (this.#lineCounts[last] >= BLOCK_LINES || this.#blocks[last].length >= BLOCK_CHARS)) {
      this.#blocks.push('');
      this.#lineCounts.push(0);
    }
  }

  clear() {
    this.#blocks = [''];
    this.#lineCounts = [0];
    this.#joined = '';
    this.length = 0;
    this.epoch += 1;
  }

  // Blocks held, the last one possibly empty.
  get blockCount() {
    return this.#blocks.length;
  }

  /** @param {number} index */
  block(index) {
    return this.#blocks[index] ?? '';
  }

  /**
   * The text from a place in one block to a place in another, each given as
   * [block, offset in its text].
   * @param {[number, number]} from
   * @param {[number, number]} to
   * @returns {string}
   */
  textBetween([fromBlock, fromOffset], [toBlock, toOffset]) {
    if (fromBlock === toBlock) return this.block(fromBlock).slice(fromOffset, toOffset);
    const parts = [this.block(fromBlock).slice(fromOffset)];
    for (let index = fromBlock + 1; index < toBlock; index++) parts.push(this.#blocks[index]);
    parts.push(this.block(toBlock).slice(0, toOffset));
    return parts.join('');
  }

  // The whole text: exactly the chunks, in order, with nothing added.
  get text() {
    this.length;
    this.epoch;
    this.#joined ??= this.#blocks.join('');
    return this.#joined;
  }
}
