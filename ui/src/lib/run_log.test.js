import { describe, it, expect } from 'vitest';
import { RunLog, BLOCK_LINES } from './run_log.svelte.js';
import { blocksInView, estimatedRows } from './log_view.js';

const line = (n) => `${String(n).padStart(6, '0')} ${n % 10 === 3 ? 'step 1/2\r' : ''}${'x'.repeat(60)}\n`;

// 100,000 lines cut into chunks that split lines, hold several, or are empty.
function longLog() {
  const log = new RunLog();
  const chunks = [];
  let text = '';
  for (let n = 0; n < 100_000; n++) text += line(n);
  for (let at = 0, size = 0; at < text.length; at += size, size = (size * 7 + 13) % 500) chunks.push(text.slice(at, at + size));
  for (const chunk of chunks) log.append(chunk);
  return { log, chunks, text };
}

describe('RunLog', () => {
  it('keeps 100,000 lines as the chunks joined, in blocks of whole lines', () => {
    const { log, chunks, text } = longLog();
    expect(log.text).toBe(chunks.join(''));
    expect(log.text).toBe(text);
    expect(log.length).toBe(text.length);
    for (let index = 0; index < log.blockCount - 1; index++) expect(log.block(index).endsWith('\n')).toBe(true);
    const blocks = Array.from({ length: log.blockCount }, (_, index) => log.block(index));
    const blockOf = (n) => blocks.findIndex((block) => block.startsWith(`${String(n).padStart(6, '0')} `) || block.includes(`\n${String(n).padStart(6, '0')} `));
    expect([0, 50_000, 99_999].map((n) => blockOf(n) >= 0)).toEqual([true, true, true]);
    expect(blockOf(99_999)).toBe(log.blockCount - 1);
    const [from, to] = [blockOf(10), blockOf(90_000)];
    const start = log.block(from).indexOf('000010 ');
    const end = log.block(to).indexOf('090000 ');
    expect(log.textBetween([from, start], [to, end])).toBe(text.slice(text.indexOf('000010 '), text.indexOf('090000 ')));
  });

  it.each([
    ['a last line without its line end', ['one\ntwo'], ['one\ntwo']],
    ['carriage returns as received', ['50%\r', '100%\r\n', '\r\n'], ['50%\r100%\r\n\r\n']],
    ['one very long line, closed at its end', ['y'.repeat(9000), '\nz'], ['y'.repeat(9000) + '\n', 'z']],
  ])('%s', (_, chunks, blocks) => {
    const log = new RunLog();
    for (const chunk of chunks) log.append(chunk);
    expect(log.text).toBe(chunks.join(''));
    expect(Array.from({ length: log.blockCount }, (_, index) => log.block(index))).toEqual(blocks);
  });

  it('closes a block at its line limit, and starts over when cleared', () => {
    const log = new RunLog();
    for (let n = 0; n < BLOCK_LINES; n++) log.append(`${n}\n`);
    expect([log.blockCount, log.block(1)]).toEqual([2, '']);
    log.append('next');
    expect(log.block(1)).toBe('next');
    const epoch = log.epoch;
    log.clear();
    expect([log.text, log.length, log.blockCount, log.epoch]).toEqual(['', 0, 1, epoch + 1]);
  });
});

describe('the rows in view', () => {
  it('are the blocks that meet the view, over the blocks of 100,000 lines', () => {
    const { log } = longLog();
    const heights = Array.from({ length: log.blockCount - 1 }, (_, index) => estimatedRows(log.block(index), 70) * 19);
    const offsets = [];
    let total = 0;
    for (const height of heights) {
      offsets.push(total);
      total += height;
    }
    expect(blocksInView(offsets, total, 0, 340)).toEqual([0, 0]);
    expect(blocksInView(offsets, total, total - 340, total)).toEqual([heights.length - 1, heights.length - 1]);
    const [first, last] = blocksInView(offsets, total, offsets[700] - 10, offsets[700] + 340);
    expect([first, last]).toEqual([699, 700]);
    expect(blocksInView([], 0, 0, 340)).toEqual([0, -1]);
  });

  it.each([
    ['', 80, 0],
    ['short\n', 80, 1],
    ['\n\n', 80, 2],
    ['x'.repeat(161) + '\n', 80, 3],
    ['no end', Infinity, 1],
  ])('%j at %d a row takes %d rows', (text, perRow, rows) => {
    expect(estimatedRows(text, perRow)).toBe(rows);
  });
});
