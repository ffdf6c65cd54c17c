// Run before each program of the web build. Under node: the program sees
// node's environment (NME_OFFSCREEN, NME_SNAPSHOT, NME_SCRIPT and the rest),
// and its .wasm file, beside the .js, is read from disk (node's own fetch
// cannot load a file path). In a browser it does nothing.
if (typeof process === 'object' && typeof require === 'function') {
  Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
  Module['preRun'] = (Module['preRun'] || []).concat(function () { Object.assign(ENV, process.env); });
}
