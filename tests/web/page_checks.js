// page_checks.js - the page as people meet it, for browser.js: sharp at
// pixel ratios 2 and 3 and after a resize, fitted on a phone and a laptop
// screen, its messages while loading and on every failure, its
// accessibility tree, and pointer input as browsers send it (chorded
// buttons, lost captures and cancels, a second finger, a flood of moves)
// and the pointer's shape,
// each drag compared with the offscreen replay of the same path in stage
// units at the same pixel ratio.
'use strict';
const path = require('path');
const {pictureDifference, runOffscreen} = require('./support');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const stageWidth = 1024, stageHeight = 768;
const press = [215, 260];  // on the filled H, in stage units

// The canvas's box in CSS pixels and the page's pixel ratio.
const layout = (page) => page.evaluate(() => {
  const box = document.getElementById('nme-canvas').getBoundingClientRect();
  const root = document.documentElement;
  return {left: box.left, top: box.top, width: box.width, height: box.height, right: box.right, bottom: box.bottom,
          innerWidth: window.innerWidth, innerHeight: window.innerHeight, scrollWidth: root.scrollWidth,
          scrollHeight: root.scrollHeight, ratio: Module.nmeWeb.ratio, ratioChanges: Module.nmeWeb.ratioChanges};
});

// Client coordinates of a stage point.
const client = (box, [x, y]) => [box.left + x * box.width / stageWidth, box.top + y * box.height / stageHeight];

// Records the client positions of the primary pointer's events, so a test
// can say which stage positions the page delivered.
const recordPointer = (page) => page.evaluate(() => {
  window.seenPointer = [];
  const canvas = document.getElementById('nme-canvas');
  for (const type of ['pointerdown', 'pointermove', 'pointerup'])
    canvas.addEventListener(type, (e) => {
      if (e.isPrimary) window.seenPointer.push([e.clientX, e.clientY, e.pointerId]);
    });
});

// The stage units the page hands the program for a client position: frame
// pixels (floored) over the ratio, as the window module and the platform
// compute them.
function stageAt(box, ratio, [cx, cy]) {
  const fx = Math.floor((cx - box.left) * stageWidth / box.width * ratio);
  const fy = Math.floor((cy - box.top) * stageHeight / box.height * ratio);
  return [fx / ratio, fy / ratio];
}

// The script of a drag pressed at `from` and released at `to` (stage units).
const dragScript = (from, to) => [`down ${from[0]} ${from[1]}`, `move ${to[0]} ${to[1]}`, `up ${to[0]} ${to[1]}`];

