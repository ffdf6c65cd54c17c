// browser.js FOLDER REFERENCE_DEMO [--page PATH] [--first-frame-only | --measure N]
// - the demo's page (PATH in FOLDER, demo.html by default) in headless
// Chromium (Debian's, driven by puppeteer-core), FOLDER served from
// 127.0.0.1 on a free port by a server of this script's own. One browser
// for every check:
//   every file the page asks for is in FOLDER;
//   the log line arrives in the console, as the reference demo writes it,
//   and the window's title (Lib.create's default, "NME") is the page's;
//   the canvas shows the reference demo's first frame, pixel for pixel;
//   two idle seconds present nothing and wake nothing;
//   a mouse drag of the filled H leaves the pixels the same scripted drag
//   leaves offscreen, also one that leaves the canvas and is released outside,
//   and puts only the changed rectangles on the canvas;
//   the bad-font page (tests/demo_bad_font.html in FOLDER) shows its
//   `Error : ` line, on the page and in the console;
//   and the checks of page_checks.js: pixel ratios, the fitted page, its
//   messages, its accessibility tree, pointers as browsers send them.
// With --first-frame-only the checks stop after the first frame (for a
// folder that holds only the page, as the web package does).
// The reference demo is the Linux build's where there is one, otherwise the
// page's own program under node, demo-node.js (offscreen.js holds that
// against Linux's).
// With --measure N: the median time from navigation to the first frame put
// on the canvas, over N loads, with where the time went (the script and
// the wasm fetched, the wasm compiled and instantiated, the program
// started, its window opened, its log line written, the first frame
// rendered, the first frame), and nothing else; with --peer PAGE,... (in
// FOLDER, see peer_page.js) the same for those pages, their loads
// interleaved with the demo's.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const {scratchFolder, pictureDifference, runOffscreen, drags} = require('./support');
const {pageChecks} = require('./page_checks');

const [folderArgument, referenceArgument, ...options] = process.argv.slice(2);
let pagePath = 'demo.html', firstFrameOnly = false, measureLoads = 0, peerPath = null;
for (let i = 0; i < options.length; ++i) {
  if (options[i] === '--page') pagePath = options[++i];
  else if (options[i] === '--peer') peerPath = options[++i];
  else if (options[i] === '--first-frame-only') firstFrameOnly = true;
  else if (options[i] === '--measure') measureLoads = Number(options[++i]);
  else {
    console.error(`browser.js: unknown option ${options[i]}`);
    process.exit(2);
  }
}
const folder = path.resolve(folderArgument);
const pageFolder = pagePath.endsWith('/') ? pagePath : path.dirname(pagePath);
const referenceDemo = fs.existsSync(referenceArgument) ? referenceArgument : path.join(folder, pageFolder, 'demo-node.js');

let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  console.error('puppeteer-core is not installed: run `npm ci` in the source folder (tools/deps.sh test does)');
  process.exit(1);
}

const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};

// Serves the folder's files, nothing above it, and a folder's index.html
// for the folder; the paths asked for that it has no file for go into
// `missing`, and are shown as they come. `overrides` maps a file's name to
// what to do instead: {status} answers with that status, {bytes} sends
// those, {delayMs} holds the answer back that long, {chunkDelayMs} sends a
// tenth of the file at a time, that long apart.
function serve(root, missing, overrides) {
  const server = http.createServer((request, response) => {
    let file = path.join(root, path.normalize(decodeURIComponent(request.url.split('?')[0])));
    if (request.url.split('?')[0].endsWith('/')) file = path.join(file, 'index.html');
    const override = overrides[path.basename(file)] || {};
    const answer = () => {
      if (override.status) return response.writeHead(override.status).end();
      if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        missing.push(request.url);
        console.error(`not in the folder served: ${request.url}`);
        return response.writeHead(404).end();
      }
      const bytes = override.bytes || fs.readFileSync(file);
      response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                               'Content-Length': bytes.length});
      if (!override.chunkDelayMs) return response.end(bytes);
      // A slow link: a tenth of the file at a time.
      const step = Math.ceil(bytes.length / 10);
      const send = (at) => {
        if (at >= bytes.length) return response.end();
        response.write(bytes.subarray(at, at + step));
        setTimeout(() => send(at + step), override.chunkDelayMs);
      };
      send(0);
    };
    if (override.delayMs) setTimeout(answer, override.delayMs);
    else answer();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const web = (page) => page.evaluate(() => {
  const w = Module.nmeWeb || {};
  return {presents: w.presents || 0, wholePresents: w.wholePresents || 0, wakeups: w.wakeups || 0,
          firstPresentAt: w.firstPresentAt};
});

