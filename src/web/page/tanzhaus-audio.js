// The sound card's stream as the page plays it: chunks of interleaved stereo
// arrive from the page, are played in order, and every few blocks the
// processor says how far it has got, so that the page can keep the picture
// on the sound's clock.
class TanzhausSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.startFrames = options.processorOptions.startFrames;  // queued before it starts
    this.chunks = [];
    this.offset = 0;   // frames of chunks[0] already played
    this.queued = 0;   // frames waiting
    this.played = 0;   // frames played since the start
    this.underruns = 0;
    this.started = false;
    this.ended = false;
    this.blocks = 0;
    this.port.onmessage = (e) => {
      if (e.data === 'end') {
        this.ended = true;
        return;
      }
      this.chunks.push(e.data);
      this.queued += e.data.length / 2;
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || left;
    const n = left.length;
    if (!this.started && (this.queued >= this.startFrames || (this.ended && this.queued > 0))) {
      this.started = true;
    }
    let done = 0;
    if (this.started) {
      while (done < n && this.chunks.length) {
        const c = this.chunks[0];
        const take = Math.min(n - done, c.length / 2 - this.offset);
        for (let i = 0; i < take; i++) {
          left[done + i] = c[2 * (this.offset + i)];
          right[done + i] = c[2 * (this.offset + i) + 1];
        }
        done += take;
        this.offset += take;
        if (this.offset * 2 >= c.length) this.chunks.shift(), this.offset = 0;
      }
      this.queued -= done;
      this.played += done;
    }
    for (let i = done; i < n; i++) left[i] = right[i] = 0;
    // Short of sound while the show still plays: heard as a gap.
    const underrun = this.started && done < n && !this.ended;
    if (underrun) this.underruns++;
    if (++this.blocks % 8 === 0 || underrun || (this.ended && this.queued === 0 && done > 0)) {
      this.port.postMessage({played: this.played, at: currentTime + n / sampleRate,
                             underruns: this.underruns, started: this.started});
    }
    return true;
  }
}

registerProcessor('tanzhaus-sound', TanzhausSound);
