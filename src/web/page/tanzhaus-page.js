// The page: loads the program, shows what is about to play (the title as a
// poster, the show's length), starts the show on Play (a browser lets a
// page make sound only after a gesture), plays its sound through an
// AudioWorklet and draws its pictures on the canvas when the sound reaches
// their time. Controls over the picture, the keys of a player, a tap or a
// click pause, seek (the program replays the machine), jump from scene to
// scene and set the volume. At the show's end its last screen stays, and a
// seek from there plays on. The URL's parameters are the program's options
// (?time-of-day=12:00:00&start=90), checked by the program before Play.
//
// window.tanzhaus is the player for a page that embeds this one, as a
// media element is: currentTime (settable), duration, paused, ended,
// volume (0..1), muted, play(), pause() and the events timeupdate, play,
// pause, seeking, seeked, ended, volumechange, durationchange and error;
// beside them the player's state for the tests.
'use strict';

(() => {
  // The card's mixing rate with the show's 15 voices: a context at this rate
  // lets the browser's own resampler bring the sound to the device.
  const CARD_RATE = 41160;
  const LEAD = 0.25;   // seconds of sound kept queued ahead of the listener
  const START = 0.1;   // seconds queued before the sound starts
  const SHOWN = 2;     // seconds the controls stay after the pointer stops, a seek, a key
  const SCENE_GRACE = 2;  // Page Up within a scene's first seconds: the scene before
  const TIME_UPDATE = 0.25;  // seconds between timeupdate events while playing
  const MIN_DB = -60;  // the softest volume the keys go to, as the window's
  const TAP_PIXELS = 12, TAP_MS = 600;  // a tap: a touch that stays put, briefly

  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  const frame = $('frame');
  const screen = $('screen');
  const front = {box: $('front'), about: $('about'), play: $('play'), status: $('status')};
  const ui = {
    box: $('controls'), seekbar: $('seekbar'), played: document.querySelector('#seekbar .played'),
    track: document.querySelector('#seekbar .track'), thumb: document.querySelector('#seekbar .thumb'),
    tip: $('seek-tip'), toggle: $('toggle'), mute: $('mute'), volume: $('volume'), time: $('time'),
    scene: $('scene'), note: $('note'), keys: $('keys'), fullscreen: $('fullscreen'), help: $('help'),
  };

  const args = [];
  for (const [key, value] of new URLSearchParams(location.search)) {
    args.push(value === '' ? `--${key}` : `--${key}=${value}`);
  }
  const fast = args.includes('--headless');

  // What the media element's properties read and the player sets.
  const media = {paused: true, ended: false, volume: 1, muted: false, startAt: 0};

  class TanzhausPlayer extends EventTarget {
    constructor() {
      super();
      this.state = 'loading';     // loading, ready, playing, finished, failed
      this.status = null;         // the program's exit status
      this.error = null;          // why the page cannot play, in words
      this.loadStart = performance.now();
      this.readyAt = null;        // the program is compiled and the options checked
      this.playAt = null;         // Play was pressed
      this.firstPictureAt = null; // the first picture is on the canvas
      this.pictures = 0;          // pictures drawn
      this.heard = 0;             // show time of the sound being heard
      this.underruns = 0;
      this.audioState = null;
      this.audioRate = null;
      this.shots = {};            // name -> {width, height, rgba} of --shot T=NAME
      this.log = [];
      this.scenes = [];           // {name, start} from the program
      this.length = 0;            // the show's length in seconds
      this.overlay = false;       // the controls are shown
      this.seeks = [];            // {from, to, ms}: ms from the seek to its first picture
      this.seekShot = null;       // {width, height, rgba} of the last seek's first picture
    }

    get currentTime() {
      if (this.state !== 'playing') return media.startAt;
      return Math.max(0, this.length ? Math.min(this.heard, this.length) : this.heard);
    }
    set currentTime(t) {
      t = Number(t);
      if (!Number.isFinite(t)) throw new TypeError('currentTime must be a finite number');
      if (this.state === 'playing') player.seekTo(t);
      else media.startAt = Math.max(0, t);
    }
    get duration() { return this.length > 0 ? this.length : NaN; }
    // The show's picture on the canvas, at the adapter's size: {width, height, rgba}.
    get picture() {
      const p = picture.shown;
      return p && {width: p.width, height: p.height, rgba: p.data};
    }
    get paused() { return media.paused; }
    get ended() { return media.ended; }
    get volume() { return media.volume; }
    set volume(v) {
      v = Number(v);
      if (!(v >= 0 && v <= 1)) throw new DOMException('volume lies in 0..1', 'IndexSizeError');
      player.setVolume(v, media.muted);
    }
    get muted() { return media.muted; }
    set muted(m) { player.setVolume(media.volume, Boolean(m)); }
    // Starts the show, resumes it, or at the end plays it again from the start.
    play() { return player.play(); }
    pause() { player.pause(); }
    // The machine's state now, as --state-at prints it (docs/STATE.md), or
    // null while no show plays. The export is called directly: ccall would
    // wait for the program's own pause to end.
    machineState() {
      if (this.state === 'loading' || this.state === 'failed') return null;
      return JSON.parse(Module.UTF8ToString(Module._TanzhausState()));
    }
  }
  const state = new TanzhausPlayer();
  window.tanzhaus = state;
  const tell = (type) => state.dispatchEvent(new Event(type));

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
      this.setVolume(media.muted ? 0 : media.volume);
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

    pause(paused) {
      if (!this.node) return;
      this.node.port.postMessage({pause: paused});
      // The position has stood until now: the clock counts on from here.
      if (!paused && this.playedAt !== 0) this.playedAt = this.ctx.currentTime;
    },
    setVolume(gain) { if (this.node) this.node.port.postMessage({volume: gain}); },

    // Frames played by now, from the processor's last word and the clock
    // (which runs on while paused, the sound does not).
    playedNow() {
      if (!this.ctx || this.playedAt === 0 || media.paused) return this.played;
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

    // No more sound comes: what is queued plays out, however little.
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
    poster: null,    // the title, on the canvas until the show's first picture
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

    // Everything still queued at once: the show's last screen.
    showAll() {
      if (this.queue.length) this.update(Infinity);
    },

    fit() {
      const ratio = window.devicePixelRatio || 1;
      const room = stage.getBoundingClientRect();
      let w = Math.floor(room.width), h = Math.round(w * 3 / 4);
      if (h > room.height) h = Math.floor(room.height), w = Math.round(h * 4 / 3);
      w = Math.max(1, w), h = Math.max(1, h);
      screen.style.width = `${w}px`;
      screen.style.height = `${h}px`;
      const pw = Math.max(1, Math.round(w * ratio)), ph = Math.max(1, Math.round(h * ratio));
      if (screen.width !== pw || screen.height !== ph) screen.width = pw, screen.height = ph;
      frame.style.fontSize = `${Math.max(13, Math.min(18, Math.round(h / 36)))}px`;
      this.dirty = true;
      if (this.shown) this.draw();
      else if (this.poster && state.state !== 'playing') this.drawPoster();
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

    // The source canvas onto the screen.
    paint() {
      const s = this.source;
      const kx = Math.max(1, Math.ceil(screen.width / s.width));
      const ky = Math.max(1, Math.ceil(screen.height / s.height));
      const p = this.prescaled;
      if (p.width !== kx * s.width || p.height !== ky * s.height) {
        p.width = kx * s.width, p.height = ky * s.height;
      }
      const pg = p.getContext('2d');
      pg.imageSmoothingEnabled = false;
      pg.drawImage(s, 0, 0, p.width, p.height);
      const g = screen.getContext('2d');
      g.imageSmoothingEnabled = true;
      g.imageSmoothingQuality = 'low';
      g.drawImage(p, 0, 0, screen.width, screen.height);
    },

    draw() {
      this.toSource(this.shown);
      this.paint();
      this.dirty = false;
      state.pictures++;
      if (state.firstPictureAt === null) state.firstPictureAt = performance.now();
    },

    drawPoster() {
      const s = this.source, image = this.poster;
      s.width = image.naturalWidth, s.height = image.naturalHeight;
      s.getContext('2d').drawImage(image, 0, 0);
      this.paint();
    },

    // The picture shown, at the adapter's own size, as a PNG download.
    save() {
      if (!this.shown) return;
      this.toSource(this.shown);
      const link = document.createElement('a');
      link.download = `tanzhaus-${state.currentTime.toFixed(3).padStart(8, '0')}s.png`;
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

  const host = {
    inPage: true,
    stopRequested: false,
    seekTo: null,         // a seek the program has yet to take
    wake: null,           // ends the program's hold at the end
    audioRate: () => sound.rate,
    // Until the program takes a seek, what it sends is of the time before.
    picture: (t, w, h, rgba) => {
      if (host.seekTo !== null) return;
      picture.add(t, w, h, rgba);
      if (picture.fresh) rendering.kick();
    },
    sound: (t, samples) => { if (host.seekTo === null) sound.push(t, samples); },
    lead: () => LEAD - sound.queuedSeconds(),
    takeSeek() {
      const t = host.seekTo;
      host.seekTo = null;
      return t === null ? -1 : t;
    },
    timeline(text) {
      player.timeline(text);
    },
    // Until the listener has caught up, or a seek or a stop comes (paused,
    // nothing catches up: a play wakes the program too).
    async wait() {
      while (!host.stopRequested && host.seekTo === null) {
        const over = sound.queuedSeconds() - LEAD;
        if (over < 0) return;
        const ms = media.paused ? 500 : Math.max(1, Math.min(over * 1000, 50));
        await new Promise((resolve) => {
          host.wake = resolve;
          setTimeout(resolve, ms);
        });
        host.wake = null;
      }
    },
    // The program is at the show's end, its last screen shown at `t`: it
    // waits for a seek or a stop.
    hold(t) {
      if (host.seekTo !== null || host.stopRequested) return Promise.resolve();
      player.held(t);
      return new Promise((resolve) => { host.wake = resolve; });
    },
    // A seek, a stop or a play for the program, wherever it waits.
    poke() {
      const wake = host.wake;
      host.wake = null;
      if (wake) wake();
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

  // The pictures and the controls, each frame the display shows; while
  // paused or at the end, once nothing moves, a few times a second, until
  // something happens (kick).
  const rendering = {
    running: false, frame: 0, timer: 0, idleSince: 0,

    start() {
      this.running = true;
      this.kick();
    },

    kick() {
      if (!this.running) return;
      this.idleSince = performance.now();
      clearTimeout(this.timer);
      this.timer = 0;
      if (!this.frame) this.frame = requestAnimationFrame(() => this.loop());
    },

    loop() {
      this.frame = 0;
      if (!this.running) return;
      if (!media.ended && sound.ctx && sound.t0 !== null) state.heard = sound.heardTime();
      picture.update(state.heard);
      player.tick();
      controls.draw();
      const still = media.paused && !picture.fresh && !controls.dragging &&
                    performance.now() - this.idleSince > 500;
      if (still) {
        this.timer = setTimeout(() => {
          this.timer = 0;
          if (!this.frame) this.frame = requestAnimationFrame(() => this.loop());
        }, 250);
      }
      else this.frame = requestAnimationFrame(() => this.loop());
    },

    stop() {
      this.running = false;
      clearTimeout(this.timer);
      this.timer = 0;
    },
  };

  // ------------------------------------------------------------ the player

  const clock = (t) => {
    const tenths = Math.floor(Math.max(0, t) * 10);
    const s = Math.floor(tenths / 10) % 60;
    return `${Math.floor(tenths / 600)}:${String(s).padStart(2, '0')}.${tenths % 10}`;
  };
  const decibels = (v) => (v > 0 ? 20 * Math.log10(v) : -Infinity);

  const player = {
    seek: null,         // the seek whose first picture is awaited: {from, to, at}
    endAt: null,        // the show's end, once the program has reached it
    lastUpdate: 0,      // show time of the last timeupdate

    sceneAt(t) {
      let at = -1;
      state.scenes.forEach((s, i) => { if (s.start <= t) at = i; });
      return at;
    },

    timeline(text) {
      state.scenes = [];
      for (const line of text.split('\n')) {
        const m = /^\s*([0-9.]+)\s+(.+)$/.exec(line);
        if (!m) continue;
        if (m[2] === '(end)') state.length = Number(m[1]);
        else state.scenes.push({name: m[2], start: Number(m[1])});
      }
      frontPage.describe();
      controls.marks();
      tell('durationchange');
    },

    async start() {
      state.state = 'playing';
      state.playAt = performance.now();
      state.status = null;
      state.seeks = [];
      this.seek = null;
      this.endAt = null;
      media.ended = false;
      host.seekTo = null;
      host.stopRequested = false;
      front.box.hidden = true;
      picture.clear();
      picture.fit();
      try {
        if (!fast) await sound.open();
      } catch (e) {
        fail(`No sound: ${e.message || e}`);
        return;
      }
      this.setPaused(false);
      // A time set before Play: the program takes it at its first picture.
      if (media.startAt > 0) this.seekTo(media.startAt);
      media.startAt = 0;
      if (!fast) rendering.start();
      // Starts the program; it returns to the browser whenever it waits.
      setTimeout(() => Module.callMain(args), 0);
    },

    async play() {
      if (state.state === 'ready' || state.state === 'finished') return this.start();
      if (state.state !== 'playing') {
        throw new DOMException(state.error || 'the show is not loaded yet', 'InvalidStateError');
      }
      if (media.ended) this.seekTo(0);
      else if (media.paused) this.setPaused(false);
    },

    pause() {
      if (state.state === 'playing' && !media.paused) this.setPaused(true);
    },

    togglePlay() {
      if (media.paused) this.play().catch(() => {});
      else this.pause();
    },

    setPaused(paused) {
      if (media.paused === paused) return;
      media.paused = paused;
      sound.pause(paused);
      if (!paused) host.poke();
      controls.show();
      tell(paused ? 'pause' : 'play');
    },

    seekTo(t) {
      const from = state.heard;
      t = Math.max(0, state.length ? Math.min(t, state.length) : t);
      this.seek = {from, to: t, at: performance.now()};
      host.seekTo = t;
      host.poke();
      sound.flush();
      picture.queue = [];
      picture.fresh = true;
      state.heard = t;
      // From the end the show plays on; a pause holds.
      this.endAt = null;
      if (media.ended) {
        media.ended = false;
        this.setPaused(false);
      }
      this.lastUpdate = t;
      controls.show();
      tell('seeking');
      tell('timeupdate');
    },

    // The seek's first picture is on the canvas: how long it took.
    seekShown(image) {
      if (!this.seek) return;
      state.seeks.push({from: this.seek.from, to: this.seek.to,
                        ms: performance.now() - this.seek.at});
      state.seekShot = {width: image.width, height: image.height, rgba: image.data};
      this.seek = null;
      tell('seeked');
    },

    // The program holds the show's last screen, shown at `t`; the page is at
    // the end once what is queued has played out.
    held(t) {
      this.endAt = t;
      if (t > 0 && Math.abs(t - state.length) > 1e-3) {
        state.length = t;
        controls.marks();
        tell('durationchange');
      }
      sound.end();
    },

    // Each frame: the end reached, the time told.
    tick() {
      if (this.endAt !== null && !media.ended && !media.paused && !this.seek &&
          (sound.t0 === null || sound.queuedSeconds() <= 0)) {
        picture.showAll();
        state.heard = this.endAt;
        this.reachedEnd();
        return;
      }
      if (!media.paused && Math.abs(state.currentTime - this.lastUpdate) >= TIME_UPDATE) {
        this.lastUpdate = state.currentTime;
        tell('timeupdate');
      }
    },

    reachedEnd() {
      media.ended = true;
      this.lastUpdate = state.currentTime;
      tell('timeupdate');
      this.setPaused(true);
      tell('ended');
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

    setVolume(volume, muted) {
      if (volume === media.volume && muted === media.muted) return;
      media.volume = volume;
      media.muted = muted;
      sound.setVolume(muted ? 0 : volume);
      controls.show();
      tell('volumechange');
    },

    // 3 dB louder or softer, as the window's keys go.
    louder(db) {
      const now = Math.max(MIN_DB, decibels(media.volume));
      const to = Math.max(MIN_DB, Math.min(0, Math.round(now + db)));
      this.setVolume(Math.pow(10, to / 20), false);
    },
  };

  // ------------------------------------------------------------ the controls

  const icons = {
    play: '<path d="M4 2.2 14 8 4 13.8z"/>',
    pause: '<path d="M3.5 2.5h3v11h-3zm6 0h3v11h-3z"/>',
    again: '<path d="M8 2.5a5.5 5.5 0 1 1-5.3 7h1.8A3.8 3.8 0 1 0 8 4.2v2.3L4.6 3.4 8 .3z"/>',
    sound: '<path d="M1.5 5.5h3l4-3.3v11.6l-4-3.3h-3z"/><path d="M10.4 5.2a3.6 3.6 0 0 1 0 5.6l-.9-1a2.3 2.3 0 0 0 0-3.6zm1.7-2a6.2 6.2 0 0 1 0 9.6l-.9-1a4.9 4.9 0 0 0 0-7.6z"/>',
    muted: '<path d="M1.5 5.5h3l4-3.3v11.6l-4-3.3h-3z"/><path d="m10.2 5.6 1 -1 1.8 1.8 1.8-1.8 1 1-1.8 1.8 1.8 1.8-1 1-1.8-1.8-1.8 1.8-1-1 1.8-1.8z"/>',
    keys: '<path d="M1 4h14v8H1zm1.2 1.2v5.6h11.6V5.2zM3 6h1.5v1.4H3zm2.3 0h1.5v1.4H5.3zm2.3 0h1.5v1.4H7.6zm2.3 0h1.5v1.4H9.9zm2.3 0h.9v1.4h-.9zM3 8.6h1.5V10H3zm2.3 0h5.4V10H5.3zm6.2 0H13V10h-1.5z"/>',
    enlarge: '<path d="M1.5 1.5h5v2h-3v3h-2zm8 0h5v5h-2v-3h-3zm-8 8h2v3h3v2h-5zm12 0h2v5h-5v-2h3z"/>',
    shrink: '<path d="M4.5 1.5h2v5h-5v-2h3zm5 0h2v3h3v2h-5zm-8 8h5v5h-2v-3h-3zm8 0h5v2h-3v3h-2z"/>',
  };
  const svg = (name) => `<svg viewBox="0 0 16 16" aria-hidden="true">${icons[name]}</svg>`;

  // The keys of the player, in the order the help lists them; a key held
  // down acts once.
  const keyTable = [
    {keys: [' '], name: 'Space', does: 'pause, play', act: () => player.togglePlay()},
    {keys: ['ArrowLeft', 'ArrowRight'], name: '← →', does: '5 s back, on (Shift: 30 s)',
     act: (e) => player.seekTo(state.heard + (e.key === 'ArrowLeft' ? -1 : 1) * (e.shiftKey ? 30 : 5))},
    {keys: ['PageUp'], name: 'Page Up', does: 'the scene before',
     act: () => player.previousScene()},
    {keys: ['PageDown'], name: 'Page Down', does: 'the next scene', act: () => player.nextScene()},
    {keys: ['Home'], name: 'Home', does: 'the start', act: () => player.seekTo(0)},
    {keys: ['+', '=', '-'], name: '+ −', does: 'louder, softer by 3 dB',
     act: (e) => player.louder(e.key === '-' ? -3 : 3)},
    {keys: ['m'], name: 'M', does: 'mute', act: () => player.setVolume(media.volume, !media.muted)},
    {keys: [], name: 'Tab', does: 'the controls, one after the other'},
    {keys: ['f', 'F11'], name: 'F, F11', does: 'full screen', act: () => toggleFullscreen()},
    {keys: ['F12'], name: 'F12', does: 'save the picture', act: () => picture.save()},
    {keys: ['Escape', 'q'], name: 'Escape, Q', does: 'end the show', act: () => stop()},
    {keys: [], name: 'F1, ?', does: 'these keys'},
  ];
  const pointerHelp = [
    ['Click, tap', 'on the picture: pause, play'],
    ['', 'on the bar: the time there (drag to scrub)'],
    ['Double click', 'full screen'],
  ];

  const controls = {
    until: 0,           // shown until then, at least
    over: false,        // the pointer is over the controls
    dragging: null,     // the seek bar's pointer while it drags
    drawn: '',
    marked: '',

    // Shown for a while: a pointer moved, a key acted, a seek or a pause.
    show() {
      this.until = performance.now() + SHOWN * 1000;
      rendering.kick();
    },

    shown() {
      return media.paused || media.ended || this.over || this.dragging !== null ||
             ui.box.querySelector(':focus-visible') !== null || !ui.help.hidden ||
             performance.now() < this.until;
    },

    marks() {
      const look = `${state.length}|${state.scenes.map((s) => s.start).join(',')}`;
      if (look === this.marked) return;
      this.marked = look;
      ui.track.querySelectorAll('.mark').forEach((m) => m.remove());
      for (const s of state.scenes) {
        if (!state.length || s.start <= 0) continue;
        const m = document.createElement('div');
        m.className = 'mark';
        m.title = s.name;
        m.style.left = `${Math.min(100, s.start / state.length * 100)}%`;
        ui.track.appendChild(m);
      }
      ui.seekbar.setAttribute('aria-valuemax', state.length.toFixed(1));
      this.drawn = '';
    },

    draw() {
      const shown = state.state === 'playing' && this.shown();
      state.overlay = shown;
      ui.box.classList.toggle('away', !shown);
      stage.classList.toggle('idle', state.state === 'playing' && !shown);
      // Hidden, they change nothing on the page (which would cost a layout a frame).
      if (!shown && state.state === 'playing') {
        this.drawn = '';
        return;
      }
      const t = state.currentTime;
      const i = this.sceneAt(t);
      const db = decibels(media.volume);
      const note = media.ended ? 'the show has ended'
                 : [media.muted ? 'muted' : db === -Infinity ? 'silent'
                    : db > -0.05 ? '' : `${db.toFixed(0)} dB`,
                    media.paused ? 'paused' : ''].filter((x) => x).join('  ');
      const at = state.length ? Math.min(1, Math.max(0, t / state.length)) : 0;
      const look = [t.toFixed(1), state.length, i, note, media.paused, media.muted, media.volume,
                    document.fullscreenElement !== null].join('|');
      if (look === this.drawn) return;
      this.drawn = look;
      ui.time.textContent = `${clock(t)} / ${clock(state.length)}`;
      ui.scene.textContent = i >= 0 ? state.scenes[i].name : '';
      ui.note.textContent = note;
      ui.played.style.width = `${at * 100}%`;
      ui.thumb.style.left = `${at * 100}%`;
      ui.seekbar.setAttribute('aria-valuenow', t.toFixed(1));
      ui.seekbar.setAttribute('aria-valuetext', `${clock(t)} of ${clock(state.length)}` +
                                                (i >= 0 ? `, ${state.scenes[i].name}` : ''));
      const toggle = media.ended ? ['again', 'Play from the start']
                   : media.paused ? ['play', 'Play'] : ['pause', 'Pause'];
      this.icon(ui.toggle, toggle[0], toggle[1]);
      this.icon(ui.mute, media.muted ? 'muted' : 'sound', media.muted ? 'Sound on' : 'Mute');
      const full = document.fullscreenElement !== null;
      this.icon(ui.fullscreen, full ? 'shrink' : 'enlarge', full ? 'Leave full screen' : 'Full screen');
      ui.volume.value = String(media.muted ? 0 : media.volume);
      ui.volume.setAttribute('aria-valuetext', media.muted ? 'muted'
                             : db === -Infinity ? 'silent' : `${db.toFixed(0)} dB`);
    },

    sceneAt(t) { return player.sceneAt(t); },

    icon(button, name, label) {
      if (button.dataset.icon === name && button.getAttribute('aria-label') === label) return;
      button.dataset.icon = name;
      button.innerHTML = svg(name);
      button.setAttribute('aria-label', label);
      button.title = label;
    },

    // The show time under the pointer on the seek bar.
    timeAt(e) {
      const r = ui.track.getBoundingClientRect();
      const x = Math.min(1, Math.max(0, (e.clientX - r.left) / Math.max(1, r.width)));
      return x * state.length;
    },

    tip(e) {
      if (!state.length) return;
      const t = this.timeAt(e);
      const i = this.sceneAt(t);
      ui.tip.textContent = clock(t) + (i >= 0 ? `  ${state.scenes[i].name}` : '');
      const r = ui.seekbar.getBoundingClientRect();
      const half = ui.tip.offsetWidth / 2;
      const x = Math.min(r.width - half, Math.max(half, e.clientX - r.left));
      ui.tip.style.left = `${x}px`;
      ui.tip.hidden = false;
    },

    help(open) {
      ui.help.hidden = !open;
      ui.keys.setAttribute('aria-expanded', String(open));
      if (open) this.show();
    },

    build() {
      const rows = keyTable.map((k) => [k.name, k.does]).concat(pointerHelp);
      const table = document.createElement('table');
      table.createCaption().textContent = 'Keys (any key closes this)';
      for (const [name, does] of rows) {
        const tr = table.insertRow();
        const th = document.createElement('th');
        th.scope = 'row';
        th.textContent = name;
        tr.appendChild(th);
        tr.insertCell().textContent = does;
      }
      ui.help.appendChild(table);
      this.icon(ui.keys, 'keys', 'Keys');
      ui.help.addEventListener('click', () => this.help(false));

      const seekbar = ui.seekbar;
      seekbar.addEventListener('pointerdown', (e) => {
        if (e.button !== 0 || state.state !== 'playing' || !state.length) return;
        e.preventDefault();
        seekbar.setPointerCapture(e.pointerId);
        this.dragging = e.pointerId;
        seekbar.classList.add('dragging');
        player.seekTo(this.timeAt(e));
      });
      seekbar.addEventListener('pointermove', (e) => {
        if (e.pointerType === 'mouse' || this.dragging === e.pointerId) this.tip(e);
        // Scrubbing: the program takes the newest time when it comes to it.
        if (this.dragging === e.pointerId) player.seekTo(this.timeAt(e));
      });
      const release = (e) => {
        if (this.dragging !== e.pointerId) return;
        this.dragging = null;
        seekbar.classList.remove('dragging');
        ui.tip.hidden = true;
        this.show();
      };
      seekbar.addEventListener('pointerup', release);
      seekbar.addEventListener('pointercancel', release);
      seekbar.addEventListener('pointerleave', () => { if (this.dragging === null) ui.tip.hidden = true; });
      // A button clicked keeps no focus: Space stays the player's.
      ui.box.addEventListener('mousedown', (e) => { if (e.target.closest('button')) e.preventDefault(); });
      ui.box.addEventListener('pointerenter', () => { this.over = true; });
      ui.box.addEventListener('pointerleave', () => { this.over = false; this.show(); });

      ui.toggle.addEventListener('click', () => player.togglePlay());
      ui.mute.addEventListener('click', () => player.setVolume(media.volume, !media.muted));
      ui.volume.addEventListener('input', () => player.setVolume(Number(ui.volume.value), false));
      ui.fullscreen.addEventListener('click', () => toggleFullscreen());
      // Where the page cannot go to full screen (a phone's browser may not), no button.
      ui.fullscreen.hidden = !document.fullscreenEnabled;
      ui.keys.addEventListener('click', () => this.help(ui.help.hidden));

      // The picture: a click or a tap pauses and plays, a double click
      // goes to full screen; a pointer that moves brings the controls.
      const down = new Map();
      screen.addEventListener('pointerdown', (e) => {
        if (e.button === 0) down.set(e.pointerId, {x: e.clientX, y: e.clientY, at: performance.now()});
      });
      screen.addEventListener('pointerup', (e) => {
        const d = down.get(e.pointerId);
        down.delete(e.pointerId);
        if (!d || state.state !== 'playing') return;
        if (Math.hypot(e.clientX - d.x, e.clientY - d.y) > TAP_PIXELS ||
            performance.now() - d.at > TAP_MS) return;
        if (!ui.help.hidden) this.help(false);
        else player.togglePlay();
      });
      screen.addEventListener('pointercancel', (e) => down.delete(e.pointerId));
      screen.addEventListener('dblclick', () => { if (state.state === 'playing') toggleFullscreen(); });
      stage.addEventListener('pointermove', () => this.show());
      stage.addEventListener('pointerdown', () => this.show());
    },
  };

  // ------------------------------------------------------------ the front

  const frontPage = {
    describe() {
      const parts = [];
      if (state.length) parts.push(`${clock(state.length).replace(/\.\d$/, '')} long`);
      parts.push(args.includes('--no-gus') ? 'without a sound card'
                 : 'with sound: its music on a Gravis UltraSound');
      front.about.textContent = parts.join(' · ');
    },
  };

  function setStatus(text, error) {
    front.status.textContent = text;
    front.status.classList.toggle('error', Boolean(error));
    state.log.push(text);
  }

  async function finish(status) {
    rendering.stop();
    host.poke();
    await sound.close();
    const wasPlaying = !media.paused;
    media.paused = true;
    // Played to its end (without the hold, ?quit-at-end): the end of the media.
    if (status === 0 && !host.stopRequested && !media.ended) {
      picture.showAll();
      media.ended = true;
      if (wasPlaying) tell('pause');
      tell('ended');
    } else if (wasPlaying) {
      tell('pause');
    }
    state.state = 'finished';
    controls.help(false);
    controls.draw();
    front.box.hidden = false;
    front.play.innerHTML = `${svg('again')} Play again`;
    front.play.disabled = false;
    front.play.focus();
    if (status === 0) setStatus('The show is over.');
    else setStatus(`The show ended with status ${status}.`);
  }

  function fail(text) {
    rendering.stop();
    state.state = 'failed';
    state.error = text;
    media.paused = true;
    front.box.hidden = false;
    front.play.disabled = true;
    front.play.textContent = 'Play';
    setStatus(text, true);
    tell('error');
  }

  function stop() {
    if (state.state !== 'playing') return;
    host.stopRequested = true;
    host.poke();
  }

  function toggleFullscreen() {
    if (!document.fullscreenEnabled) return;
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  // ------------------------------------------------------------ keys

  const keyOf = new Map();
  for (const k of keyTable) for (const key of k.keys) keyOf.set(key, k.act);
  const forInputs = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End',
                             'PageUp', 'PageDown']);
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (['Shift', 'Control', 'Alt', 'Meta', 'CapsLock'].includes(e.key)) return;
    // Any key closes the keys' list, and does nothing else.
    if (!ui.help.hidden) {
      e.preventDefault();
      controls.help(false);
      return;
    }
    if (e.key === 'F1' || e.key === '?') {
      e.preventDefault();
      if (state.state !== 'loading') controls.help(true);
      return;
    }
    if (e.key === 'Tab') {
      controls.show();
      return;
    }
    // A button takes its own Space and Enter, the volume its arrows.
    if (e.target instanceof HTMLButtonElement && (e.key === ' ' || e.key === 'Enter')) return;
    if (e.target === ui.volume && forInputs.has(e.key)) return;
    if (state.state !== 'playing') return;
    // The seek bar as a slider: End its end, Up and Down as Right and Left.
    if (e.target === ui.seekbar && ['End', 'ArrowUp', 'ArrowDown'].includes(e.key)) {
      e.preventDefault();
      if (!e.repeat) {
        player.seekTo(e.key === 'End' ? state.length
                      : state.heard + (e.key === 'ArrowDown' ? -1 : 1) * (e.shiftKey ? 30 : 5));
      }
      return;
    }
    const act = keyOf.get(e.key) || keyOf.get(e.key.toLowerCase());
    if (!act) return;
    e.preventDefault();
    if (!e.repeat) {
      controls.show();
      act(e);
    }
  });
  document.addEventListener('fullscreenchange', () => { controls.drawn = ''; controls.draw(); });
  window.addEventListener('resize', () => picture.fit());

  // ------------------------------------------------------------ loading

  // Play comes once the program is compiled and has looked at the options.
  const loading = {compiled: false, verdict: null, output: []};
  function readyWhenDone() {
    if (state.state !== 'loading' || !loading.compiled || loading.verdict === null) return;
    if (loading.verdict !== 0) {
      fail(loading.output.join('\n') || `The program refused its options (status ${loading.verdict}).`);
      return;
    }
    state.state = 'ready';
    state.readyAt = performance.now();
    front.play.innerHTML = `${svg('play')} Play`;
    front.play.disabled = false;
    front.play.focus();
  }

  // The options, the scenes and the length: a look of the program's in a
  // worker of its own, while the page loads.
  function check() {
    const worker = new Worker('tanzhaus-check.js');
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.timeline !== undefined) host.timeline(m.timeline);
      if (m.verdict !== undefined && loading.verdict === null) {
        loading.verdict = m.verdict;
        loading.output = m.output;
        readyWhenDone();
      }
    };
    worker.onerror = (e) => {
      e.preventDefault();
      if (loading.verdict === null) fail(`Cannot check the options: ${e.message || 'the worker failed'}`);
    };
    worker.postMessage(args);
  }

  controls.build();
  frontPage.describe();
  front.play.addEventListener('click', () => player.play().catch(() => {}));
  const poster = new Image();
  poster.onload = () => {
    picture.poster = poster;
    if (!picture.shown && state.state !== 'playing') picture.drawPoster();
  };
  poster.src = 'poster.png';

  window.Module = {
    tanzhausHost: host,
    noInitialRun: true,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized() {
      loading.compiled = true;
      readyWhenDone();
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
  check();
  const script = document.createElement('script');
  script.src = 'tanzhaus.js';
  script.onerror = () => fail('Cannot load tanzhaus.js.');
  document.body.appendChild(script);
})();