// Until the page has put no frame on the canvas for a while.
async function settle(page) {
  let last = await web(page);
  for (;;) {
    await sleep(250);
    const now = await web(page);
    if (now.presents === last.presents && now.presents > 0) return;
    last = now;
  }
}

async function canvasPicture(page) {
  const {width, height, base64} = await page.evaluate(() => {
    const canvas = document.getElementById('nme-canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return {width: canvas.width, height: canvas.height, base64: btoa(text)};
  });
  return {width, height, rgba: Buffer.from(base64, 'base64')};
}

const desktop = {width: 1400, height: 1000};

// A page that logs into `lines` and has shown its first frame.
async function openDemo(browser, url, lines, viewport = desktop) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('console', (message) => lines.push(message.text()));
  page.on('pageerror', (error) => lines.push('page error: ' + error.message));
  await page.goto(url);
  try {
    await page.waitForFunction(() => window.Module && Module.nmeWeb && Module.nmeWeb.presents > 0, {timeout: 20000});
  } catch (error) {
    throw new Error(`${url} put no frame on the canvas (${error.message}); the console: ${JSON.stringify(lines)}`);
  }
  return page;
}

// The pointer along a scripted drag, in stage pixels from the canvas's corner.
async function dragByMouse(page, script) {
  const [left, top] = await page.$eval('#nme-canvas', (c) => [c.getBoundingClientRect().left, c.getBoundingClientRect().top]);
  for (const line of script) {
    const [verb, x, y] = line.split(' ');
    await page.mouse.move(left + Number(x), top + Number(y), {steps: verb === 'move' ? 6 : 1});
    if (verb === 'down') await page.mouse.down();
    if (verb === 'up') await page.mouse.up();
  }
}

// After the first frame: the idle page, the drags by mouse, the bad-font page.
async function laterChecks(browser, page, first, {pageUrl, base, dir, check}) {
  const before = await web(page);
  await sleep(2000);
  const after = await web(page);
  check(after.presents === before.presents && after.wakeups === before.wakeups,
        `two idle seconds: ${after.presents - before.presents} presents, ${after.wakeups - before.wakeups} wakeups`);

  for (const [name, script] of Object.entries(drags)) {
    if (name !== 'inside') {
      await page.close();
      page = await openDemo(browser, pageUrl, []);
      await settle(page);
    }
    const beforeDrag = await web(page);
    await dragByMouse(page, script);
    await settle(page);
    const afterDrag = await web(page);
    check(afterDrag.presents > beforeDrag.presents && afterDrag.wholePresents === beforeDrag.wholePresents,
          `the drag ${name} put only changed rectangles on the canvas: ${afterDrag.presents - beforeDrag.presents} ` +
          `presents, ${afterDrag.wholePresents - beforeDrag.wholePresents} of the whole frame`);
    const dragged = await canvasPicture(page);
    const expected = runOffscreen(referenceDemo, dir, 'drag-' + name, script).picture;
    const difference = pictureDifference(dragged, expected);
    check(!difference && pictureDifference(dragged, first.picture),
          `the drag ${name} (${script.join(', ')}) as offscreen${difference ? ': ' + difference : ''}`);
  }
  await page.close();

  const badLines = [];
  page = await browser.newPage();
  page.on('console', (message) => badLines.push(message.text()));
  await page.goto(base + '/tests/demo_bad_font.html');
  await page.waitForFunction(() => document.getElementById('nme-error').textContent !== '', {timeout: 20000});
  const shownError = (await page.$eval('#nme-error', (e) => e.textContent)).trim();
  check(shownError.startsWith('Error : ') && badLines.includes(shownError),
        `the bad font's error on the page and in the console: ${JSON.stringify(shownError)}`);
}