async function pageChecks(ctx) {
  const {browser, pageUrl, dir, check, overrides, openDemo, settle, canvasPicture, referenceDemo} = ctx;
  const matches = async (page, name, script, ratio) => {
    await settle(page);
    const shown = await canvasPicture(page);
    const expected = runOffscreen(referenceDemo, dir, name, script, ratio).picture;
    return pictureDifference(shown, expected);
  };

  // Device pixels: at ratio 2 the canvas holds 2048 x 1536, the offscreen frame at 2.
  {
    const page = await openDemo(browser, pageUrl, [], {width: 1400, height: 1000, deviceScaleFactor: 2});
    const difference = await matches(page, 'ratio-2', null, 2);
    const box = await layout(page);
    const size = await page.$eval('#nme-canvas', (c) => [c.width, c.height]);
    check(size[0] === 2048 && size[1] === 1536 && box.width === stageWidth && !difference,
          `at deviceScaleFactor 2 the canvas holds ${size.join(' x ')} pixels in ${box.width} CSS pixels, ` +
          `as offscreen at NME_PIXEL_RATIO=2${difference ? ': ' + difference : ''}`);
    // A smaller window: fitted again, rendered again at the new ratio.
    await page.setViewport({width: 700, height: 900, deviceScaleFactor: 2});
    await page.waitForFunction((n) => Module.nmeWeb.ratioChanges > n, {timeout: 5000}, box.ratioChanges);
    const after = await layout(page);
    const again = await matches(page, 'ratio-resized', null, after.ratio);
    const resized = await page.$eval('#nme-canvas', (c) => [c.width, c.height]);
    check(after.ratio < 2 && after.right <= after.innerWidth && resized[0] === Math.round(stageWidth * after.ratio) &&
          !again,
          `after a resize to 700 x 900 the ratio is ${after.ratio} and the canvas ${resized.join(' x ')}, ` +
          `as offscreen at that ratio${again ? ': ' + again : ''}`);
    await page.close();
  }

  // Fitted: a laptop screen shows all of the stage, centred, without scrolling.
  {
    const page = await openDemo(browser, pageUrl, [], {width: 1280, height: 720});
    const box = await layout(page);
    const centred = Math.abs(box.left - (box.innerWidth - box.right)) <= 1;
    check(box.top >= 0 && box.bottom <= box.innerHeight && box.scrollHeight <= box.innerHeight && centred &&
          Math.abs(box.width / box.height - stageWidth / stageHeight) < 0.01,
          `on a 1280 x 720 screen the canvas is ${box.width.toFixed(1)} x ${box.height.toFixed(1)} at ` +
          `(${box.left.toFixed(1)}, ${box.top.toFixed(1)}), centred and within the window`);
    await page.close();
  }

  // A phone at ratio 3 with touch: the whole stage visible, no sideways
  // scroll, and a touch drag of the filled H as the same path offscreen.
  {
    const phone = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
    const page = await openDemo(browser, pageUrl, [], phone);
    await settle(page);
    const box = await layout(page);
    check(box.scrollWidth <= box.innerWidth && box.left >= 0 && box.right <= box.innerWidth && box.top >= 0 &&
          box.bottom <= box.innerHeight,
          `on a 390 x 844 phone the whole canvas shows (${box.width.toFixed(1)} x ${box.height.toFixed(1)} ` +
          `at ratio ${box.ratio}) and the page does not scroll sideways (${box.scrollWidth})`);
    await recordPointer(page);
    const [sx, sy] = client(box, press);
    await page.touchscreen.touchStart(sx, sy);
    for (let i = 1; i <= 6; ++i) await page.touchscreen.touchMove(sx + 20 * i, sy + 30 * i);
    await page.touchscreen.touchEnd();
    const seen = await page.evaluate(() => window.seenPointer);
    const from = stageAt(box, box.ratio, seen[0]), to = stageAt(box, box.ratio, seen[seen.length - 1]);
    const difference = await matches(page, 'touch', dragScript(from, to), box.ratio);
    check(seen.length > 2 && to[0] > from[0] + 100 && !difference,
          `a touch drag on the phone from (${from}) to (${to}) as offscreen${difference ? ': ' + difference : ''}`);
    await page.close();
  }

  await messageChecks(ctx);
  await accessibilityChecks(ctx);
  await pointerChecks(ctx, matches);
  for (const name in overrides) delete overrides[name];
}

// Loading and failure, each said over the canvas.
async function messageChecks({browser, pageUrl, check, overrides, folder, pageFolder}) {
  const shownText = (page, selector) => page.$eval(selector, (e) => {
    const box = e.getBoundingClientRect(), canvas = document.getElementById('nme-canvas').getBoundingClientRect();
    const over = box.width > 0 && box.top >= canvas.top && box.bottom <= canvas.bottom && box.bottom <= innerHeight;
    return over ? e.textContent : '(not shown over the canvas)';
  });
  const failure = async (what, url, expected, before) => {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 720});
    if (before) await before(page);
    await page.goto(url);
    let text = '';
    try {
      await page.waitForFunction(() => document.getElementById('nme-error').textContent !== '', {timeout: 10000});
      text = await shownText(page, '#nme-error');
    } catch (error) {
      text = '(no message)';
    }
    check(expected.every((part) => text.includes(part)), `${what}: ${JSON.stringify(text)}`);
    await page.close();
  };

  overrides['demo.wasm'] = {delayMs: 2500};
  {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 720});
    await page.goto(pageUrl);
    await sleep(1200);
    const loading = await shownText(page, '#nme-status');
    await page.waitForFunction(() => window.Module && Module.nmeWeb && Module.nmeWeb.presents > 0, {timeout: 20000});
    const after = await page.$eval('#nme-status', (e) => e.textContent);
    check(loading.startsWith('Loading') && after === '',
          `with the wasm held back the status line says ${JSON.stringify(loading)}, and nothing once drawn`);
    await page.close();
  }
  overrides['demo.wasm'] = {chunkDelayMs: 250};
  {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 720});
    await page.goto(pageUrl);
    const seen = new Set();
    for (let i = 0; i < 30 && seen.size < 3; ++i) {
      seen.add(await shownText(page, '#nme-status'));
      await sleep(100);
    }
    const progress = [...seen].filter((text) => /^Loading demo\.wasm: \d+% of \d+ KB/.test(text));
    check(progress.length >= 2, `on a slow link the status line counts the wasm in: ${JSON.stringify([...seen])}`);
    await page.close();
  }
  overrides['demo.wasm'] = {status: 404};
  await failure('the wasm missing', pageUrl, ['demo.wasm', '404']);
  overrides['demo.wasm'] = {bytes: Buffer.from('\0asm this is no module')};
  await failure('a corrupt wasm', pageUrl, ['demo.wasm', 'damaged']);
  delete overrides['demo.wasm'];
  await failure('opened from disk', 'file://' + path.join(folder, pageFolder, 'demo.html'),
                ['served', 'python3 -m http.server']);
  await failure('without WebAssembly', pageUrl, ['WebAssembly', 'SIMD'],
                (page) => page.evaluateOnNewDocument(() => { delete window.WebAssembly; }));
}

