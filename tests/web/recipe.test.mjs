// The data recipe as the web build compiles it, under node: the project's
// sources make the data set the native recipe made, byte for byte, and a
// fault in a source is the native program's line.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {run, site, tempDir} from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const check = (sources) => run(process.execPath, [path.join(site, '..', 'bin', 'tanzhaus-recipe-check.js'), sources]);

test('the sources make the built-in data set in the web build too', () => {
  const r = check(path.join(root, 'assets'));
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.equal(r.stdout, '26 files made, 0 unlike the built-in data set\'s\n');
});

test('a fault in a source is one line with its place', () => {
  const dir = tempDir('recipe');
  try {
    fs.cpSync(path.join(root, 'assets'), path.join(dir, 'sources'), {recursive: true});
    const tune = path.join(dir, 'sources', 'tunes', 'indian.tune');
    fs.writeFileSync(tune, fs.readFileSync(tune, 'latin1').replace('00  C-3 01 C2C', '00  H#4 01 C2C'), 'latin1');
    const r = check(path.join(dir, 'sources'));
    assert.equal(r.status, 1);
    assert.equal(r.stderr, `${dir}/sources/tunes/indian.tune:35: 'H#4' is not a note (C-0 .. B-4)\n`);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
});
