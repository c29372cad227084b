// The page's copies of the program's names against the program itself: the
// build writes page_contract.json (tools/page_contract.cc) from the command
// table, the deploy steps and the record types' field tables. The file is
// taken from $KV_PAGE_CONTRACT, or from the build folder build/ of the tree.
import { describe, it, expect } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { STEPS } from './run.svelte.js';

const here = dirname(fileURLToPath(import.meta.url));
const contractPath = process.env.KV_PAGE_CONTRACT ?? join(here, '..', '..', '..', 'build', 'page_contract.json');
if (!existsSync(contractPath)) {
  throw new Error(`${contractPath} is missing: build the program first (scripts/build.sh build)`);
}
const contract = JSON.parse(readFileSync(contractPath, 'utf8'));
const source = (name) => readFileSync(join(here, name), 'utf8');

// The commands of the table that the page never invokes itself.
const NOT_INVOKED = ['prefs_get', 'prefs_set'];

// The page's names of record types whose program name differs.
const PROGRAM_NAME = { Server: 'ServerConfig', RunResult: 'DeployResult' };

/** The text from an opening brace at `from` to its closing brace. */
function braced(text, from) {
  let depth = 0;
  for (let at = from; at < text.length; at += 1) {
    if (text[at] === '{') depth += 1;
    if (text[at] === '}') depth -= 1;
    if (depth === 0) return text.slice(from, at + 1);
  }
  throw new Error(`unclosed brace in ${text}`);
}

/** The keys of an inline object type such as `{ id: string, src?: string }`. */
function inlineKeys(type) {
  const keys = [];
  let depth = 0;
  let part = '';
  for (const character of type.slice(1, -1)) {
    if ('{[('.includes(character)) depth += 1;
    if ('}])'.includes(character)) depth -= 1;
    if (character === ',' && depth === 0) {
      keys.push(part);
      part = '';
    } else {
      part += character;
    }
  }
  keys.push(part);
  return keys.map((entry) => entry.split(':')[0].trim().replace(/\?$/, '')).filter(Boolean);
}

/** Every typedef of records.js: name -> { keys, properties: name -> type }. */
function pageRecords() {
  const text = source('records.js');
  const records = {};
  for (const [block] of text.matchAll(/\/\*\*[\s\S]*?\*\//g)) {
    const at = block.indexOf('@typedef {');
    if (at < 0) continue;
    const type = braced(block, at + '@typedef '.length);
    const name = block.slice(at + '@typedef '.length + type.length).match(/\s*(\w+)/)[1];
    const properties = {};
    if (type === '{object}') {
      for (const [, propertyType, key] of block.matchAll(/@property \{(.*)\} \[?(\w+)\]?/g)) {
        properties[key] = propertyType;
      }
    } else if (type.startsWith('{{')) {
      for (const key of inlineKeys(type.slice(1, -1))) properties[key] = '';
    } else {
      continue;
    }
    records[name] = Object.keys(properties);
    records[name].properties = properties;
  }
  return records;
}

const sorted = (keys) => [...keys].sort();

describe('the page contract', () => {
  it('invokes only commands of the table, and all of them but the ones it leaves to others', () => {
    const invoked = [...source('commands.js').matchAll(/invoke\('(\w+)'/g)].map((match) => match[1]);
    expect(invoked.filter((name) => !contract.commands.includes(name))).toEqual([]);
    expect(sorted(contract.commands.filter((name) => !invoked.includes(name)))).toEqual(sorted(NOT_INVOKED));
  });

  it('shows the deploy steps the program reports, in its order', () => {
    expect([...STEPS]).toEqual(contract.steps);
  });

  it('types each record with the keys of its field table', () => {
    const records = pageRecords();
    const pageName = (program) =>
      Object.keys(PROGRAM_NAME).find((page) => PROGRAM_NAME[page] === program) ?? program;
    for (const [program, keys] of Object.entries(contract.records)) {
      if (program === 'HistoryImage') continue;
      expect(sorted(records[pageName(program)] ?? []), program).toEqual(sorted(keys));
    }
  });

  it('types the images of a history entry with the keys of theirs', () => {
    const images = pageRecords().HistoryEntry.properties.images;
    expect(sorted(inlineKeys(images.replace(/\[\]$/, '')))).toEqual(sorted(contract.records.HistoryImage));
  });
});
