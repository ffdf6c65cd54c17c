// offscreen.js BUILD_WEB LINUX_BUILD SOURCE - the web build's programs under
// node against the Linux build's: the demo (demo-node.js) offscreen with the same log line,
// the same first frame and the same pixels after each scripted drag, at
// pixel ratios 1, 2 and 1.5 (the frame 1024 x 768 times the ratio), and
// tagdump.js printing the font's JSON byte for byte as tagdump does, and
// what tagdump prints for nestings at the decoder's bound and past it. Skipped
// (status 77) when there is no Linux build.
'use strict';
const fs = require('fs');
const path = require('path');
const {scratchFolder, pictureDifference, runOffscreen, drags} = require('./support');

const childProcess = require('child_process');
const [buildWeb, linuxBuild, source] = process.argv.slice(2);
const linuxDemo = path.join(linuxBuild, 'demo');
if (!fs.existsSync(linuxDemo)) {
  console.log(`skipped: no Linux build to compare with (${linuxDemo}); build the default preset first`);
  process.exit(77);
}
const webDemo = path.join(buildWeb, 'demo-node.js');  // the page's program, with node's files
const dir = scratchFolder();
let failures = 0;
const runs = [['first-frame', null, 1]].concat(Object.entries(drags).map(([name, script]) => [name, script, 1]));
runs.push(['first-frame', null, 2], ['first-frame', null, 1.5], ['inside', drags.inside, 2]);
for (const [name, script, ratio] of runs) {
  const label = ratio === 1 ? name : `${name} at ratio ${ratio}`;
  const web = runOffscreen(webDemo, dir, `web-${name}-${ratio}`, script, ratio);
  const linux = runOffscreen(linuxDemo, dir, `linux-${name}-${ratio}`, script, ratio);
  const difference = pictureDifference(web.picture, linux.picture);
  const sameLine = web.stdout === linux.stdout;
  console.log(`${label}: ${difference ? 'pixels differ: ' + difference : 'same pixels'}, ` +
              `${sameLine ? 'same output' : 'output ' + JSON.stringify(web.stdout) + ' against ' + JSON.stringify(linux.stdout)}`);
  if (difference || !sameLine) ++failures;
}
const font = path.join(source, 'font', 'morvel.txt');
const webJson = childProcess.spawnSync(process.execPath, [path.join(buildWeb, 'tagdump.js'), font], {maxBuffer: 1 << 28});
const linuxJson = childProcess.spawnSync(path.join(linuxBuild, 'tagdump'), [font], {maxBuffer: 1 << 28});
const sameJson = webJson.status === 0 && linuxJson.status === 0 && webJson.stdout.equals(linuxJson.stdout);
console.log(`tagdump font/morvel.txt: ${sameJson ? 'the same ' + webJson.stdout.length + ' bytes' : 'differs'}`);
if (!sameJson) ++failures;

// Nesting at the decoder's bound and one past it: records, record keys and
// class instances (a glyph in a glyph's glyphData), which once took more
// stack under node than it has.
const repeat = (part, n) => part.repeat(Math.max(n, 0));
const glyph = 'cy20:tovan.gui.text.Glyph';
const nestings = {
  records: (n) => repeat('oy1:a', n - 1) + 'og' + repeat('g', n - 1),
  'record keys': (n) => repeat('o', n - 1) + 'y1:a' + repeat('i1g', n - 1),
  instances: (n) => repeat(glyph + 'y9:glyphData', n - 2) + glyph + 'g' + repeat('g', n - 2),
};
for (const [name, text] of Object.entries(nestings)) {
  for (const levels of [1000, 1001]) {
    const input = path.join(dir, 'nested.txt');
    fs.writeFileSync(input, text(levels));
    const web = childProcess.spawnSync(process.execPath, [path.join(buildWeb, 'tagdump.js'), input], {maxBuffer: 1 << 28});
    const linux = childProcess.spawnSync(path.join(linuxBuild, 'tagdump'), [input], {maxBuffer: 1 << 28});
    const same = web.status === linux.status && web.stdout.equals(linux.stdout) && web.stderr.equals(linux.stderr);
    const outcome = linux.status === 0 ? 'decodes' : linux.stderr.toString().trim();
    console.log(`${name} ${levels} deep: ${same ? 'as on Linux' : 'differs from Linux'} (${outcome})`);
    if (!same || (levels === 1000) !== (linux.status === 0)) ++failures;
  }
}
process.exit(failures ? 1 : 0);
