// A worker in which the program looks at the page's options before Play, as
// a run would take them, off the page's thread: it answers with its verdict
// (0, or the status a run would end with, and what it said) as soon as it
// has one, and with the show's scenes and length (the text of
// --list-scenes) when it has run the show for them.
'use strict';

self.onmessage = (e) => {
  const output = [];
  let told = false;
  const verdict = (status) => {
    if (told) return;
    told = true;
    self.postMessage({verdict: status, output});
  };
  self.Module = {
    noInitialRun: true,
    tanzhausHost: {
      inPage: false,
      checking: true,
      stopRequested: false,
      checked: verdict,
      timeline: (text) => self.postMessage({timeline: text}),
      finished: (status) => {
        verdict(status);
        self.close();
      },
    },
    print: () => {},
    printErr: (text) => output.push(text),
    onRuntimeInitialized: () => self.Module.callMain(e.data),
  };
  importScripts('tanzhaus.js');
};
