// The page's sound processor on its own, under node: the stream played as
// it came at full speed, read between its samples when slowed (across the
// chunks it came in), a frame step passing over what it asks, and the
// position it reports.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import {test} from 'node:test';

import {site} from './support.mjs';

const RATE = 41160;
const FADE = Math.ceil(0.005 * RATE);  // frames of a fade in or out

// A processor as the page makes it, with what it posts back.
function processor() {
  const posted = [];
  const scope = {sampleRate: RATE, currentTime: 0, registerProcessor: (name, cls) => { scope.Processor = cls; }};
  scope.AudioWorkletProcessor = class {
    constructor() { this.port = {postMessage: (m) => posted.push(m), onmessage: null}; }
  };
  vm.runInNewContext(fs.readFileSync(path.join(site, 'tanzhaus-audio.js'), 'utf8'), scope);
  const p = new scope.Processor({processorOptions: {startFrames: 0}});
  const send = (data) => p.port.onmessage({data});
  // `n` frames of output: [left, right].
  const play = (n) => {
    const out = [new Float32Array(n), new Float32Array(n)];
    p.process([], [out]);
    return out;
  };
  return {send, play, posted};
}

// A ramp as the stream: frame k is k / 4096 on the left, -k / 4096 on the right.
function chunk(from, frames) {
  const f = new Float32Array(2 * frames);
  for (let k = 0; k < frames; k++) f[2 * k] = (from + k) / 4096, f[2 * k + 1] = -(from + k) / 4096;
  return f;
}

test('at full speed the stream as it came; slowed, between its frames across its chunks', () => {
  for (const speed of [1, 0.5, 0.125]) {
    const {send, play, posted} = processor();
    for (let from = 0; from < 4000; from += 300) send(chunk(from, 300));
    send({speed});
    const [left, right] = play(2048);
    // After the fade in, frame i of the output is frame i × speed of the stream.
    for (let i = 4 * FADE; i < 2048; i++) {
      const at = i * speed;
      assert.ok(Math.abs(left[i] - at / 4096) < 1e-6 && Math.abs(right[i] + at / 4096) < 1e-6,
                `speed ${speed}, frame ${i}: ${left[i] * 4096}, ${-right[i] * 4096}, not ${at}`);
    }
    // Paused, it fades out as it reads on, and holds there.
    send({pause: true});
    play(512);
    send({pause: true});
    play(128);
    assert.equal(posted.at(-1).played, (2048 + FADE) * speed, `the position reported at ${speed}`);
  }
});

test('a step passes over the frames it asks, paused, and the stream plays on after them', () => {
  const {send, play, posted} = processor();
  for (let from = 0; from < 3000; from += 1000) send(chunk(from, 1000));
  play(512);
  send({pause: true});
  play(512);  // faded out: held
  const held = posted.at(-1).played;
  send({skip: 700});
  play(128);
  assert.equal(posted.at(-1).played, held + 700);
  assert.equal(posted.at(-1).skips, 1);
  assert.equal(play(128)[0].every((v) => v === 0), true, 'silent while paused');
  send({pause: false});
  const [left] = play(1024);
  assert.ok(Math.abs(left[4 * FADE] - (held + 700 + 4 * FADE) / 4096) < 1e-6, `on from after the step: ${left[4 * FADE] * 4096}, held ${held}`);
});
