// The page's half of the machine: it runs the program a pass at a time (viewer.wasm holds
// the program and the emulated PC), gives the browser its turn while a shown frame waits for
// its slot, puts the picture on the canvas, and brings the keys.
'use strict';

(() => {
  const SCREEN_WIDTH = 320;
  const SCREEN_HEIGHT = 200;
  const STEP = { ABANDONED: 0, DRAWN: 1, ENDED: 2 };
  const KEY = { NONE: 0, KEY: 1, BREAK: 2, FULLSCREEN: 3, SCREENSHOT: 4 };
  // Passes run back to back for at most this long before the browser gets its turn, when the
  // pacing does not give it one (unpaced, or a machine too slow for the rate).
  const SLICE_MS = 10;

  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const consoleText = document.getElementById('console');
  const statusText = document.getElementById('status');
  const modelText = document.getElementById('model');
  const builtInButton = document.getElementById('builtin-model');
  const modelFile = document.getElementById('model-file');
  // The largest OBJ file read, as the command line's limit.
  const MAX_MODEL_BYTES = 16 << 20;
  const context = screen.getContext('2d', { alpha: false });

  // ?fps=N as the window's --fps: 0 to 1000 frames a second, 0 for unpaced.
  function framesPerSecond() {
    const text = new URLSearchParams(location.search).get('fps');
    if (text === null) return 30;
    if (!/^[0-9]{1,4}$/.test(text) || Number(text) > 1000) {
      console.warn(`fps=${text}: expected a whole number from 0 to 1000; 30 is used`);
      return 30;
    }
    return Number(text);
  }
  const fps = framesPerSecond();

  // The frame as video memory shows it through the DAC, and the sharp filter's whole-multiple
  // enlargement of it.
  const picture = document.createElement('canvas');
  picture.width = SCREEN_WIDTH;
  picture.height = SCREEN_HEIGHT;
  const pictureContext = picture.getContext('2d', { alpha: false });
  const pictureData = pictureContext.createImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
  const step = document.createElement('canvas');
  const stepContext = step.getContext('2d', { alpha: false });

  const wasmBinary = fetch('viewer.wasm').then((response) => {
    if (!response.ok) throw new Error(`viewer.wasm: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  });

  // What a test (or a curious user) can read of the run under way.
  const page = {
    fps,
    runs: 0,
    frames: 0,            // frames shown in this run
    firstFrameAt: null,   // performance.now() when the first run's first frame was drawn
    keys: [],             // {pass, code}: the pass that reads a key first
    exitCode: null,
    passTimeMs: 0,        // time spent in passes in this run, and their number
    passes: 0,
    screenshots: 0,
    model: null,          // the name of the model of one's own shown, or null: the built-in one
    modelRefusals: 0,     // files refused, each answered on the page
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
  };
  window.viewerPage = page;

  let module = null;
  let timer = null;
  let planBlock = 0;
  let generation = 0;
  let shownModel = null;  // {name, bytes} of the model of one's own shown, or null

  function say(text) {
    statusText.textContent = text;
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
    module._viewer_plan(width, height, planBlock);
    const [x, y, w, h, stepWidth, stepHeight] = module.HEAP32.subarray(planBlock >> 2, (planBlock >> 2) + 6);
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

  function ended(code) {
    timer = null;
    page.exitCode = code;
    say(`ended (exit code ${code})`);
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
    const instance = await createViewer({
      wasmBinary: await wasmBinary,
      print: (line) => { consoleText.textContent += `${line}\n`; },
      printErr: (line) => { consoleText.textContent += `${line}\n`; },
    });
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
    Object.assign(page, { frames: 0, keys: [], exitCode: null, passTimeMs: 0, passes: 0 });
    module = instance;
    shownModel = model;
    showModelName();
    planBlock = module._malloc(6 * 4);
    page.runs += 1;
    module._viewer_start(fps);
    say(fps > 0 ? `running at ${fps} frames a second` : 'running unpaced');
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
      page.keys.push({ pass: module._viewer_pass_number() + 1, code, action });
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
  }

  screen.addEventListener('keydown', (event) => {
    const action = keyDown(event.code, modifiers(event), event.repeat);
    if (action === KEY.NONE) return;
    event.preventDefault();  // the program's key, not the browser's
    if (action === KEY.FULLSCREEN) toggleFullscreen();
    if (action === KEY.SCREENSHOT) screenshot();
  });
  for (const button of document.querySelectorAll('#touch button')) {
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
  new ResizeObserver(present).observe(screen);
  screen.focus();
  start();
})();
