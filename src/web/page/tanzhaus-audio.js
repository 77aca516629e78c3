// The sound card's stream as the page plays it: chunks of interleaved stereo
// arrive from the page, are played in order, and every few blocks the
// processor says how far it has got, so that the page can keep the picture
// on the sound's clock. Pausing, seeking and the volume fade over a few
// milliseconds, so that nothing clicks. A slowed show plays as a slowed
// tape: the stream read more slowly, each sample between two of its own
// (so the pitch falls with the speed); a frame step passes over the sound
// of a frame, paused.
const FADE = 0.005;  // seconds

class TanzhausSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.startFrames = options.processorOptions.startFrames;  // queued before it starts
    this.chunks = [];
    this.offset = 0;   // frames of chunks[0] already played
    this.queued = 0;   // frames waiting
    this.played = 0;   // frames of this stream played
    this.speed = 1;    // frames of the stream a frame of output
    this.phase = 0;    // how far between the head frame and the next the reading is
    this.skips = 0;    // frame steps passed over
    this.stream = 0;   // streams begun: one more after every seek
    this.fading = 0;   // frames at the queue's head that end the stream before
    this.underruns = 0;
    this.started = false;
    this.ended = false;
    this.paused = false;
    this.gain = 0;
    this.volume = 1;
    this.step = 1 / (FADE * sampleRate);
    this.blocks = 0;
    this.reportedEnd = false;
    this.reportedPlayed = -1;
    this.reportNow = false;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m === 'end') this.ended = true;
      else if (m === 'flush') this.flush();
      else if (m.pause !== undefined) this.paused = m.pause, this.reportNow = true;
      else if (m.volume !== undefined) this.volume = m.volume;
      else if (m.speed !== undefined) this.speed = m.speed, this.reportNow = true;
      else if (m.skip !== undefined) this.skip(m.skip);
      else {
        this.chunks.push(m);
        this.queued += m.length / 2;
      }
    };
  }

  // A new stream follows: the next few milliseconds of this one fade out,
  // the rest of it goes.
  flush() {
    const keep = this.started ? Math.min(this.queued, Math.round(FADE * sampleRate)) : 0;
    let left = keep;
    const kept = [];
    for (let i = 0; i < this.chunks.length && left > 0; i++) {
      const c = this.chunks[i], from = i === 0 ? this.offset : 0;
      const take = Math.min(left, c.length / 2 - from);
      kept.push(c.subarray(2 * from, 2 * (from + take)));
      left -= take;
    }
    this.chunks = kept;
    this.offset = 0;
    this.queued = this.fading = keep;
    this.started = false;
    this.ended = false;
    this.played = 0;
    this.phase = 0;
    this.stream++;
    this.report(0);
  }

  // Passes over `frames` of the stream, unheard (a step while paused).
  skip(frames) {
    const n = Math.min(Math.max(0, Math.round(frames)), this.queued - this.fading);
    let drop = this.fading + n;  // what is left of the stream before goes too
    this.fading = this.phase = 0;
    this.played += n;
    this.queued -= drop;
    while (drop > 0) {
      const c = this.chunks[0], left = c.length / 2 - this.offset;
      if (drop < left) {
        this.offset += drop;
        break;
      }
      drop -= left;
      this.chunks.shift();
      this.offset = 0;
    }
    this.skips++;
    this.reportNow = true;
  }

  // One frame of the queue's head gone.
  consume() {
    if (++this.offset * 2 >= this.chunks[0].length) this.chunks.shift(), this.offset = 0;
    this.queued--;
    if (this.fading > 0) this.fading--;
    else this.played++;
  }

  report(n) {
    this.reportedPlayed = this.played;
    this.reportNow = false;
    this.port.postMessage({played: this.played + this.phase, at: currentTime + n / sampleRate,
                           underruns: this.underruns, started: this.started, stream: this.stream,
                           speed: this.speed, skips: this.skips});
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || left;
    const n = left.length;
    let short = false;
    for (let i = 0; i < n; i++) {
      left[i] = right[i] = 0;
      const old = this.fading > 0;
      if (!old && !this.started) {
        if (this.paused || !(this.queued >= this.startFrames || (this.ended && this.queued > 0))) continue;
        this.started = true;
        this.gain = 0;
      }
      if (!old && this.paused && this.gain <= 0) continue;  // held
      if (this.queued === 0) {
        short = !old;
        continue;
      }
      const c = this.chunks[0];
      let l = c[2 * this.offset], r = c[2 * this.offset + 1];
      if (old || this.speed === 1) {
        this.consume();
      } else {
        // Slowed: between the head frame and the next, by the phase.
        let d = c, k = this.offset + 1;
        if (2 * k >= c.length) {
          if (this.chunks.length > 1) d = this.chunks[1], k = 0;
          else k = this.offset;
        }
        l += (d[2 * k] - l) * this.phase;
        r += (d[2 * k + 1] - r) * this.phase;
        this.phase += this.speed;
        while (this.phase >= 1 && this.queued > 0) this.phase--, this.consume();
        if (this.queued === 0) this.phase = 0;
      }
      const target = old || this.paused ? 0 : this.volume;
      this.gain = this.gain < target ? Math.min(target, this.gain + this.step)
                                     : Math.max(target, this.gain - this.step);
      left[i] = l * this.gain;
      right[i] = r * this.gain;
    }
    // Short of sound while the show still plays: heard as a gap.
    const underrun = short && this.started && !this.ended && !this.paused;
    if (underrun) this.underruns++;
    const over = this.ended && this.queued === 0;
    // Held (paused), the position stands: nothing to tell.
    const moved = this.played !== this.reportedPlayed;
    if ((++this.blocks % 8 === 0 && moved) || underrun || this.reportNow || (over && !this.reportedEnd)) {
      this.report(n);
    }
    this.reportedEnd = over;
    return true;
  }
}

registerProcessor('tanzhaus-sound', TanzhausSound);
