// The sound card's stream as the page plays it: chunks of interleaved stereo
// arrive from the page, are played in order, and every few blocks the
// processor says how far it has got, so that the page can keep the picture
// on the sound's clock. Pausing, seeking and the volume fade over a few
// milliseconds, so that nothing clicks.
const FADE = 0.005;  // seconds

class TanzhausSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.startFrames = options.processorOptions.startFrames;  // queued before it starts
    this.chunks = [];
    this.offset = 0;   // frames of chunks[0] already played
    this.queued = 0;   // frames waiting
    this.played = 0;   // frames of this stream played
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
    this.stream++;
    this.report(0);
  }

  report(n) {
    this.reportedPlayed = this.played;
    this.reportNow = false;
    this.port.postMessage({played: this.played, at: currentTime + n / sampleRate,
                           underruns: this.underruns, started: this.started, stream: this.stream});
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
      const l = c[2 * this.offset], r = c[2 * this.offset + 1];
      if (++this.offset * 2 >= c.length) this.chunks.shift(), this.offset = 0;
      this.queued--;
      if (old) this.fading--;
      else this.played++;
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