// What assistive technology finds: the canvas as an image named with its
// text, a heading, the instruction, and a line for browsers without scripts.
async function accessibilityChecks({browser, pageUrl, check, openDemo}) {
  const page = await openDemo(browser, pageUrl, []);
  const tree = await page.accessibility.snapshot({interestingOnly: false});
  const nodes = [];
  const walk = (node) => {
    nodes.push(node);
    for (const child of node.children || []) walk(child);
  };
  walk(tree);
  const image = nodes.find((n) => n.role === 'image' || n.role === 'img');
  const heading = nodes.find((n) => n.role === 'heading');
  const instruction = nodes.find((n) => n.role === 'StaticText' && /^Drag /.test(n.name || ''));
  const imageName = image ? image.name : '';
  check(imageName.split('Hello world!').length === 3 && /filled/.test(imageName) && /outlined/.test(imageName) &&
        instruction && image.description === instruction.name,
        `the canvas is an image named ${JSON.stringify(imageName)}, described ${JSON.stringify(image && image.description)}`);
  check(heading && instruction, `a heading ${JSON.stringify(heading && heading.name)} and the instruction ` +
                                `${JSON.stringify(instruction && instruction.name)}`);
  const noscript = await page.$eval('noscript', (n) => n.textContent);
  check(/JavaScript/.test(noscript), `a <noscript> line: ${JSON.stringify(noscript.trim())}`);
  await page.close();
}

