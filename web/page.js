// The page's half of the machine: it runs the program a pass at a time (viewer.wasm holds
// the program and the emulated PC), gives the browser its turn while a shown frame waits for
// its slot, puts the picture on the canvas, and brings the keys.
'use strict';

(() => {
  const SCREEN_WIDTH = 320;
  const SCREEN_HEIGHT = 200;
  const STEP = { ABANDONED: 0, DRAWN: 1, ENDED: 2 };
  const KEY = { NONE: 0, KEY: 1, BREAK: 2, FULLSCREEN: 3, SCREENSHOT: 4, WAITS_FOR_SCRIPT: 5 };
  // Passes run back to back for at most this long before the browser gets its turn, when the
  // pacing does not give it one (unpaced, or a machine too slow for the rate).
  const SLICE_MS = 10;

  // The page's script runs: the fallback in index.html for browsers that cannot stays quiet.
  document.documentElement.dataset.page = 'started';
  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const consoleText = document.getElementById('console');
  const statusText = document.getElementById('status');
  const modelText = document.getElementById('model');
  const builtInButton = document.getElementById('builtin-model');
  const modelFile = document.getElementById('model-file');
  // The largest OBJ file read, as the command line's limit.
  const MAX_MODEL_BYTES = 16 << 20;
  const settingText = document.getElementById('setting');
  const noticeText = document.getElementById('notice');
  const touchButtons = document.querySelectorAll('#touch button');
  const context = screen.getContext('2d', { alpha: false });

  // ?fps=N as the window's --fps: 0 to 1000 frames a second, 0 for unpaced. A value that is
  // not one is said on the page, and the usual rate is used.
  const FPS_DEFAULT = 30;
  function framesPerSecond() {
    const text = new URLSearchParams(location.search).get('fps');
    if (text === null) return { fps: FPS_DEFAULT, problem: '' };
    if (!/^[0-9]{1,4}$/.test(text) || Number(text) > 1000) {
      const shown = text.length > 20 ? `${text.slice(0, 20)}...` : text;
      return {
        fps: FPS_DEFAULT,
        problem: `?fps=${shown} is not a whole number from 0 to 1000 (0 runs unpaced); ` +
          `${FPS_DEFAULT} frames a second are used`,
      };
    }
    return { fps: Number(text), problem: '' };
  }
  const { fps, problem: fpsProblem } = framesPerSecond();
  settingText.textContent = fpsProblem;

  // #keys=SCRIPT&passes=N: a shared session, replayed from its first pass to pass N.
  function sharedSession() {
    const shared = new URLSearchParams(location.hash.slice(1));
    const keys = shared.get('keys');
    if (keys === null) return null;
    const passes = shared.get('passes') ?? '';
    if (!/^[0-9]{1,12}$/.test(passes) || Number(passes) < 1) {
      return { problem: 'the link\'s passes= is not a whole number of passes; the session is not replayed' };
    }
    return { keys, passes: Number(passes) };
  }

  function rate(n) {
    return n > 0 ? `running at ${n} frame${n === 1 ? '' : 's'} a second` : 'running unpaced';
  }

  // The frame as video memory shows it through the DAC, and the sharp filter's whole-multiple
  // enlargement of it.
  const picture = document.createElement('canvas');
  picture.width = SCREEN_WIDTH;
  picture.height = SCREEN_HEIGHT;
  const pictureContext = picture.getContext('2d', { alpha: false });
  const pictureData = pictureContext.createImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
  const step = document.createElement('canvas');
  const stepContext = step.getContext('2d', { alpha: false });

  // What a failed load says, and the way to mend it.
  const SERVE = 'serve the folder over http: scripts/run-web.sh, then open the address it prints';
  const fromDisk = location.protocol === 'file:';
  const wasmBinary = fromDisk ? null : fetch('viewer.wasm').then((response) => {
    if (!response.ok) {
      throw new Error(`viewer.wasm did not load (${response.status} ${response.statusText})`);
    }
    return response.arrayBuffer();
  }, () => { throw new Error('viewer.wasm did not load (no answer from the server)'); });
  wasmBinary?.catch(() => {});  // said by start(), which awaits it

  // What a test (or a curious user) can read of the run under way.
  const page = {
    fps,
    runs: 0,
    frames: 0,            // frames shown in this run
    firstFrameAt: null,   // performance.now() when the first run's first frame was drawn
    keys: [],             // {pass, code}: the pass that reads a key first, the last KEYS_KEPT
    keysTaken: 0,         // keys taken in this run
    exitCode: null,
    loadFailure: null,    // what went wrong when the program did not load
    passTimeMs: 0,        // time spent in passes in this run, and their number
    passes: 0,
    replayPasses: 0,      // a shared session replayed to this pass, or 0
    screenshots: 0,
    model: null,          // the name of the model of one's own shown, or null: the built-in one
    modelRefusals: 0,     // files refused, each answered on the page
    session: () => sessionText(),
    // The hardware's state: 64,000 indices and 256 x 3 six-bit levels.
    hardware() {
      if (!module) return null;
      const video = module._viewer_video_memory();
      const dac = module._viewer_dac();
      return {
        video: Array.from(module.HEAPU8.subarray(video, video + SCREEN_WIDTH * SCREEN_HEIGHT)),
        dac: Array.from(module.HEAPU8.subarray(dac, dac + 768)),
      };
    },
    // The picture on the offscreen canvas the screen is drawn from, RGBA.
    picture() {
      return Array.from(pictureContext.getImageData(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).data);
    },
    placement: null,      // where the picture was last drawn on the canvas: {x, y, w, h}
  };
  // A long visit takes keys for as long as it lasts; the page keeps a few for a look at them.
  const KEYS_KEPT = 32;
  window.viewerPage = page;

  let module = null;
  let timer = null;
  let planBlock = 0;
  let generation = 0;
  let shownModel = null;  // {name, bytes} of the model of one's own shown, or null

  function say(text, problem = false) {
    statusText.textContent = text;
    statusText.className = problem ? 'problem' : '';
  }

  // A short word over the picture, never in it: the picture stays the frame as it is.
  let noticeTimer = null;
  function notify(text) {
    noticeText.textContent = text;
    if (noticeTimer !== null) clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => {
      noticeText.textContent = '';
      noticeTimer = null;
    }, 2500);
  }

  function present() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(screen.clientWidth * ratio));
    const height = Math.max(1, Math.round(screen.clientHeight * ratio));
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;
      screen.height = height;
    }
    context.fillStyle = '#000';
    context.fillRect(0, 0, width, height);
    if (!module) return;
    // The 4:3 screen inside a margin, its edge drawn round it: colour 0 is black, and so is
    // the page.
    const margin = Math.max(2, Math.round(3 * ratio));
    const edge = Math.max(1, Math.round(ratio));
    module._viewer_plan(Math.max(1, width - 2 * margin), Math.max(1, height - 2 * margin), planBlock);
    const [planX, planY, w, h, stepWidth, stepHeight] =
      module.HEAP32.subarray(planBlock >> 2, (planBlock >> 2) + 6);
    const x = planX + margin;
    const y = planY + margin;
    context.fillStyle = '#666';
    context.fillRect(x - edge, y - edge, w + 2 * edge, h + 2 * edge);
    context.fillStyle = '#000';
    context.fillRect(x, y, w, h);
    page.placement = { x, y, w, h };
    if (stepWidth > 0) {
      // Hard pixel edges up to the largest whole multiple, then one smooth step.
      if (step.width !== stepWidth || step.height !== stepHeight) {
        step.width = stepWidth;
        step.height = stepHeight;
      }
      stepContext.imageSmoothingEnabled = false;
      stepContext.drawImage(picture, 0, 0, stepWidth, stepHeight);
      context.imageSmoothingEnabled = true;
      context.imageSmoothingQuality = 'low';
      context.drawImage(step, x, y, w, h);
    } else {
      context.imageSmoothingEnabled = false;
      context.drawImage(picture, x, y, w, h);
    }
  }

  function paint() {
    if (!module._viewer_picture_changed()) return;
    const rgba = module._viewer_picture();
    pictureData.data.set(module.HEAPU8.subarray(rgba, rgba + SCREEN_WIDTH * SCREEN_HEIGHT * 4));
    pictureContext.putImageData(pictureData, 0, 0);
    present();
    if (page.firstFrameAt === null && page.frames > 0) page.firstFrameAt = performance.now();
  }

  function setKeysEnabled(enabled) {
    for (const button of touchButtons) button.disabled = !enabled;
  }

  function ended(code) {
    timer = null;
    page.exitCode = code;
    setKeysEnabled(false);
    if (page.replayPasses > 0 && module._viewer_pass_number() >= page.replayPasses) {
      say(`replayed the shared session: ${page.replayPasses} passes, its last frame on the ` +
        'screen (run again replays it again)');
      return;
    }
    say(`ended (exit code ${code})`);
  }

  // The session as the window's --record writes it, with the command that replays it.
  function sessionText() {
    if (!module) return '';
    const passes = module._viewer_pass_number();
    const full = module._viewer_session_full() ? ' (too long: only its start was kept)' : '';
    return `# a session of ${passes} passes${full}: viewer --headless --keys-file ` +
      `viewer-session.keys --passes ${passes} --gif viewer-session.gif shows it again\n` +
      module.UTF8ToString(module._viewer_session());
  }

  function downloadSession() {
    const link = document.createElement('a');
    link.download = 'viewer-session.keys';
    link.href = URL.createObjectURL(new Blob([sessionText()], { type: 'text/plain' }));
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    notify('saved viewer-session.keys');
  }

  // An address that replays the session to the pass shown now, in any browser.
  function shareSession() {
    if (!module) return;
    const script = module.UTF8ToString(module._viewer_session()).trim().replace(/\n/g, ' ');
    const hash = new URLSearchParams({ keys: script, passes: String(module._viewer_pass_number()) });
    const share = document.getElementById('share-link');
    share.href = `${location.href.split('#')[0]}#${hash}`;
    share.hidden = false;
    share.textContent = 'the link to this session';
    navigator.clipboard?.writeText(share.href).then(() => notify('link copied'), () => {});
  }

  function loop() {
    timer = null;
    const sliceEnd = performance.now() + SLICE_MS;
    try {
      for (;;) {
        const started = performance.now();
        const result = module._viewer_pass();
        page.passTimeMs += performance.now() - started;
        page.passes += 1;
        if (result === STEP.ENDED) {
          paint();
          ended(module._viewer_exit_code());
          return;
        }
        if (result === STEP.DRAWN) {
          page.frames += 1;
          const wait = module._viewer_wait_ms();
          if (wait > 0) {
            paint();
            timer = setTimeout(loop, wait);
            return;
          }
        }
        if (performance.now() >= sliceEnd) {
          paint();
          timer = setTimeout(loop, 0);
          return;
        }
      }
    } catch (error) {
      // The runtime's error exit ends the instance as exit() does; its message is on the console.
      if (error && error.name === 'ExitStatus') {
        paint();
        ended(error.status);
        return;
      }
      say(`failed: ${error}`);
      throw error;
    }
  }

  // The model's text into a fresh instance, read and fitted there; null when it was taken,
  // else the one line saying what is wrong.
  function loadModel(instance, model) {
    const text = instance._malloc(model.bytes.length + 1);
    if (!text) return `${model.name}: too large for the page's memory`;
    instance.HEAPU8.set(model.bytes, text);
    const taken = instance.ccall('viewer_load_model', 'number', ['number', 'number', 'string'],
                                 [text, model.bytes.length, model.name]);
    instance._free(text);
    return taken ? null : instance.ccall('viewer_model_error', 'string', [], []);
  }

  function showModelName() {
    page.model = shownModel ? shownModel.name : null;
    modelText.textContent = shownModel ? `model: ${shownModel.name} (fitted)` : 'model: built-in';
    builtInButton.hidden = shownModel === null;
  }

  // A run of `model` (null: the built-in one) in a fresh instance. A model that cannot be
  // read is answered on the page, and the run under way goes on.
  async function start(model = shownModel) {
    const mine = ++generation;
    const slow = setTimeout(() => {
      if (mine === generation && module === null && page.loadFailure === null) {
        say(`still loading viewer.wasm after 10 s: on a slow connection wait, otherwise ${SERVE}`);
      }
    }, 10000);
    let instance;
    try {
      if (fromDisk) {
        throw new Error('opened from disk, where the browser does not load viewer.wasm');
      }
      if (typeof createViewer !== 'function') throw new Error('viewer.js did not load');
      const binary = await wasmBinary;
      instance = await createViewer({
        wasmBinary: binary,
        print: (line) => { consoleText.textContent += `${line}\n`; },
        printErr: (line) => { consoleText.textContent += `${line}\n`; },
      });
    } catch (error) {
      clearTimeout(slow);
      if (mine !== generation) return;
      page.loadFailure = error.message ?? String(error);
      say(`failed: ${page.loadFailure}; ${SERVE}`, true);
      return;
    }
    clearTimeout(slow);
    if (mine !== generation) return;  // run again was pressed meanwhile
    if (model) {
      const refusal = loadModel(instance, model);
      if (refusal !== null) {
        page.modelRefusals += 1;
        modelText.textContent = `could not open ${refusal}; still showing ` +
          (shownModel ? shownModel.name : 'the built-in model');
        return;
      }
    }
    if (timer !== null) clearTimeout(timer);
    timer = null;
    consoleText.textContent = '';
    Object.assign(page, { frames: 0, keys: [], keysTaken: 0, exitCode: null, passTimeMs: 0,
      passes: 0 });
    module = instance;
    shownModel = model;
    showModelName();
    planBlock = module._malloc(6 * 4);
    page.runs += 1;
    const shared = sharedSession();
    let replaying = shared !== null && !shared.problem;
    if (shared?.problem) settingText.textContent = shared.problem;
    if (!module.ccall('viewer_start', 'number', ['number', 'string', 'number'],
                      [fps, replaying ? shared.keys : '', replaying ? shared.passes : 0])) {
      settingText.textContent = `the link's keys are not a key script ` +
        `(${module.UTF8ToString(module._viewer_start_error())}); the session is not replayed`;
      replaying = false;
      module.ccall('viewer_start', 'number', ['number', 'string', 'number'], [fps, '', 0]);
    }
    page.replayPasses = replaying ? shared.passes : 0;
    setKeysEnabled(true);
    say(replaying ? `replaying a shared session of ${shared.passes} passes; ${rate(fps)}` : rate(fps));
    loop();
  }

  async function openModel(file) {
    if (!file) return;
    if (file.size > MAX_MODEL_BYTES) {
      page.modelRefusals += 1;
      modelText.textContent = `could not open ${file.name}: larger than 16 MiB; still showing ` +
        (shownModel ? shownModel.name : 'the built-in model');
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    await start({ name: file.name, bytes });
    screen.focus();
  }

  function modifiers(event) {
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
      (event.altKey || event.getModifierState('AltGraph') ? 4 : 0) |
      (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
  }

  // A key for the program: into the PC's buffer, read from the next pass on.
  function keyDown(code, mods, repeat) {
    if (!module || page.exitCode !== null) return KEY.NONE;
    const action = module.ccall('viewer_key_down', 'number', ['string', 'number', 'number'],
                                [code, mods, repeat ? 1 : 0]);
    if (action === KEY.KEY || action === KEY.BREAK) {
      if (page.keys.length === KEYS_KEPT) page.keys.shift();
      page.keys.push({ pass: module._viewer_pass_number() + 1, code, action });
      page.keysTaken += 1;
    }
    return action;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch((error) => console.warn(`full screen: ${error.message}`));
    }
    screen.focus();
  }

  // The frame as it is, 320 x 200, numbered within the visit.
  function screenshot() {
    page.screenshots += 1;
    const name = `viewer-${String(page.screenshots).padStart(4, '0')}.png`;
    picture.toBlob((blob) => {
      const link = document.createElement('a');
      link.download = name;
      link.href = URL.createObjectURL(blob);
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
    notify(`saved ${name}`);
  }

  screen.addEventListener('keydown', (event) => {
    const action = keyDown(event.code, modifiers(event), event.repeat);
    if (action === KEY.NONE) return;
    event.preventDefault();  // the program's key, not the browser's
    if (action === KEY.WAITS_FOR_SCRIPT) notify('a shared session plays: your keys wait for its end');
    if (action === KEY.FULLSCREEN) toggleFullscreen();
    if (action === KEY.SCREENSHOT) screenshot();
  });
  for (const button of touchButtons) {
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();  // keeps the focus on the picture
      keyDown(button.dataset.code, 0, false);
      screen.focus();
    });
    button.addEventListener('click', (event) => {
      // A click from the keyboard (Enter on the focused button) comes without a pointer.
      if (event.detail === 0) keyDown(button.dataset.code, 0, false);
    });
  }
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  document.getElementById('screenshot').addEventListener('click', () => { screenshot(); screen.focus(); });
  document.getElementById('again').addEventListener('click', () => { start(); screen.focus(); });
  document.getElementById('open-model').addEventListener('click', () => modelFile.click());
  modelFile.addEventListener('change', () => {
    const file = modelFile.files[0];
    modelFile.value = '';  // the same file chosen again is a change too
    openModel(file);
  });
  builtInButton.addEventListener('click', () => { start(null); screen.focus(); });
  // A file dropped anywhere on the page opens it; other drops are the browser's.
  stage.addEventListener('dragover', (event) => {
    if (!event.dataTransfer?.types.includes('Files')) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    stage.classList.add('dropping');
  });
  stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  stage.addEventListener('drop', (event) => {
    stage.classList.remove('dropping');
    const file = event.dataTransfer?.files[0];
    if (!file) return;
    event.preventDefault();
    openModel(file);
  });
  document.getElementById('download-session').addEventListener('click', downloadSession);
  document.getElementById('share-session').addEventListener('click', shareSession);
  // A link followed on the page itself (a new hash) replays that session.
  window.addEventListener('hashchange', () => start());
  new ResizeObserver(present).observe(screen);
  screen.focus();
  start();
})();
