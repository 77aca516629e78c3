// The page: loads the program, starts the show on Play (a browser lets a
// page make sound only after a gesture), plays its sound through an
// AudioWorklet and draws its pictures on the canvas when the sound reaches
// their time. The keys of a player pause, seek (the program replays the
// machine), jump from scene to scene and set the volume; an overlay tells
// where the show is. The URL's parameters are the program's options
// (?time-of-day=12:00:00&start=90). window.tanzhaus shows the player's
// state, for whoever drives the page.
'use strict';

(() => {
  // The card's mixing rate with the show's 15 voices: a context at this rate
  // lets the browser's own resampler bring the sound to the device.
  const CARD_RATE = 41160;
  const LEAD = 0.25;   // seconds of sound kept queued ahead of the listener
  const START = 0.1;   // seconds queued before the sound starts
  const OVERLAY = 2;   // seconds the overlay stays after a seek, a pause, a volume change
  const SCENE_GRACE = 2;  // Page Up within a scene's first seconds: the scene before

  const screen = document.getElementById('screen');
  const front = document.getElementById('front');
  const playButton = document.getElementById('play');
  const statusLine = document.getElementById('status');
  const overlay = {
    box: document.getElementById('overlay'),
    left: document.getElementById('overlay-left'),
    right: document.getElementById('overlay-right'),
    bar: document.getElementById('overlay-bar'),
    played: document.getElementById('overlay-played'),
  };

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
    scenes: [],            // {name, start} from the program's --list-scenes
    length: 0,             // the show's length in seconds
    paused: false,
    volumeDb: 0,
    muted: false,
    overlay: false,        // the overlay is shown
    seeks: [],             // {from, to, ms}: ms from the key to the seek's first picture
    seekShot: null,        // {width, height, rgba} of the last seek's first picture
    // The machine's state now, as --state-at prints it (docs/STATE.md), or
    // null while no show plays. The export is called directly: ccall would
    // wait for the program's own pause to end.
    machineState: () =>
      state.state === 'playing' ? JSON.parse(Module.UTF8ToString(Module._TanzhausState())) : null,
  };
  window.tanzhaus = state;

  // ------------------------------------------------------------ sound

  const sound = {
    ctx: null, node: null, rate: 48000,
    t0: null, posted: 0, played: 0, playedAt: 0, stream: 0,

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
        if (e.data.stream !== this.stream) return;  // of the stream before a seek
        this.played = e.data.played;
        this.playedAt = e.data.at;
        state.underruns = e.data.underruns;
      };
      this.node.connect(this.ctx.destination);
      this.setVolume(state.muted ? 0 : Math.pow(10, state.volumeDb / 20));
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

    // A new stream follows (a seek): the processor fades out what it has.
    flush() {
      this.stream++;
      if (this.node) this.node.port.postMessage('flush');
      this.t0 = null;
      this.posted = this.played = this.playedAt = 0;
    },

    pause(paused) { if (this.node) this.node.port.postMessage({pause: paused}); },
    setVolume(gain) { if (this.node) this.node.port.postMessage({volume: gain}); },

    // Frames played by now, from the processor's last word and the clock
    // (which runs on while paused, the sound does not).
    playedNow() {
      if (!this.ctx || this.playedAt === 0 || state.paused) return this.played;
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
      this.stream = 0;
      if (ctx) await ctx.close();
    },
  };

  // ------------------------------------------------------------ pictures

  // The picture is sharp at any size: an integer nearest-neighbour
  // pre-scale to at least the canvas's size, then a smooth scale to it.
  const picture = {
    queue: [],       // {t, image}, in time order, not yet shown
    shown: null,     // the ImageData on the canvas
    fresh: true,     // the next picture begins a stream: it is shown at once
    source: document.createElement('canvas'),
    prescaled: document.createElement('canvas'),
    dirty: true,

    add(t, w, h, rgba) {
      this.queue.push({t, image: new ImageData(new Uint8ClampedArray(rgba), w, h)});
    },

    // The newest picture whose time has come (after a seek the first at once).
    update(now) {
      let next = null;
      if (this.fresh && this.queue.length) {
        next = this.queue.shift();
        this.fresh = false;
        player.seekShown(next.image);
      }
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
      overlay.box.style.fontSize = `${Math.max(11, Math.round(h / 32))}px`;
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
      this.fresh = true;
      screen.getContext('2d').clearRect(0, 0, screen.width, screen.height);
    },
  };

  // ------------------------------------------------------------ the program's host

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  const host = {
    inPage: true,
    stopRequested: false,
    seekTo: null,         // a seek the program has yet to take
    audioRate: () => sound.rate,
    // Until the program takes a seek, what it sends is of the time before.
    picture: (t, w, h, rgba) => { if (host.seekTo === null) picture.add(t, w, h, rgba); },
    sound: (t, samples) => { if (host.seekTo === null) sound.push(t, samples); },
    lead: () => LEAD - sound.queuedSeconds(),
    takeSeek() {
      const t = host.seekTo;
      host.seekTo = null;
      return t === null ? -1 : t;
    },
    timeline(text) {
      state.scenes = [];
      for (const line of text.split('\n')) {
        const m = /^\s*([0-9.]+)\s+(.+)$/.exec(line);
        if (!m) continue;
        if (m[2] === '(end)') state.length = Number(m[1]);
        else state.scenes.push({name: m[2], start: Number(m[1])});
      }
    },
    async wait() {
      while (!host.stopRequested && host.seekTo === null) {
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
    if (sound.ctx && sound.t0 !== null) state.heard = sound.heardTime();
    picture.update(state.heard);
    player.drawOverlay();
    requestAnimationFrame(frameLoop);
  }

  // ------------------------------------------------------------ the player

  const clock = (t) => {
    const tenths = Math.floor(Math.max(0, t) * 10);
    const s = Math.floor(tenths / 10) % 60;
    return `${Math.floor(tenths / 600)}:${String(s).padStart(2, '0')}.${tenths % 10}`;
  };

  const player = {
    overlayUntil: 0, pinned: false, seek: null, drawn: '',

    sceneAt(t) {
      let at = -1;
      state.scenes.forEach((s, i) => { if (s.start <= t) at = i; });
      return at;
    },

    showOverlay() { this.overlayUntil = performance.now() + OVERLAY * 1000; },

    seekTo(t) {
      const from = state.heard;
      t = Math.max(0, state.length ? Math.min(t, state.length) : t);
      this.seek = {from, to: t, at: performance.now()};
      host.seekTo = t;
      sound.flush();
      picture.queue = [];
      picture.fresh = true;
      state.heard = t;
      this.showOverlay();
    },

    // The seek's first picture is on the canvas: how long it took.
    seekShown(image) {
      if (!this.seek) return;
      state.seeks.push({from: this.seek.from, to: this.seek.to,
                        ms: performance.now() - this.seek.at});
      state.seekShot = {width: image.width, height: image.height, rgba: image.data};
      this.seek = null;
    },

    previousScene() {
      let i = this.sceneAt(state.heard);
      if (i > 0 && state.heard - state.scenes[i].start < SCENE_GRACE) i--;
      this.seekTo(i >= 0 ? state.scenes[i].start : 0);
    },

    nextScene() {
      const i = this.sceneAt(state.heard) + 1;
      if (i < state.scenes.length) this.seekTo(state.scenes[i].start);
    },

    togglePause() {
      state.paused = !state.paused;
      sound.pause(state.paused);
      this.showOverlay();
    },

    volume(db, muted) {
      state.volumeDb = Math.max(-60, Math.min(0, db));
      state.muted = muted;
      sound.setVolume(muted ? 0 : Math.pow(10, state.volumeDb / 20));
      this.showOverlay();
    },

    drawOverlay() {
      const shown = this.pinned || performance.now() < this.overlayUntil;
      state.overlay = shown;
      overlay.box.hidden = !shown;
      if (!shown) return;
      const i = this.sceneAt(state.heard);
      const left = `${clock(state.heard)} / ${clock(state.length)}` +
                   (i >= 0 ? `  ${state.scenes[i].name}` : '');
      const right = (state.muted ? 'muted' : `${state.volumeDb === 0 ? '' : state.volumeDb > 0 ? '+' : ''}${state.volumeDb} dB`) +
                    (state.paused ? '  paused' : '');
      const at = state.length ? Math.min(1, Math.max(0, state.heard / state.length)) : 0;
      const look = `${left}|${right}|${(at * 1000).toFixed(0)}|${state.scenes.length}`;
      if (look === this.drawn) return;
      this.drawn = look;
      overlay.left.textContent = left;
      overlay.right.textContent = right;
      overlay.played.style.width = `${at * 100}%`;
      if (overlay.bar.dataset.marks !== String(state.scenes.length)) {
        overlay.bar.querySelectorAll('.mark').forEach((m) => m.remove());
        for (const s of state.scenes) {
          const m = document.createElement('div');
          m.className = 'mark';
          m.style.left = `${state.length ? s.start / state.length * 100 : 0}%`;
          overlay.bar.appendChild(m);
        }
        overlay.bar.dataset.marks = String(state.scenes.length);
      }
    },
  };

  function setStatus(text) {
    statusLine.textContent = text;
    state.log.push(text);
  }

  async function play() {
    if (state.state !== 'ready' && state.state !== 'ended') return;
    state.state = 'playing';
    state.playAt = performance.now();
    state.status = null;
    state.paused = false;
    state.seeks = [];
    player.seek = null;
    host.seekTo = null;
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
    overlay.box.hidden = true;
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

  // The keys of the player; a key held down acts once.
  const keys = {
    f: toggleFullscreen,
    F11: toggleFullscreen,
    Escape: stop,
    q: stop,
    F12: () => picture.save(),
    ' ': () => player.togglePause(),
    ArrowLeft: (e) => player.seekTo(state.heard - (e.shiftKey ? 30 : 5)),
    ArrowRight: (e) => player.seekTo(state.heard + (e.shiftKey ? 30 : 5)),
    PageUp: () => player.previousScene(),
    PageDown: () => player.nextScene(),
    Home: () => player.seekTo(0),
    '+': () => player.volume(state.volumeDb + 3, false),
    '=': () => player.volume(state.volumeDb + 3, false),
    '-': () => player.volume(state.volumeDb - 3, false),
    m: () => player.volume(state.volumeDb, !state.muted),
    Tab: () => { player.pinned = !player.pinned; },
  };
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const action = keys[e.key] || keys[e.key.toLowerCase()];
    if (action && state.state === 'playing') {
      e.preventDefault();
      if (!e.repeat) action(e);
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
      // The scenes and the length, for the keys and the overlay: a run of the
      // show in a worker of its own, while the page waits for Play.
      if (!fast) {
        const worker = new Worker('tanzhaus-scenes.js');
        worker.onmessage = (e) => host.timeline(e.data);
        worker.postMessage(args);
      }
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