// Pointers as browsers send them, on the desktop page (ratio 1: stage units
// are CSS pixels from the canvas's corner).
async function pointerChecks({browser, pageUrl, check, openDemo}, matches) {
  const open = async (viewport) => {
    const page = await openDemo(browser, pageUrl, [], viewport);
    await settle(page);
    const box = await layout(page);
    return {page, box, at: (p) => client(box, p)};
  };
  const settle = async (page) => {
    let last = -1;
    for (;;) {
      const now = await page.evaluate(() => Module.nmeWeb.presents);
      if (now === last) return;
      last = now;
      await sleep(250);
    }
  };
  const end = [515, 420];
  const mid = [400, 380];
  const cases = [
    ['the left released while the right is held', async ({page, at}) => {
      await page.mouse.move(...at(press));
      await page.mouse.down({button: 'left'});
      await page.mouse.move(...at(mid), {steps: 3});
      await page.mouse.down({button: 'right'});
      await page.mouse.move(...at(end), {steps: 3});
      await page.mouse.up({button: 'left'});
      await page.mouse.move(...at([700, 600]), {steps: 3});
      await page.mouse.up({button: 'right'});
    }, dragScript(press, end)],
    ['the left pressed while the right is held', async ({page, at}) => {
      await page.mouse.move(...at(press));
      await page.mouse.down({button: 'right'});
      await page.mouse.down({button: 'left'});
      await page.mouse.move(...at(end), {steps: 3});
      await page.mouse.up({button: 'left'});
      await page.mouse.move(...at([700, 600]), {steps: 3});
      await page.mouse.up({button: 'right'});
    }, dragScript(press, end)],
    ['a lost capture', async ({page, at}) => {
      await page.mouse.move(...at(press));
      await page.mouse.down();
      await page.mouse.move(...at(end), {steps: 3});
      await page.evaluate(() => {
        const canvas = document.getElementById('nme-canvas');
        for (let id = 0; id < 4; ++id) if (canvas.hasPointerCapture(id)) canvas.releasePointerCapture(id);
      });
      await page.mouse.move(...at([700, 600]), {steps: 3});
      await page.mouse.up();
    }, dragScript(press, end)],
    ['a cancel at 0, 0', async ({page, at}) => {
      await page.mouse.move(...at(press));
      await page.mouse.down();
      await page.mouse.move(...at(end), {steps: 3});
      await page.evaluate(() => {
        const canvas = document.getElementById('nme-canvas');
        canvas.dispatchEvent(new PointerEvent('pointercancel', {pointerId: 1, isPrimary: true, pointerType: 'mouse',
                                                               clientX: 0, clientY: 0, bubbles: true}));
      });
      await page.mouse.move(...at([700, 600]), {steps: 3});
      await page.mouse.up();
    }, dragScript(press, end)],
    ['a second finger', async ({page, at}) => {
      const session = await page.target().createCDPSession();
      const touch = (type, points) => session.send('Input.dispatchTouchEvent', {
        type, touchPoints: points.map(([x, y], id) => ({x, y, id}))});
      const second = [480, 270];  // on the "l"s
      await touch('touchStart', [at(press)]);
      await touch('touchStart', [at(press), at(second)]);
      for (let i = 1; i <= 4; ++i)
        await touch('touchMove', [at([press[0] + 75 * i, press[1] + 40 * i]), at([second[0], second[1] + 60 * i])]);
      await touch('touchEnd', []);
    }, dragScript(press, [press[0] + 300, press[1] + 160]), {width: 1400, height: 1000, hasTouch: true}],
  ];
  for (const [what, perform, script, viewport] of cases) {
    const state = await open(viewport || {width: 1400, height: 1000});
    await perform(state);
    const difference = await matches(state.page, 'pointer-' + what.replace(/\W+/g, '-'), script, 1);
    check(!difference, `pointers: ${what} leaves what ${script.join(', ')} leaves offscreen` +
                       `${difference ? ': ' + difference : ''}`);
    await state.page.close();
  }

  // The pointer's shape: grab over the H, grabbing while it is dragged, the default off the glyphs.
  {
    const {page, at} = await open({width: 1400, height: 1000});
    const shapes = [];
    // The shape once the program has taken the pointer's last event (at most 3 s later).
    const shapeAfter = async (expected) => {
      try {
        await page.waitForFunction((shape) => (document.getElementById('nme-canvas').style.cursor || 'default') === shape,
                                   {timeout: 3000}, expected);
      } catch (error) {}
      shapes.push(await page.$eval('#nme-canvas', (c) => c.style.cursor || 'default'));
    };
    const expected = ['default', 'grab', 'grabbing', 'grabbing', 'grab', 'default'];
    await page.mouse.move(...at([100, 100]));
    await shapeAfter(expected[0]);
    await page.mouse.move(...at(press), {steps: 4});
    await shapeAfter(expected[1]);
    await page.mouse.down();
    await shapeAfter(expected[2]);
    await page.mouse.move(...at(end), {steps: 4});
    await shapeAfter(expected[3]);
    await page.mouse.up();
    await shapeAfter(expected[4]);
    await page.mouse.move(...at([900, 700]), {steps: 4});
    await shapeAfter(expected[5]);
    check(shapes.join() === expected.join(), `the pointer's shape along a drag: ${shapes.join(', ')}`);
    await page.close();
  }

  // A flood of moves costs a frame, not one per event.
  const {page, at} = await open({width: 1400, height: 1000});
  await page.mouse.move(...at(press));
  await page.mouse.down();
  const before = await page.evaluate(() => Module.nmeWeb.wakeups);
  const [ex, ey] = at(end);
  const started = Date.now();
  await page.evaluate((ex, ey) => {
    const canvas = document.getElementById('nme-canvas');
    for (let i = 0; i < 200000; ++i) {
      const t = (i + 1) / 200000;
      canvas.dispatchEvent(new PointerEvent('pointermove', {
        pointerId: 1, isPrimary: true, pointerType: 'mouse', buttons: 1, bubbles: true,
        clientX: ex + (1 - t) * 97, clientY: ey + (1 - t) * 55}));
    }
    canvas.dispatchEvent(new PointerEvent('pointerup', {pointerId: 1, isPrimary: true, pointerType: 'mouse', buttons: 0,
                                                        bubbles: true, clientX: ex, clientY: ey}));
  }, ex, ey);
  await page.mouse.up();  // where the pointer was pressed: the drag ended already
  await settle(page);
  const took = Date.now() - started;
  const wakeups = (await page.evaluate(() => Module.nmeWeb.wakeups)) - before;
  const difference = await matches(page, 'pointer-flood', dragScript(press, end), 1);
  check(!difference && wakeups < 100,
        `200,000 moves in one go: ${took} ms to the last frame, ${wakeups} wakeups, the frame as offscreen` +
        `${difference ? ': ' + difference : ''}`);
  await page.close();
}

module.exports = {pageChecks};
