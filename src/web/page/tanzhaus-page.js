// The page: loads the program, starts the show on Play (a browser lets a
// page make sound only after a gesture), plays its sound through an
// AudioWorklet and draws its pictures on the canvas when the sound reaches
// their time. The URL's parameters are the program's options
// (?time-of-day=12:00:00&start=90). window.tanzhaus shows the player's
// state, for whoever drives the page.
'use strict';

(() => {
  // The card's mixing rate with the show's 15 voices: a context at this rate
  // lets the browser's own resampler bring the sound to the device.
  const CARD_RATE = 41160;
  const LEAD = 0.25;   // seconds of sound kept queued ahead of the listener
  const START = 0.1;   // seconds queued before the sound starts

  const screen = document.getElementById('screen');
  const front = document.getElementById('front');
  const playButton = document.getElementById('play');
  const statusLine = document.getElementById('status');

  const args = [];
  for (const [key, value] of new URLSearchParams(location.search)) {
    args.push(value === '' ? `--${key}` : `--${key}=${value}`);
  }
  const fast = args.includes('--headless');

  const state = {
    state: 'loading',      // loading, ready, playing, ended, failed
    status: null,          // the program's exit status
    loadStart: performance.now(),
    readyAt: null,         // the program is compiled
    playAt: null,          // Play was pressed
    firstPictureAt: null,  // the first picture is on the canvas
    pictures: 0,           // pictures drawn
    heard: 0,              // show time of the sound being heard
    underruns: 0,
    audioState: null,
    audioRate: null,
    shots: {},             // name -> {width, height, rgba} of --shot T=NAME
    log: [],
  };
  window.tanzhaus = state;

  // ------------------------------------------------------------ sound

  const sound = {
    ctx: null, node: null, rate: 48000,
    t0: null, posted: 0, played: 0, playedAt: 0,

    async open() {
      try {
        this.ctx = new AudioContext({sampleRate: CARD_RATE, latencyHint: 'playback'});
      } catch (e) {
        this.ctx = new AudioContext({latencyHint: 'playback'});
      }
      this.rate = this.ctx.sampleRate;
      state.audioRate = this.rate;
      await this.ctx.audioWorklet.addModule('tanzhaus-audio.js');
      this.node = new AudioWorkletNode(this.ctx, 'tanzhaus-sound', {
        numberOfInputs: 0, outputChannelCount: [2],
        processorOptions: {startFrames: Math.round(START * this.rate)},
      });
      this.node.port.onmessage = (e) => {
        this.played = e.data.played;
        this.playedAt = e.data.at;
        state.underruns = e.data.underruns;
      };
      this.node.connect(this.ctx.destination);
      this.gain = 1;
      await this.ctx.resume();
      state.audioState = this.ctx.state;
      this.ctx.onstatechange = () => { state.audioState = this.ctx ? this.ctx.state : 'closed'; };
    },

    push(t, samples) {
      if (this.t0 === null) this.t0 = t - this.posted / this.rate;
      const f = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; i++) f[i] = samples[i] / 32768;
      this.node.port.postMessage(f, [f.buffer]);
      this.posted += samples.length / 2;
    },

    // Frames played by now, from the processor's last word and the clock.
    playedNow() {
      if (!this.ctx || this.playedAt === 0) return this.played;
      const since = Math.max(0, this.ctx.currentTime - this.playedAt) * this.rate;
      return Math.min(this.posted, this.played + since);
    },

    queuedSeconds() { return (this.posted - this.playedNow()) / this.rate; },

    // The show time being heard: the played position less the output's latency.
    heardTime() {
      if (this.t0 === null) return -Infinity;
      const latency = (this.ctx.outputLatency || 0) + (this.ctx.baseLatency || 0);
      return this.t0 + this.playedNow() / this.rate - latency;
    },

    end() { if (this.node) this.node.port.postMessage('end'); },

    async close() {
      const ctx = this.ctx;
      this.ctx = null;
      this.node = null;
      this.t0 = null;
      this.posted = this.played = this.playedAt = 0;
      if (ctx) await ctx.close();
    },
  };

  // ------------------------------------------------------------ pictures

  // The picture is sharp at any size: an integer nearest-neighbour
  // pre-scale to at least the canvas's size, then a smooth scale to it.
  const picture = {
    queue: [],       // {t, image}, in time order, not yet shown
    shown: null,     // the ImageData on the canvas
    source: document.createElement('canvas'),
    prescaled: document.createElement('canvas'),
    dirty: true,

    add(t, w, h, rgba) {
      this.queue.push({t, image: new ImageData(new Uint8ClampedArray(rgba), w, h)});
    },

    // The newest picture whose time has come.
    update(now) {
      let next = null;
      while (this.queue.length && this.queue[0].t <= now) next = this.queue.shift();
      if (next) {
        this.shown = next.image;
        this.dirty = true;
      }
      if (this.dirty && this.shown) this.draw();
    },

    fit() {
      const ratio = window.devicePixelRatio || 1;
      let w = window.innerWidth, h = Math.round(w * 3 / 4);
      if (h > window.innerHeight) h = window.innerHeight, w = Math.round(h * 4 / 3);
      screen.style.width = `${w}px`;
      screen.style.height = `${h}px`;
      const pw = Math.max(1, Math.round(w * ratio)), ph = Math.max(1, Math.round(h * ratio));
      if (screen.width !== pw || screen.height !== ph) screen.width = pw, screen.height = ph;
      this.dirty = true;
    },

    toSource(image) {
      const s = this.source;
      if (s.width !== image.width || s.height !== image.height) {
        s.width = image.width, s.height = image.height;
      }
      const g = s.getContext('2d');
      g.putImageData(image, 0, 0);
      return g;
    },

    draw() {
      const image = this.shown;
      this.toSource(image);
      const kx = Math.max(1, Math.ceil(screen.width / image.width));
      const ky = Math.max(1, Math.ceil(screen.height / image.height));
      const p = this.prescaled;
      if (p.width !== kx * image.width || p.height !== ky * image.height) {
        p.width = kx * image.width, p.height = ky * image.height;
      }
      const pg = p.getContext('2d');
      pg.imageSmoothingEnabled = false;
      pg.drawImage(this.source, 0, 0, p.width, p.height);
      const g = screen.getContext('2d');
      g.imageSmoothingEnabled = true;
      g.imageSmoothingQuality = 'low';
      g.drawImage(p, 0, 0, screen.width, screen.height);
      this.dirty = false;
      state.pictures++;
      if (state.firstPictureAt === null) state.firstPictureAt = performance.now();
    },

    // The picture shown, at the adapter's own size, as a PNG download.
    save() {
      if (!this.shown) return;
      this.toSource(this.shown);
      const link = document.createElement('a');
      link.download = `tanzhaus-${state.heard.toFixed(3).padStart(8, '0')}s.png`;
      link.href = this.source.toDataURL('image/png');
      link.click();
    },

    clear() {
      this.queue = [];
      this.shown = null;
      screen.getContext('2d').clearRect(0, 0, screen.width, screen.height);
    },
  };

  // ------------------------------------------------------------ the program's host

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  const host = {
    inPage: true,
    stopRequested: false,
    audioRate: () => sound.rate,
    picture: (t, w, h, rgba) => picture.add(t, w, h, rgba),
    sound: (t, samples) => sound.push(t, samples),
    lead: () => LEAD - sound.queuedSeconds(),
    async wait() {
      while (!host.stopRequested) {
        const over = sound.queuedSeconds() - LEAD;
        if (over < 0) return;
        await sleep(Math.max(1, Math.min(over * 1000, 50)));
      }
    },
    // The picture at a show time, drawn as the canvas draws it and read back.
    shot(name, w, h, rgba) {
      const g = picture.toSource(new ImageData(new Uint8ClampedArray(rgba), w, h));
      state.shots[name] = {width: w, height: h, rgba: g.getImageData(0, 0, w, h).data};
    },
    trace: () => false,
    finished(status) {
      state.status = status;
      sound.end();
      // The last sound and picture play out before the page says it is over.
      const drain = () => {
        if (sound.ctx && sound.queuedSeconds() > 0 && !host.stopRequested) {
          setTimeout(drain, 50);
          return;
        }
        finish(status);
      };
      drain();
    },
  };

  const rendering = {running: false};
  function frameLoop() {
    if (!rendering.running) return;
    if (sound.ctx) state.heard = sound.heardTime();
    picture.update(state.heard);
    requestAnimationFrame(frameLoop);
  }

  function setStatus(text) {
    statusLine.textContent = text;
    state.log.push(text);
  }

  async function play() {
    if (state.state !== 'ready' && state.state !== 'ended') return;
    state.state = 'playing';
    state.playAt = performance.now();
    state.status = null;
    front.hidden = true;
    host.stopRequested = false;
    picture.clear();
    picture.fit();
    try {
      if (!fast) await sound.open();
    } catch (e) {
      fail(`No sound: ${e.message || e}`);
      return;
    }
    rendering.running = !fast;
    if (!fast) requestAnimationFrame(frameLoop);
    // Starts the program; it returns to the browser whenever it waits.
    setTimeout(() => Module.callMain(args), 0);
  }

  async function finish(status) {
    rendering.running = false;
    await sound.close();
    state.state = 'ended';
    front.hidden = false;
    playButton.textContent = 'Play again';
    playButton.disabled = false;
    if (status === 0) setStatus('The show is over.');
    else setStatus(`The show ended with status ${status}.`);
  }

  function fail(text) {
    state.state = 'failed';
    front.hidden = false;
    playButton.disabled = true;
    setStatus(text);
  }

  function stop() {
    if (state.state === 'playing') host.stopRequested = true;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  // Keys of the player; more of them (pause, seek, volume) fit in here.
  const keys = {
    f: toggleFullscreen,
    F11: toggleFullscreen,
    Escape: stop,
    q: stop,
    F12: () => picture.save(),
  };
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const action = keys[e.key] || keys[e.key.toLowerCase()];
    if (action && state.state === 'playing') {
      e.preventDefault();
      action();
    }
  });
  window.addEventListener('resize', () => picture.fit());
  playButton.addEventListener('click', play);

  window.Module = {
    tanzhausHost: host,
    noInitialRun: true,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized() {
      state.state = 'ready';
      state.readyAt = performance.now();
      playButton.textContent = 'Play';
      playButton.disabled = false;
      playButton.focus();
    },
    onAbort: (what) => fail(`The program stopped: ${what}`),
  };
  picture.fit();
  if (location.protocol === 'file:') {
    // Browsers load neither the program nor the sound processor from files.
    fail('This page plays only from a web server: run ./web.sh, or ' +
         'python3 -m http.server -d build/web/site, and open the address it names.');
    return;
  }
  const script = document.createElement('script');
  script.src = 'tanzhaus.js';
  script.onerror = () => fail('Cannot load tanzhaus.js.');
  document.body.appendChild(script);
})();
