// support.js - what the web tests share: decoding the demo's PNG snapshots,
// running a demo build offscreen, scratch folders.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

// A folder of this run's own, removed at exit.
function scratchFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvel-web-'));
  process.on('exit', () => fs.rmSync(dir, {recursive: true, force: true}));
  return dir;
}

// The pixels of an 8-bit RGB or RGBA PNG without interlacing (what the
// snapshot writer makes), as RGBA.
function decodePng(bytes) {
  let width = 0, height = 0, colourType = 0;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('unexpected PNG layout');
      colourType = body[9];
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const channels = {2: 3, 6: 4}[colourType];
  if (!channels) throw new Error('unexpected PNG colour type ' + colourType);
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      rows[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  if (channels === 4) return {width, height, rgba: rows};
  const rgba = Buffer.alloc(width * height * 4, 0xff);
  for (let i = 0; i < width * height; ++i) rows.copy(rgba, i * 4, i * 3, i * 3 + 3);
  return {width, height, rgba};
}

// Where two pictures differ, or null when they are the same pixel for pixel.
function pictureDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width} x ${a.height} against ${b.width} x ${b.height}`;
  let count = 0, first = -1;
  for (let i = 0; i < a.rgba.length; ++i) {
    if (a.rgba[i] !== b.rgba[i]) {
      if (first < 0) first = i;
      ++count;
    }
  }
  if (count === 0) return null;
  const pixel = first >> 2;
  return `${count} bytes differ, the first at pixel (${pixel % a.width}, ${Math.floor(pixel / a.width)})`;
}

// Runs a demo (a native program, or a .js under node) offscreen: with
// `script` (lines of NME_SCRIPT) it replays that, else it takes the first
// frame; `ratio` sets NME_PIXEL_RATIO. Returns its standard output and
// status, and the snapshot's pixels.
function runOffscreen(program, dir, name, script, ratio) {
  const picture = path.join(dir, name + '.png');
  const env = Object.assign({}, process.env, {NME_OFFSCREEN: '1'});
  if (ratio) env.NME_PIXEL_RATIO = String(ratio);
  if (script) {
    const scriptPath = path.join(dir, name + '.txt');
    fs.writeFileSync(scriptPath, script.concat(['snapshot ' + picture]).join('\n') + '\n');
    env.NME_SCRIPT = scriptPath;
  } else {
    env.NME_SNAPSHOT = picture;
  }
  const [command, args] = program.endsWith('.js') ? [process.execPath, [program]] : [program, []];
  const run = childProcess.spawnSync(command, args, {env, encoding: 'utf8'});
  if (run.status !== 0) throw new Error(`${program} (${name}) exited with ${run.status}: ${run.stdout}${run.stderr}`);
  return {stdout: run.stdout, picture: decodePng(fs.readFileSync(picture))};
}

// The scripted drags the tests make, in stage pixels: the filled H from
// where it is pressed to where it is released.
const drags = {
  // inside the canvas
  inside: ['down 215 260', 'move 415 560', 'up 415 560'],
  // out past the right side, back in, and released below the canvas
  outside: ['down 215 260', 'move 1100 300', 'move 500 500', 'move 700 775', 'up 700 775'],
};

module.exports = {scratchFolder, decodePng, pictureDifference, runOffscreen, drags};
