// Run before a program for node (morvel_node_program, cmake/WebPage.cmake):
// the program's file system shows node's, so that NME_SNAPSHOT and
// NME_SCRIPT paths, relative or absolute, name the files they name natively.
// Every top-level folder of the host is mounted at its own name (the
// program's /dev and /proc stay its own) and the program starts in node's
// working folder. In a browser it does nothing and the program keeps its
// in-memory file system.
if (typeof process === 'object' && typeof require === 'function') {
  Module['preRun'] = (Module['preRun'] || []).concat(function () {
    const fs = require('fs');
    for (const name of fs.readdirSync('/')) {
      if (name === 'dev' || name === 'proc') continue;
      let isFolder = false;
      try { isFolder = fs.statSync('/' + name).isDirectory(); } catch (e) {}
      if (!isFolder) continue;
      try { FS.mkdir('/' + name); } catch (e) {}  // the program's own /tmp and /home exist already
      FS.mount(NODEFS, {root: '/' + name}, '/' + name);
    }
    FS.chdir(process.cwd());
  });
}
