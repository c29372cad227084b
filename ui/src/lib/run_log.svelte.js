// The log of one run, kept as the chunks arrived. A build log grows to
// megabytes one line at a time, so views append what is new (`chunksFrom`)
// instead of reading the whole text at every chunk.
export class RunLog {
  #chunks = [];
  #joined = '';
  // Number of chunks held; a view that read n of them renders chunksFrom(n).
  count = $state(0);
  // Increases whenever the log is emptied, so a view knows to start over.
  epoch = $state(0);

  append(chunk) {
    if (chunk === '') return;
    this.#chunks.push(chunk);
    this.#joined = null;
    this.count = this.#chunks.length;
  }

  clear() {
    this.#chunks = [];
    this.#joined = '';
    this.count = 0;
    this.epoch += 1;
  }

  chunksFrom(index) {
    return this.#chunks.slice(index);
  }

  // The whole text: exactly the chunks, in order, with nothing added.
  get text() {
    this.count;
    this.epoch;
    this.#joined ??= this.#chunks.join('');
    return this.#joined;
  }
}
