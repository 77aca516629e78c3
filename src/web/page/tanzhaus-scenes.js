// A worker that asks the program for the show's scenes and length: a run of
// the show with no output (--list-scenes), off the page's thread, so that
// the page is ready to play at once. It answers with the list's text.
'use strict';

self.onmessage = (e) => {
  self.Module = {
    noInitialRun: true,
    tanzhausHost: {
      inPage: false,
      stopRequested: false,
      timeline: (text) => self.postMessage(text),
      finished: () => self.close(),
    },
    print: () => {},
    printErr: () => {},
    onRuntimeInitialized: () => self.Module.callMain(['--list-scenes', ...e.data]),
  };
  importScripts('tanzhaus.js');
};
