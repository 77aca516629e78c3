// The web build's program under node against the native program: the same
// hashes, the same statuses, the same pictures.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {differingPixels, hashes, readPng, run, runNative, runNode, site, tempDir} from './support.mjs';

test("the build's wasm SIMD loops give what the plain loops give", () => {
  // The card's mixing and clamp, and the frame hash, over the native suite's cases.
  const check = run(process.execPath, [path.join(site, '..', 'checks', 'tanzhaus-simdcheck.js')]);
  assert.equal(check.status, 0, check.stderr);
  assert.match(check.stdout, /mixing cases and the frame hash/);
});

test('the whole show gives the native hashes at two times of day', () => {
  for (const time of ['12:00:00', '13:30:00']) {
    const args = ['--headless', '--time-of-day', time];
    const web = runNode(args), nat = runNative(args);
    assert.equal(web.status, 0, web.stderr);
    assert.equal(nat.status, 0, nat.stderr);
    assert.ok(hashes(web.stderr), `no speed line: ${web.stderr}`);
    assert.deepEqual(hashes(web.stderr), hashes(nat.stderr), time);
    assert.equal(web.stdout, nat.stdout.replace(/\x1b\[[0-9;]*m/g, ''), `console at ${time}`);
  }
});

test('a machine the show cannot use ends it as natively', () => {
  for (const machine of [['--no-gus'], ['--no-xms'], ['--xms-largest-kb', '100'],
                         ['--heap-kb', '64']]) {
    const args = ['--headless', '--time-of-day', '12:00:00', ...machine];
    const web = runNode(args), nat = runNative(args);
    assert.notEqual(nat.status, 0, machine.join(' '));
    assert.equal(web.status, nat.status, machine.join(' '));
    assert.deepEqual(hashes(web.stderr), hashes(nat.stderr), machine.join(' '));
  }
});

test('the command line is the native one', () => {
  assert.equal(runNode(['--bogus']).status, 64);
  assert.equal(runNode(['--time-of-day', '25:00:00']).status, 64);
  assert.match(runNode(['--help']).stdout, /--time-of-day/);
  // What needs a window, or files the web build has no way to, says so.
  const noWindow = runNode(['--time-of-day', '12:00:00']);
  assert.equal(noWindow.status, 70);
  assert.match(noWindow.stderr, /--headless/);
  assert.equal(runNode(['--headless', '--record', 'x.wav']).status, 64);
  // A start past the show's end plays nothing: refused, with the native words.
  const late = ['--headless', '--start', '1000'];
  const web = runNode(late), nat = runNative(late);
  assert.equal(web.status, 64);
  assert.equal(web.stderr, nat.stderr);
});

test('shots and the trace are the native ones', () => {
  const dir = tempDir('node-shots');
  try {
    const run = (runner, name) => runner(['--headless', '--time-of-day', '12:00:00',
                                          '--shot', `0.3=${path.join(dir, name + '-text.png')}`,
                                          '--shot', `50=${path.join(dir, name + '-figures.png')}`,
                                          '--trace', path.join(dir, name + '.trace')]);
    assert.equal(run(runNode, 'web').status, 0);
    assert.equal(run(runNative, 'native').status, 0);
    for (const shot of ['text', 'figures']) {
      const web = readPng(path.join(dir, `web-${shot}.png`));
      const nat = readPng(path.join(dir, `native-${shot}.png`));
      assert.equal(differingPixels(web, nat), 0, shot);
    }
    const trace = fs.readFileSync(path.join(dir, 'web.trace'), 'utf8');
    assert.equal(trace, fs.readFileSync(path.join(dir, 'native.trace'), 'utf8'));
    assert.match(trace, /scene /);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

test('the scenes and a range of the show are the native ones', () => {
  const list = ['--list-scenes', '--time-of-day', '12:00:00'];
  const web = runNode(list), nat = runNative(list);
  assert.equal(web.status, 0, web.stderr);
  assert.equal(web.stdout, nat.stdout);
  assert.match(web.stdout, /drum\n/);
  const range = ['--headless', '--time-of-day', '12:00:00', '--start', 'drum', '--duration', '2'];
  const a = runNode(range), b = runNative(range);
  assert.equal(a.status, 0, a.stderr);
  assert.deepEqual(hashes(a.stderr), hashes(b.stderr));
});

test('frames from a start time and a shot that cannot be written end as natively', () => {
  const dir = tempDir('node-frames');
  try {
    // Only the frames from the start on are files, named and drawn as natively.
    const frames = (runner, name) => runner(['--headless', '--time-of-day', '12:00:00', '--start', '163.5',
                                             '--frames', path.join(dir, name)]);
    assert.equal(frames(runNode, 'web').status, 0);
    assert.equal(frames(runNative, 'native').status, 0);
    const names = fs.readdirSync(path.join(dir, 'web')).sort();
    assert.deepEqual(names, fs.readdirSync(path.join(dir, 'native')).sort());
    assert.ok(names.length > 10 && names.length < 200, `${names.length} frames`);
    for (const name of [names[0], names.at(-1)]) {
      assert.equal(differingPixels(readPng(path.join(dir, 'web', name)),
                                   readPng(path.join(dir, 'native', name))), 0, name);
    }
    // A shot into a file's place of a folder: the host's failure, not a success.
    const file = path.join(dir, 'file');
    fs.writeFileSync(file, '');
    const shot = ['--headless', '--time-of-day', '12:00:00', '--start', '164', '--shot',
                  `164.2=${path.join(file, 'x.png')}`];
    const web = runNode(shot);
    assert.equal(web.status, 70);
    assert.equal(web.status, runNative(shot).status);
    assert.match(web.stderr, /cannot write .*x\.png/);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

test('the machine\'s state at a time is the native one', () => {
  for (const at of ['45', 'drum', '1000']) {
    const args = ['--state-at', at, '--time-of-day', '12:00:00'];
    const web = runNode(args), nat = runNative(args);
    assert.equal(web.status, 0, web.stderr);
    assert.equal(nat.status, 0, nat.stderr);
    assert.equal(web.stdout, nat.stdout, at);
  }
  assert.equal(JSON.parse(runNode(['--state-at', 'drum']).stdout).scene, 'drum');
});
