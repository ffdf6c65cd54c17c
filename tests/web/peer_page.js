// peer_page.js BUILD_WEB FONT OUT.html - the first frame's peer for
// browser.js --measure: a page that fills the demo's first line, the 11
// glyph paths of "Hello world!" at the demo's size and place, with Canvas
// 2D (Path2D), the paths inlined in the page. It reads the font through
// BUILD_WEB/tagdump.js, as JSON.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');

const [buildWeb, font, out] = process.argv.slice(2);
const dump = childProcess.spawnSync(process.execPath, [path.join(buildWeb, 'tagdump.js'), font], {maxBuffer: 1 << 28});
if (dump.status !== 0) throw new Error('tagdump.js failed: ' + dump.stderr);
const glyphs = JSON.parse(dump.stdout)['$intmap'];

// As the demo lays out a line: 100 px to the em of 1024 units, from (200, 200).
const size = 100, scale = size / 1024;
let x = 200;
const paths = [];
for (const ch of 'Hello world!') {
  const g = glyphs[String(ch.codePointAt(0))];
  const fields = g['$fields'] || g;
  const commands = fields.commands, data = fields.data;
  let d = '', i = 0;
  const at = (k) => `${(x + data[k] * scale).toFixed(2)} ${(200 + data[k + 1] * scale).toFixed(2)}`;
  for (const c of commands) {
    if (c === 1) d += `M${at(i)}`, i += 2;
    else if (c === 2) d += `L${at(i)}`, i += 2;
    else if (c === 3) d += `Q${at(i)} ${at(i + 2)}`, i += 4;
  }
  if (d) paths.push(d);
  x += size * fields._width / 1024;
}

fs.writeFileSync(out, `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Canvas 2D peer</title><link rel="icon" href="data:,"></head>
<body><canvas id="nme-canvas" width="1024" height="768"></canvas>
<script>
  const paths = ${JSON.stringify(paths)};
  const context = document.getElementById('nme-canvas').getContext('2d');
  context.fillStyle = '#fff';
  context.fillRect(0, 0, 1024, 768);
  context.fillStyle = '#000';
  for (const d of paths) context.fill(new Path2D(d));
  window.Module = {nmeWeb: {presents: 1, firstPresentAt: performance.now()}};
</script></body></html>
`);
console.log(`${out}: ${paths.length} glyph paths`);