// One load's timeline in ms from navigation: [first frame, script fetched,
// wasm fetched, wasm ready, main started, window opened, log line (the
// scene built), first frame rendered, first contentful paint].
async function loadTimes(browser, url) {
  const page = await openDemo(browser, url, []);
  const times = await page.evaluate(() => {
    const end = (suffix) => {
      const entry = performance.getEntriesByType('resource').find((e) => e.name.endsWith(suffix));
      return entry ? entry.responseEnd : NaN;
    };
    const mark = (name) => (performance.getEntriesByName(name)[0] || {startTime: NaN}).startTime;
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return [Module.nmeWeb.firstPresentAt, end('.js'), end('.wasm'), mark('nme-wasm-ready'), mark('nme-main'),
            mark('nme-window-open'), mark('nme-first-line'), mark('nme-first-put'), paint ? paint.startTime : NaN];
  });
  await page.close();
  return times;
}

async function measure(browser, pageUrl, peers, loads) {
  const median = (values) => {
    const sorted = values.filter((v) => typeof v === 'number' && !Number.isNaN(v)).sort((a, b) => a - b);
    return sorted.length ? sorted[sorted.length >> 1] : NaN;
  };
  const pages = [['demo', pageUrl]].concat(peers);
  const runs = pages.map(() => []);
  for (let i = 0; i < loads; ++i)
    for (let k = 0; k < pages.length; ++k) runs[k].push(await loadTimes(browser, pages[k][1]));
  const names = ['first frame', 'script fetched', 'wasm fetched', 'wasm ready', 'main', 'window open', 'log line',
                 'rendered', 'first contentful paint'];
  const firstFrames = runs.map((times) => median(times.map((t) => t[0])));
  pages.forEach(([name], k) => {
    const parts = names.map((label, j) => [label, median(runs[k].map((t) => t[j]))])
                       .filter(([, value]) => !Number.isNaN(value)).map(([label, value]) => `${label} ${value.toFixed(1)}`);
    const ratio = k ? `; the demo's first frame is ${(firstFrames[0] / firstFrames[k]).toFixed(2)}x this` : '';
    console.log(`${name}, median of ${loads} loads, ms from navigation: ${parts.join(', ')}` +
                ` (first frames: ${runs[k].map((t) => t[0].toFixed(0)).join(', ')})${ratio}`);
  });
}

async function main() {
  const dir = scratchFolder();
  const missing = [];
  const overrides = {};
  const server = await serve(folder, missing, overrides);
  const base = `http://127.0.0.1:${server.address().port}`;
  const pageUrl = `${base}/${pagePath.split('/').map(encodeURIComponent).join('/')}`;
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', `--user-data-dir=${path.join(dir, 'profile')}`],
    env: Object.assign({}, process.env, {XDG_CACHE_HOME: path.join(dir, 'cache'), XDG_CONFIG_HOME: path.join(dir, 'config')}),
  });
  let failures = 0;
  const check = (ok, what) => {
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
    if (!ok) ++failures;
  };
  try {
    if (measureLoads) {
      const peers = peerPath ? peerPath.split(',').map((name) => [name, `${base}/${name}`]) : [];
      await measure(browser, pageUrl, peers, measureLoads);
      return 0;
    }
    const first = runOffscreen(referenceDemo, dir, 'first-frame', null);
    const logLine = first.stdout.trim();

    const lines = [];
    const page = await openDemo(browser, pageUrl, lines);
    await settle(page);
    check(missing.length === 0, `every file the page asked for is in ${folder}${missing.length ? ': not ' + missing : ''}`);
    check(lines.includes(logLine), `the log line in the console: ${JSON.stringify(logLine)} (got ${JSON.stringify(lines)})`);
    const title = await page.title();
    check(title === 'NME', `the window's title as the page's: ${JSON.stringify(title)}`);
    const shown = await canvasPicture(page);
    const firstDifference = pictureDifference(shown, first.picture);
    check(!firstDifference, `the first frame as ${referenceDemo} renders it${firstDifference ? ': ' + firstDifference : ''}`);

    if (!firstFrameOnly) {
      await laterChecks(browser, page, first, {pageUrl, base, dir, check});
      await pageChecks({browser, pageUrl, dir, check, overrides, folder, pageFolder, referenceDemo, openDemo, settle,
                        canvasPicture});
    }
  } finally {
    await browser.close();
    server.close();
  }
  return failures ? 1 : 0;
}

main().then((status) => process.exit(status), (error) => {
  console.error(error);
  process.exit(1);
});
