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
// For studying the show: an inspector beside the picture (the tune's
// pattern, the card's voices and a scope, the DAC, the machine, the trace),
// frame steps, slow motion and a loop from A to B. For changing it: a data
// file or a source dropped onto the page (or chosen) takes the place of the
// show's file of that name until the page is reloaded, and the show replays
// to where it was with it. Share copies an address that starts the show at
// the time shown.
//
// window.tanzhaus is the player for a page that embeds this one, as a
// media element is: currentTime (settable), duration, paused, ended,
// volume (0..1), muted, playbackRate (1/8..1), play(), pause() and the
// events timeupdate, play, pause, seeking, seeked, ended, volumechange,
// ratechange, durationchange and error; beside them the player's state for
// the tests.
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
  const SPEEDS = [1, 1 / 2, 1 / 4, 1 / 8];  // what [ and ] go through
  // A frame step back is a seek to just before the frame's time: the first
  // frame at or after the seek's time is the one it shows.
  const BEFORE_FRAME = 1e-4;
  const SCOPE_FRAMES = 1 << 16;  // the sound kept for the scope: 1.6 s at the card's rate
  const LARGEST_FILE = 16 << 20;  // a file dropped in larger than this is no file of the show's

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
    inspect: $('inspect'), player: $('player'), loopSpan: document.querySelector('#seekbar .loop'),
    openFiles: $('open-files'), files: $('files'), share: $('share'), message: $('message'),
    shareBox: $('share-box'), shareUrl: $('share-url'), shareClose: $('share-close'),
  };

  const args = [];
  for (const [key, value] of new URLSearchParams(location.search)) {
    args.push(value === '' ? `--${key}` : `--${key}=${value}`);
  }
  const fast = args.includes('--headless');

  // What the media element's properties read and the player sets.
  const media = {paused: true, ended: false, volume: 1, muted: false, startAt: 0, speed: 1};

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
      // What became of the files dropped last: {taken, files, words, refused}.
      this.dropped = null;
      this.shared = null;         // the address Share gave last
      // For the tests: {picture(t, width, height, rgba), sound(t, samples)} hears
      // what the program hands over, as it is taken.
      this.observer = null;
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
    get playbackRate() { return media.speed; }
    set playbackRate(r) {
      r = Number(r);
      if (!(r >= SPEEDS.at(-1) && r <= 1)) {
        throw new DOMException('playbackRate lies in 1/8..1', 'NotSupportedError');
      }
      player.setSpeed(r);
    }
    // The adapter's frame seen: {number, time}, null before the first.
    get frame() {
      const f = frames.current;
      return f && {number: f.n, time: f.t};
    }
    // The loop's ends in show time, null while not set.
    get loop() { return {a: player.loop.a, b: player.loop.b}; }
    get inspecting() { return inspector.open; }
    // States the inspector has shown, for the benchmark.
    get inspected() { return inspector.drawn; }
    // The cells of the row the inspector's pattern shows as playing, null for none.
    get inspectedRow() { return inspector.open && inspector.playing ? [...inspector.playing] : null; }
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
    t0: null, posted: 0, played: 0, playedAt: 0, stream: 0, speed: 1, skips: 0,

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
        // Of the stream before a seek, or from before a step the page has counted.
        if (e.data.stream !== this.stream || e.data.skips < this.skips) return;
        this.played = e.data.played;
        this.playedAt = e.data.at;
        state.underruns = e.data.underruns;
      };
      this.node.connect(this.ctx.destination);
      this.setVolume(media.muted ? 0 : media.volume);
      this.setSpeed(media.speed);
      await this.ctx.resume();
      state.audioState = this.ctx.state;
      this.ctx.onstatechange = () => { state.audioState = this.ctx ? this.ctx.state : 'closed'; };
    },

    push(t, samples) {
      if (this.t0 === null) this.t0 = t - this.posted / this.rate;
      const f = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; i++) f[i] = samples[i] / 32768;
      scope.add(t, f, this.rate);
      this.node.port.postMessage(f, [f.buffer]);
      this.posted += samples.length / 2;
    },

    // A new stream follows (a seek): the processor fades out what it has.
    flush() {
      this.stream++;
      if (this.node) this.node.port.postMessage('flush');
      this.t0 = null;
      this.posted = this.played = this.playedAt = 0;
      scope.clear();
    },

    pause(paused) {
      if (!this.node) return;
      this.node.port.postMessage({pause: paused});
      // The position has stood until now: the clock counts on from here.
      if (!paused && this.playedAt !== 0) this.playedAt = this.ctx.currentTime;
    },
    setVolume(gain) { if (this.node) this.node.port.postMessage({volume: gain}); },

    // Slowed as a tape: the processor reads the stream at `speed`. The clock
    // goes on from where it is now at the new pace.
    setSpeed(speed) {
      if (this.ctx && this.playedAt !== 0 && !media.paused) {
        this.played = this.playedNow();
        this.playedAt = this.ctx.currentTime;
      }
      this.speed = speed;
      if (this.node) this.node.port.postMessage({speed});
    },

    // Passes over `frames` of what is queued, paused (a frame step): the
    // position moves at once, the processor's word on it follows.
    skip(frames) {
      this.played += frames;
      this.skips++;
      this.node.port.postMessage({skip: frames});
    },

    // Frames played by now, from the processor's last word and the clock
    // (which runs on while paused, the sound does not).
    playedNow() {
      if (!this.ctx || this.playedAt === 0 || media.paused) return this.played;
      const since = Math.max(0, this.ctx.currentTime - this.playedAt) * this.rate * this.speed;
      return Math.min(this.posted, this.played + since);
    },

    queuedSeconds() { return (this.posted - this.playedNow()) / this.rate; },

    // The show time being heard: the played position less the output's
    // latency (in show time: less while slowed); paused, all that was
    // played has been heard.
    heardTime() {
      if (this.t0 === null) return -Infinity;
      const latency = media.paused ? 0 : (this.ctx.outputLatency || 0) + (this.ctx.baseLatency || 0);
      return this.t0 + this.playedNow() / this.rate - latency * this.speed;
    },

    // No more sound comes: what is queued plays out, however little.
    end() { if (this.node) this.node.port.postMessage('end'); },

    async close() {
      const ctx = this.ctx;
      this.ctx = null;
      this.node = null;
      this.t0 = null;
      this.posted = this.played = this.playedAt = 0;
      this.stream = this.skips = 0;
      scope.clear();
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
      frames.update(Infinity);
    },

    fit() {
      const ratio = window.devicePixelRatio || 1;
      const room = stage.getBoundingClientRect();
      let w = Math.floor(room.width), h = Math.round(w * 3 / 4);
      if (h > room.height) h = Math.floor(room.height), w = Math.round(h * 4 / 3);
      w = Math.max(1, w), h = Math.max(1, h);
      screen.style.width = `${w}px`;
      screen.style.height = `${h}px`;
      inspector.fit();
      const pw = Math.max(1, Math.round(w * ratio)), ph = Math.max(1, Math.round(h * ratio));
      if (screen.width !== pw || screen.height !== ph) screen.width = pw, screen.height = ph;
      frame.style.fontSize = `${Math.max(13, Math.min(18, Math.round(h / 36)))}px`;
      frame.classList.toggle('narrow', w < 560);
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

  // The adapter's frames as the program tells them (every one, changed or
  // not), seen as the sound reaches their time as the pictures are: the
  // frame seen is the one the steps go from and the inspector shows.
  const frames = {
    queue: [],       // {t, n, prev}: time, number, the time of the one before; not yet seen
    current: null,   // the frame seen
    fresh: true,     // after a seek the first is seen at once, as its picture is

    add(t, n, prev) { this.queue.push({t, n, prev}); },

    update(now) {
      if (this.fresh && this.queue.length) {
        this.current = this.queue.shift();
        this.fresh = false;
      }
      while (this.queue.length && this.queue[0].t <= now) this.current = this.queue.shift();
    },

    // A seek: what is queued belongs to the time before.
    restart() {
      this.queue = [];
      this.fresh = true;
    },

    clear() {
      this.restart();
      this.current = null;
    },
  };

  // The sound as it was handed to the processor, kept for the scope: a ring
  // of the last SCOPE_FRAMES frames, unbroken since the last seek.
  const scope = {
    data: new Float32Array(2 * SCOPE_FRAMES),
    filled: 0,       // frames held
    write: 0,        // where the next frame goes
    end: 0,          // the show time just after the last frame held
    rate: 1,

    add(t, f, rate) {
      const n = f.length / 2;
      if (this.filled && Math.abs(t - this.end) * rate > 1) this.filled = 0;
      this.rate = rate;
      for (let i = 0; i < n; i++) {
        this.data[2 * this.write] = f[2 * i];
        this.data[2 * this.write + 1] = f[2 * i + 1];
        this.write = (this.write + 1) & (SCOPE_FRAMES - 1);
      }
      this.filled = Math.min(SCOPE_FRAMES, this.filled + n);
      this.end = t + n / rate;
    },

    clear() { this.filled = 0; },

    // `n` frames from show time `t` on, into `out` (left and right), or false
    // while they are not all held.
    read(t, n, out) {
      const back = Math.round((this.end - t) * this.rate);
      if (back < n || back > this.filled) return false;
      let i = (this.write - back) & (SCOPE_FRAMES - 1);
      for (let k = 0; k < 2 * n; k += 2) {
        out[k] = this.data[2 * i];
        out[k + 1] = this.data[2 * i + 1];
        i = (i + 1) & (SCOPE_FRAMES - 1);
      }
      return true;
    },
  };

  // ------------------------------------------------------------ the program's host

  const host = {
    inPage: true,
    stopRequested: false,
    seekTo: null,         // a seek the program has yet to take
    replay: false,        // that seek replays the show whatever the time (its data changed)
    wake: null,           // ends the program's hold at the end
    audioRate: () => sound.rate,
    // Until the program takes a seek, what it sends is of the time before.
    picture: (t, w, h, rgba) => {
      if (host.seekTo !== null) return;
      picture.add(t, w, h, rgba);
      if (state.observer) state.observer.picture(t, w, h, rgba);
      if (picture.fresh) rendering.kick();
    },
    frame: (t, number, previous) => { if (host.seekTo === null) frames.add(t, number, previous); },
    sound: (t, samples) => {
      if (host.seekTo !== null) return;
      sound.push(t, samples);
      if (state.observer) state.observer.sound(t, samples);
    },
    lead: () => LEAD - sound.queuedSeconds(),
    takeSeek() {
      const t = host.seekTo;
      host.seekTo = null;
      return t === null ? -1 : t;
    },
    takeReplay() {
      const replay = host.replay;
      host.replay = false;
      return replay;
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
      // The time heard goes back only by a seek: a stream's first sound, a
      // play after a pause and a faster speed come out after the output's
      // latency, and until then what was heard last stands.
      if (!media.ended && sound.ctx && sound.t0 !== null) {
        state.heard = Math.max(state.heard, sound.heardTime());
      }
      picture.update(state.heard);
      frames.update(state.heard);
      player.tick();
      controls.draw();
      inspector.draw();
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
  // A speed as the keys set it: 1/2, 1/4, 1/8; another as a number.
  const fraction = (v) => (SPEEDS.includes(v) && v < 1 ? `1/${1 / v}` : String(Number(v.toFixed(3))));

  const player = {
    seek: null,         // the seek whose first picture is awaited: {from, to, at}
    endAt: null,        // the show's end, once the program has reached it
    lastUpdate: 0,      // show time of the last timeupdate
    // A to B, played again and again: A set, then B; armed while the time
    // heard lies before B (a seek past it plays on).
    loop: {a: null, b: null, armed: false},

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
      host.replay = false;
      host.stopRequested = false;
      front.box.hidden = true;
      picture.clear();
      frames.clear();
      state.heard = 0;
      this.loop = {a: null, b: null, armed: false};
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

    // `stay`: paused at the end, it stays paused (a frame step). `replay`:
    // the show is played again up to there even where the machine is
    // already (its data changed).
    seekTo(t, stay = false, replay = false) {
      const from = state.heard;
      t = Math.max(0, state.length ? Math.min(t, state.length) : t);
      this.seek = {from, to: t, at: performance.now()};
      host.seekTo = t;
      host.replay = host.replay || replay;
      host.poke();
      sound.flush();
      picture.queue = [];
      picture.fresh = true;
      frames.restart();
      state.heard = t;
      // From the end the show plays on; a pause holds.
      this.endAt = null;
      if (media.ended) {
        media.ended = false;
        if (!stay) this.setPaused(false);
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

    // Each frame: the loop's turn, the end reached, the time told.
    tick() {
      const loop = this.loop;
      if (loop.b !== null && !this.seek && !media.paused) {
        if (state.heard < loop.b) loop.armed = true;
        else if (loop.armed) {
          this.seekTo(loop.a);
          return;
        }
      }
      if (this.endAt !== null && !media.ended && !media.paused && !this.seek &&
          (sound.t0 === null || sound.queuedSeconds() <= 0)) {
        // A loop to the very end turns there.
        if (loop.b !== null && loop.armed) {
          this.seekTo(loop.a);
          return;
        }
        picture.showAll();
        state.heard = this.endAt;
        this.reachedEnd();
        return;
      }
      if (!media.paused && Math.abs(state.currentTime - this.lastUpdate) >= TIME_UPDATE * media.speed) {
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

    // One adapter frame on or back, paused. On: the sound of the frames
    // between passes unheard (the machine has run past them, so a seek
    // would replay it); back: a seek to the frame before, replayed.
    step(direction) {
      if (state.state !== 'playing' || this.seek) return;
      this.pause();
      const f = frames.current;
      if (!f) return;
      if (direction < 0) {
        if (f.prev > 0) this.seekTo(Math.max(0, f.prev - BEFORE_FRAME), true);
        return;
      }
      const next = frames.queue[0];
      if (!next) return;  // the end
      const need = Math.ceil((next.t - state.heard) * sound.rate);
      if (sound.node && need <= sound.posted - sound.playedNow()) {
        sound.skip(Math.max(0, need));
        state.heard = sound.heardTime();
        frames.update(state.heard);
        rendering.kick();
      } else {
        this.seekTo(next.t - BEFORE_FRAME, true);
      }
    },

    setSpeed(speed) {
      if (speed === media.speed) return;
      media.speed = speed;
      sound.setSpeed(speed);
      controls.show();
      tell('ratechange');
    },

    // [ and ]: the next of SPEEDS slower or faster than now.
    slower() { this.setSpeed(SPEEDS.find((v) => v < media.speed) || media.speed); },
    faster() { this.setSpeed([...SPEEDS].reverse().find((v) => v > media.speed) || media.speed); },

    // L: A here, then B here (the earlier of the two is A), then no loop.
    markLoop() {
      const loop = this.loop, t = state.currentTime;
      if (loop.a === null) loop.a = t;
      else if (loop.b === null && t !== loop.a) {
        [loop.a, loop.b] = [Math.min(loop.a, t), Math.max(loop.a, t)];
        loop.armed = true;
      } else {
        loop.a = loop.b = null;
      }
      controls.marks();
      controls.show();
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
    inspect: '<path d="M1 2h14v12H1zm1.3 1.3v9.4h4.4V3.3zm5.7 0v2h5.7v-2zm0 3.4v2h5.7v-2zm0 3.4v2.6h5.7V10.1zM3 4.5h3v1H3zm0 2h3v1H3zm0 2h3v1H3zm0 2h3v1H3z"/>',
    files: '<path d="M1.5 3h4.8l1.4 1.6h6.8v8.9h-13zm1.3 2.9v6.3h10.4V5.9z"/><path d="M8 6.6 10.6 9.2H8.8v2.3H7.2V9.2H5.4z"/>',
    share: '<path d="M12 1.5a2.3 2.3 0 1 1-2.2 2.9L5.6 6.8a2.3 2.3 0 0 1 0 2.4l4.2 2.4a2.3 2.3 0 1 1-.6 1.1L5 10.3a2.3 2.3 0 1 1 0-4.6l4.2-2.4A2.3 2.3 0 0 1 12 1.5z"/>',
    close: '<path d="m3.4 2.3 4.6 4.6 4.6-4.6 1.1 1.1L9.1 8l4.6 4.6-1.1 1.1L8 9.1l-4.6 4.6-1.1-1.1L6.9 8 2.3 3.4z"/>',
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
    {keys: ['.', ','], name: '. ,', does: 'a frame on, back (paused)',
     act: (e) => player.step(e.key === ',' ? -1 : 1)},
    {keys: ['[', ']'], name: '[ ]', does: 'slower (1/2, 1/4, 1/8), faster',
     act: (e) => (e.key === '[' ? player.slower() : player.faster())},
    {keys: ['l'], name: 'L', does: 'loop: from here, to here, no more', act: () => player.markLoop()},
    {keys: ['i'], name: 'I', does: 'the inspector: pattern, voices, DAC, machine, events',
     act: () => inspector.toggle()},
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
    ['Drop files', 'a tune, a picture, a source: in place of the show\'s'],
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
      const loop = player.loop;
      const look = `${state.length}|${state.scenes.map((s) => s.start).join(',')}|${loop.a}|${loop.b}`;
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
      // The loop: a span from A to B, a line at A while B is to come.
      const span = ui.loopSpan;
      span.hidden = loop.a === null || !state.length;
      if (!span.hidden) {
        span.style.left = `${Math.min(100, loop.a / state.length * 100)}%`;
        span.style.width = loop.b === null ? '2px' : `${(loop.b - loop.a) / state.length * 100}%`;
      }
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
      const loop = player.loop;
      const f = frames.current;
      const note = media.ended ? 'the show has ended'
                 : [media.muted ? 'muted' : db === -Infinity ? 'silent'
                    : db > -0.05 ? '' : `${db.toFixed(0)} dB`,
                    media.speed !== 1 ? `speed ${fraction(media.speed)}` : '',
                    loop.b !== null ? `loop ${clock(loop.a)}–${clock(loop.b)}`
                    : loop.a !== null ? `loop from ${clock(loop.a)}` : '',
                    media.paused ? 'paused' : '',
                    media.paused && f ? `frame ${f.n}` : ''].filter((x) => x).join('  ');
      const at = state.length ? Math.min(1, Math.max(0, t / state.length)) : 0;
      const look = [t.toFixed(1), state.length, i, note, media.paused, media.muted, media.volume,
                    document.fullscreenElement !== null, inspector.open].join('|');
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
      ui.inspect.setAttribute('aria-pressed', String(inspector.open));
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
      this.icon(ui.inspect, 'inspect', 'Inspector');
      ui.inspect.addEventListener('click', () => inspector.toggle());
      this.icon(ui.openFiles, 'files', 'Play with files of your own');
      ui.openFiles.addEventListener('click', () => ui.files.click());
      ui.files.addEventListener('change', () => {
        const chosen = [...ui.files.files];
        ui.files.value = '';
        drops.hand(chosen);
      });
      this.icon(ui.share, 'share', 'Share: copy an address that starts here');
      ui.share.addEventListener('click', () => share.copy());
      this.icon(ui.shareClose, 'close', 'Close');
      ui.shareClose.addEventListener('click', () => share.close());
      ui.message.addEventListener('click', () => say.hide());
      const close = $('i-close');
      this.icon(close, 'close', 'Close the inspector');
      close.addEventListener('click', () => inspector.toggle(false));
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

  // ------------------------------------------------------------ the inspector

  // The panel beside the picture (below it on an upright screen, over it on
  // a small one): the machine at the frame seen, from the states the
  // program kept of the frames it handed over (the machine itself is a
  // quarter of a second ahead). Each part changes the page only when what
  // it shows changes.
  const SCOPE_SECONDS = 0.02;
  // Playing, the panel comes up to date some 20 times a second (a row of
  // the tune lasts 0.1 s or more): the eye follows it no better, and each
  // update is a layout and a paint of the panel. The DAC follows every frame.
  const INSPECT_MS = 45;
  const hex = (v, digits = 2) => v.toString(16).toUpperCase().padStart(digits, '0');
  const inspector = {
    open: false,
    box: $('inspector'),
    parts: {
      head: $('i-head'), tune: $('i-tune'), pattern: $('i-pattern'), sheet: $('i-sheet'),
      channels: $('i-channels'), rows: $('i-rows'), voices: $('i-voices'), scope: $('i-scope'),
      dac: $('i-dac'), machine: $('i-machine'), events: $('i-events'),
    },
    shown: -1,        // the frame whose state is shown
    doc: null,        // that state
    rows: null,       // the pattern held: {version, channels, rows}
    sheets: null,     // its rows drawn, as they stand and as the row playing: {key, normal, now, ...}
    rowAt: -1,        // the row in the middle of the window
    playing: null,    // the cells of the row drawn as playing, null for none
    rowsDrawn: '',    // what the window shows
    window: null,     // the rows' window's size on the page: {w, h}
    watcher: null,    // what tells it
    texts: {},        // what each text shows, by element id
    dacVersion: 0,    // the version of the DAC drawn (the program counts them)
    widths: {},       // the canvases' widths on the page, by id
    voiceKey: null,   // the voices' layout drawn
    voiceDrawn: [],   // each voice as drawn: [playing, sample, volume, pan]
    events: '',       // the events listed
    scopeAt: null,    // the show time the scope was drawn at
    scopeData: new Float32Array(2 * 4096),
    scopePeak: 0,     // the loudest of late, which the scope's height follows
    drawn: 0,         // states shown
    drawnAt: 0,       // when the panel was last brought up to date

    toggle(open = !this.open) {
      this.open = open;
      this.box.hidden = !open;
      // The window of rows grows and shrinks with the sections beside it:
      // told of its size after each layout, so nothing is measured as it is drawn.
      if (!this.watcher && typeof ResizeObserver === 'function') {
        this.watcher = new ResizeObserver(([e]) => {
          this.window = {w: e.contentRect.width, h: e.contentRect.height};
          if (this.doc) this.drawRows();
        });
        this.watcher.observe($('i-window'));
      }
      ui.player.classList.toggle('inspecting', open);
      this.shown = -1;
      this.scopeAt = null;
      this.dacVersion = 0;
      this.events = '';
      picture.fit();
      controls.drawn = '';
      rendering.kick();
    },

    // The panel's sizes, from the room it has.
    fit() {
      if (!this.open) return;
      // Eight channels of the tracker across (82 characters of about 0.6 em),
      // at 10 to 13 pixels; narrower, the tracker scrolls sideways.
      const width = this.parts.pattern.clientWidth;
      this.box.style.fontSize = `${Math.max(10, Math.min(13, Math.floor(width / (82 * 0.61))))}px`;
      // Measured here, not as they are drawn: a size read after the texts
      // changed would lay the panel out again at every frame.
      for (const c of [this.parts.voices, this.parts.scope, this.parts.dac]) this.widths[c.id] = c.clientWidth;
      this.shown = -1;
      this.scopeAt = null;
      this.dacVersion = 0;
      this.rowsDrawn = '';
    },

    // Each frame the display shows, while open.
    draw() {
      if (!this.open || state.state !== 'playing') return;
      const f = frames.current;
      // The DAC at every frame: its swatches follow every upload.
      if (f) {
        const dac = JSON.parse(Module.UTF8ToString(Module._TanzhausDac(f.n, this.dacVersion)));
        if (dac) this.drawDac(dac.dac, dac.dac_version);
      }
      const now = performance.now();
      if (!media.paused && this.shown >= 0 && now - this.drawnAt < INSPECT_MS) return;
      this.drawnAt = now;
      if (f && f.n !== this.shown) {
        const text = Module.UTF8ToString(Module._TanzhausInspect(f.n, this.rows ? this.rows.version : 0));
        const doc = JSON.parse(text);
        if (doc) {
          this.shown = f.n;
          this.show(doc);
        }
      }
      if (state.heard !== this.scopeAt) this.drawScope();
    },

    text(element, value) {
      if (this.texts[element.id] === value) return;
      this.texts[element.id] = value;
      element.textContent = value;
    },

    show(doc) {
      this.doc = doc;
      this.drawn++;
      const p = this.parts;
      this.text(p.head, `frame ${doc.frame} · ${clock(doc.time)} (${doc.time.toFixed(3)} s)` +
                        (doc.scene ? ` · ${doc.scene}` : '') + (doc.ended ? ' · ended' : ''));
      this.showTune(doc.tune, doc.pattern);
      this.drawVoices(doc.card);
      this.showMachine(doc);
      this.showEvents(doc.events);
    },

    showTune(t, pattern) {
      const p = this.parts;
      if (pattern) this.buildRows(pattern);
      const flags = ['cue', 'beat', 'song_end'].filter((k) => t.flags[k]).map((k) => k.replace('_', ' '));
      this.text(p.tune, !t.loaded ? (t.file ? `${t.file} not loaded` : 'no tune')
                : [t.file, `position ${t.position} of ${t.song_length}`, `pattern ${t.pattern}`,
                   `row ${Math.max(0, t.row - 1)}`, `speed ${t.speed}`, t.tempo ? `${t.tempo} bpm` : '',
                   flags.length ? `(${flags.join(', ')})` : ''].filter((x) => x).join(' · '));
      const held = t.loaded && t.rows !== 0 && this.rows && this.rows.version === t.rows;
      p.sheet.hidden = !held;
      this.rowAt = held ? Math.max(0, t.row - 1) : -1;
      this.playing = held && t.row >= 1 ? this.rows.rows[t.row - 1] : null;
      if (held) this.drawRows();
    },

    // The pattern's 64 rows, as a tracker shows them: the row's number, then
    // each channel's note, sample and effect; the channels' numbers above.
    buildRows(pattern) {
      this.rows = pattern;
      let head = '<span class="r"></span>';
      for (let c = 1; c <= pattern.channels; c++) head += `<span class="c">${c}</span>`;
      if (this.parts.channels.innerHTML !== head) this.parts.channels.innerHTML = head;
      this.sheets = null;
    },

    // The pattern's rows drawn once for each look a row has (playing or
    // not), at the device's pixels: each row's change then copies them.
    sheetsFor(ratio, size) {
      const key = `${this.rows.version}|${ratio}|${size}`;
      if (this.sheets && this.sheets.key === key) return this.sheets;
      const font = `${size}px "DejaVu Sans Mono", "Liberation Mono", monospace`;
      const probe = document.createElement('canvas').getContext('2d');
      probe.font = font;
      const m = probe.measureText('0');
      const ch = m.width, lineH = size * 1.25;
      // As CSS sets a line's text: its font box centred in the line.
      const baseline = lineH / 2 + (m.fontBoundingBoxAscent - m.fontBoundingBoxDescent) / 2;
      const {rows, channels} = this.rows;
      const width = (2.4 + 10 * channels) * ch;
      const draw = (dim) => {
        const c = document.createElement('canvas');
        c.width = Math.max(1, Math.ceil(width * ratio));
        c.height = Math.max(1, Math.ceil(rows.length * lineH * ratio));
        const g = c.getContext('2d');
        g.setTransform(ratio, 0, 0, ratio, 0, 0);
        g.font = font;
        rows.forEach((cells, r) => {
          const y = r * lineH + baseline;
          g.fillStyle = '#888';
          g.fillText(String(r).padStart(2, '0'), 0, y);
          cells.forEach((text, i) => {
            const [note, sample, effect] = text.split(' ');
            const x = (2.4 + 10 * i) * ch;
            // A cell's three fields a little closer than a space apart.
            for (const [v, at, colour, none] of [[note, 0, '#f0f0f0', '---'], [sample, 3.65, '#ffb040', '00'],
                                                 [effect, 6.3, '#60d0ff', '000']]) {
              g.fillStyle = v === none ? dim : colour;
              g.fillText(v, x + at * ch, y);
            }
          });
        });
        return c;
      };
      this.sheets = {key, lineH: lineH * ratio, normal: draw('#4a4a4a'), now: draw('#777')};
      return this.sheets;
    },

    // The window of rows: the row playing in the middle, on the bar.
    drawRows() {
      const canvas = this.parts.rows;
      if (!this.rows || this.rowAt < 0 || !this.window) return;
      const ratio = window.devicePixelRatio || 1;
      const size = parseFloat(this.box.style.fontSize) || 12;
      const w = Math.max(1, Math.round(this.window.w * ratio)), h = Math.max(1, Math.round(this.window.h * ratio));
      const nowRow = this.playing ? this.rowAt : -1;
      const key = `${this.rows.version}|${this.rowAt}|${nowRow}|${w}|${h}|${ratio}|${size}`;
      if (key === this.rowsDrawn) return;
      this.rowsDrawn = key;
      const sheets = this.sheetsFor(ratio, size), line = sheets.lineH;
      if (canvas.width !== w || canvas.height !== h) canvas.width = w, canvas.height = h;
      const g = canvas.getContext('2d');
      g.clearRect(0, 0, w, h);
      const top = Math.round(h / 2 - line / 2), bar = Math.round(line), edge = Math.max(1, Math.round(ratio));
      g.fillStyle = 'rgba(255, 208, 96, 0.14)';
      g.fillRect(0, top + edge, w, bar - 2 * edge);
      g.fillStyle = 'rgba(255, 208, 96, 0.4)';
      g.fillRect(0, top, w, edge);
      g.fillRect(0, top + bar - edge, w, edge);
      // The sheet moved so that the row playing sits on the bar, and that
      // row in its own look.
      const dy = Math.round(h / 2 - (this.rowAt + 0.5) * line);
      // Only what the window shows is copied: rows from, up to to.
      const sw = Math.min(w, sheets.normal.width), sh = sheets.normal.height;
      const copy = (sheet, from, to) => {
        from = Math.max(from, -dy), to = Math.min(to, sh, h - dy);
        if (to > from) g.drawImage(sheet, 0, from, sw, to - from, 0, dy + from, sw, to - from);
      };
      if (nowRow < 0) return copy(sheets.normal, 0, sh);
      const y0 = Math.round(nowRow * line), y1 = Math.round((nowRow + 1) * line);
      copy(sheets.normal, 0, y0);
      copy(sheets.now, y0, y1);
      copy(sheets.normal, y1, sh);
    },

    // A canvas at the device's pixels for its size on the page; its 2D context.
    sized(canvas, cssHeight) {
      const ratio = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(this.widths[canvas.id] * ratio));
      const h = Math.max(1, Math.round(cssHeight * ratio));
      if (canvas.style.height !== `${cssHeight}px`) canvas.style.height = `${cssHeight}px`;
      if (canvas.width !== w || canvas.height !== h) canvas.width = w, canvas.height = h;
      const g = canvas.getContext('2d');
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      return {g, w: w / ratio, h: h / ratio};
    },

    // A voice a row, in two columns: its number and sample, its volume as a
    // bar (dim while stopped) and its pan as a mark under it.
    // (Each voice's label and bar drawn again only when they change: text on
    // a canvas is most of the cost.)
    drawVoices(card) {
      const canvas = this.parts.voices;
      const count = card ? Math.max(1, Math.min(card.voices.length, card.active_voices || card.voices.length)) : 0;
      const perColumn = Math.ceil(count / 2);
      const size = parseFloat(this.box.style.fontSize) || 12;
      const rowH = Math.round(size * 1.35);
      const layout = `${count}|${size}|${this.widths[canvas.id]}`;
      if (layout !== this.voiceKey) {
        this.voiceKey = layout;
        this.voiceDrawn = [];
        this.sized(canvas, perColumn * rowH).g.clearRect(0, 0, canvas.width, canvas.height);
      }
      if (!count) return;
      const g = canvas.getContext('2d');
      const w = this.widths[canvas.id], colW = w / 2, label = 7 * size * 0.62;
      const bw = Math.max(10, colW - label - size);
      for (let v = 0; v < count; v++) {
        const [playing, sample, volume, pan] = card.voices[v];
        const drawn = this.voiceDrawn[v] || [];
        const x = (v < perColumn ? 0 : colW), y = (v % perColumn) * rowH;
        if (drawn[0] !== playing || drawn[1] !== sample) {
          g.clearRect(x, y, label, rowH);
          g.font = `${size}px "DejaVu Sans Mono", "Liberation Mono", monospace`;
          g.textBaseline = 'middle';
          g.fillStyle = playing ? '#e8e8e8' : '#777';
          g.fillText(`${String(v).padStart(2)} ${sample ? String(sample).padStart(2, '0') : '··'}`, x, y + rowH / 2);
        }
        if (drawn[0] !== playing || drawn[2] !== volume || drawn[3] !== pan) {
          const bx = x + label;
          g.clearRect(bx, y, bw + 2, rowH);
          g.fillStyle = '#2a2a2a';
          g.fillRect(bx, y + 2, bw, rowH - 6);
          g.fillStyle = playing ? '#ffb040' : '#6a5530';
          g.fillRect(bx, y + 2, bw * volume / 4095, rowH - 6);
          g.fillStyle = playing ? '#60d0ff' : '#3a6070';
          g.fillRect(bx + bw * pan / 15 - 1.5, y + rowH - 4, 3, 3);
        }
        this.voiceDrawn[v] = [playing, sample, volume, pan];
      }
    },

    // The mix heard, 20 ms of it from the time heard on: left and right.
    drawScope() {
      const rate = sound.rate, n = Math.min(this.scopeData.length / 2, Math.round(SCOPE_SECONDS * rate));
      const size = parseFloat(this.box.style.fontSize) || 12;
      const {g, w, h} = this.sized(this.parts.scope, Math.round(size * 4));
      g.fillStyle = '#161616';
      g.fillRect(0, 0, w, h);
      if (!scope.read(state.heard, n, this.scopeData)) return;  // drawn again when it comes
      this.scopeAt = state.heard;
      const d = this.scopeData, points = Math.min(n, Math.round(w / 2));
      // Loud or soft, the waves fill most of the height: the scale follows
      // the peaks, falling back slowly, at most eight times the full scale.
      let peak = 0;
      for (let i = 0; i < 2 * n; i++) peak = Math.max(peak, Math.abs(d[i]));
      this.scopePeak = Math.max(peak, this.scopePeak * 0.98, 1 / 8);
      const scale = 0.9 * h / 2 / this.scopePeak;
      for (const [side, colour] of [[0, '#ffb040'], [1, '#60d0ff']]) {
        g.strokeStyle = colour;
        g.lineWidth = 1;
        g.beginPath();
        for (let i = 0; i < points; i++) {
          const v = d[2 * Math.floor(i * n / points) + side];
          const x = i * w / points, y = h / 2 - v * scale;
          if (i) g.lineTo(x, y);
          else g.moveTo(x, y);
        }
        g.stroke();
      }
    },

    // The 256 entries, 16 a row, each its colour as the screen shows it.
    drawDac(dac, version) {
      this.dacVersion = version;
      const canvas = this.parts.dac;
      const cell = Math.floor(this.widths[canvas.id] / 16) || 8;
      const {g} = this.sized(canvas, cell * 16);
      const level = (v) => (v << 2) | (v >> 4);
      g.fillStyle = '#000';
      g.fillRect(0, 0, cell * 16, cell * 16);
      for (let i = 0; i < 256; i++) {
        g.fillStyle = `rgb(${level(dac[3 * i])},${level(dac[3 * i + 1])},${level(dac[3 * i + 2])})`;
        g.fillRect((i % 16) * cell, Math.floor(i / 16) * cell, cell - 1, cell - 1);
      }
    },

    showMachine(doc) {
      const v = doc.video, t = doc.timer, x = doc.xms, d = doc.dos;
      const kb = (bytes) => `${Math.round(bytes / 1024)} KB`;
      const parts = [
        `mode ${hex(v.mode)}h ${v.width}×${v.height}${v.text ? ' text' : ''} at ${v.refresh_hz} Hz` +
          ` (map mask ${hex(v.map_mask, 1)}h, start ${hex(v.start_address, 4)}h)`,
        `timer ${t.handler} at ${t.rate_hz} Hz (divisor ${t.divisor})`,
        x ? (x.handle ? `XMS handle ${x.handle}, ${x.block_kb} KB, ${x.moves} moves` : 'XMS: no block') +
            `, ${x.free_kb} KB free`
          : 'no XMS driver',
        `heap ${kb(d.heap_used)} of ${kb(d.heap_bytes)} used, ${kb(d.heap_largest_free)} largest free`,
        `files open: ${d.files_open.length ? d.files_open.join(', ') : 'none'}`,
      ];
      this.text(this.parts.machine, parts.join(' · '));
    },

    // The trace's last events, the newest at the foot (the list is laid out
    // from its end, so that it stays scrolled there with no measuring).
    showEvents(events) {
      const key = events.length ? `${events.length}|${events[0][0]}|${events.at(-1)[0]}|${events.at(-1)[1]}` : '';
      if (key === this.events) return;
      this.events = key;
      this.parts.events.replaceChildren(...events.map(([t, text]) => {
        const li = document.createElement('li');
        const at = document.createElement('span');
        at.className = 't';
        at.textContent = t.toFixed(3);
        li.append(at, ` ${text}`);
        return li;
      }).reverse());
    },
  };

  // ------------------------------------------------------------ files of one's own, Share

  // A note at the top of the picture: what became of a drop, Share's address.
  const say = {
    timer: 0,
    show(lines, refused = false) {
      clearTimeout(this.timer);
      ui.message.textContent = lines.join('\n');
      ui.message.classList.toggle('refused', refused);
      ui.message.hidden = false;
      state.log.push(...lines);
      this.timer = setTimeout(() => this.hide(), refused ? 15000 : 4000);
    },
    hide() {
      clearTimeout(this.timer);
      ui.message.hidden = true;
    },
  };

  // Files dropped onto the page or chosen: each handed to the program by its
  // name alone (the program matches it, in any case, against its data set
  // and its sources, and takes no path), then tried all together by a run
  // of the show. Taken, the show replays to where it was with them.
  const drops = {
    busy: false,
    taken: false,   // files were taken since the page was loaded: the timeline is theirs

    // A string into the program's memory, with its NUL; the caller frees it.
    cString(text) {
      const bytes = new TextEncoder().encode(text);
      const at = Module._malloc(bytes.length + 1);
      Module.HEAPU8.set(bytes, at);
      Module.HEAPU8[at + bytes.length] = 0;
      return at;
    },

    handOne(name, bytes) {
      const at = this.cString(name);
      const data = Module._malloc(Math.max(1, bytes.length));
      Module.HEAPU8.set(bytes, data);
      const error = Module.UTF8ToString(Module._TanzhausHand(at, data, bytes.length));
      Module._free(data);
      Module._free(at);
      return error;
    },

    async hand(files) {
      if (!files.length) return;
      if (state.state === 'loading' || state.state === 'failed' || !loading.compiled) {
        say.show(['The show is not loaded yet: drop the files again in a moment.'], true);
        return;
      }
      if (this.busy) return;
      this.busy = true;
      try {
        const refused = [], handed = [];
        for (const file of files) {
          // As the program refuses it, before it is read (PageFiles::kLargestFile).
          const error = file.size > LARGEST_FILE ? `too large for the show: ${file.name}`
                      : this.handOne(file.name, new Uint8Array(await file.arrayBuffer()));
          if (error) refused.push(error);
          else handed.push(file.name);
        }
        let result = {taken: false, files: [], words: []};
        if (handed.length) {
          say.show([`Trying ${handed.join(', ')}…`]);
          // The note is on the screen before the program takes the thread.
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
          const at = this.cString(args.join('\n'));
          result = JSON.parse(Module.UTF8ToString(Module._TanzhausTake(at)));
          Module._free(at);
        }
        state.dropped = {...result, refused};
        const lines = [...refused];
        if (result.taken) {
          this.taken = true;
          if (result.files.length) {
            lines.unshift(`In place of the show's own: ${result.files.join(', ')}`);
            player.timeline(result.scenes);
            if (state.state === 'playing') player.seekTo(state.heard, true, true);
          } else {
            lines.unshift(`${handed.join(', ')}: the same as the show's own`);
          }
        } else if (handed.length) {
          lines.push(`Not taken: ${handed.join(', ')}. The show says:`, ...result.words.map((w) => `  ${w}`));
        }
        say.show(lines, !result.taken);
      } finally {
        this.busy = false;
      }
    },

    build() {
      let depth = 0;
      const carries = (e) => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
      document.addEventListener('dragenter', (e) => {
        if (!carries(e)) return;
        depth++;
        stage.classList.add('dropping');
      });
      document.addEventListener('dragleave', (e) => {
        if (carries(e) && --depth <= 0) {
          depth = 0;
          stage.classList.remove('dropping');
        }
      });
      document.addEventListener('dragover', (e) => {
        if (!carries(e)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = 'copy';
      });
      document.addEventListener('drop', (e) => {
        if (!e.dataTransfer) return;
        e.preventDefault();
        depth = 0;
        stage.classList.remove('dropping');
        this.hand([...e.dataTransfer.files]);
      });
    },
  };

  // Share: the page's address with start= the time shown (the frame's own
  // time while paused on one, to the microsecond below it, so that the show
  // starts at that very frame; else to the hundredth), the other parameters
  // as the page was opened with them.
  const share = {
    address() {
      const f = frames.current;
      let start;
      if (state.state === 'playing' && media.paused && f && !media.ended) {
        start = String(Math.floor(f.t * 1e6) / 1e6);
      } else {
        start = state.currentTime.toFixed(2);
      }
      const kept = location.search.slice(1).split('&').filter((p) => {
        if (!p) return false;
        try {
          return decodeURIComponent(p.split('=')[0].replace(/\+/g, ' ')) !== 'start';
        } catch (e) {
          return true;
        }
      });
      kept.push(`start=${start}`);
      return `${location.origin}${location.pathname}?${kept.join('&')}`;
    },

    async copy() {
      const url = this.address();
      state.shared = url;
      try {
        if (!navigator.clipboard) throw new Error('no clipboard');
        await navigator.clipboard.writeText(url);
        this.close();
        say.show([`The address is copied: ${url}`]);
      } catch (e) {
        // Refused (no permission, no focus): the address to copy by hand.
        ui.shareUrl.value = url;
        ui.shareBox.hidden = false;
        ui.shareUrl.focus();
        ui.shareUrl.select();
      }
    },

    // The field closed, the keys are the player's again.
    close() {
      ui.shareBox.hidden = true;
      ui.shareUrl.blur();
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
    // The address to copy takes its own keys, Escape closes it.
    if (e.target === ui.shareUrl && !ui.shareBox.hidden) {
      if (e.key === 'Escape') share.close();
      return;
    }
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
      // Once files of one's own are taken, the timeline is theirs.
      if (m.timeline !== undefined && !drops.taken) host.timeline(m.timeline);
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
  drops.build();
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
