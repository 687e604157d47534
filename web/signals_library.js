// The C++ side of the command line's signals (signals_node.cpp) calls these. The host put in
// Module.viewerSignals an Int32Array over memory shared with its main thread: [0] whether the
// signals are watched (2 with SIGTERM and SIGHUP), [1] a pending SIGINT, [2] the number of
// the first ending signal. Module.viewerEndBySignal(n) has the host end by signal n.
mergeInto(LibraryManager.library, {
  viewer_js_watch_signals: function (endingSignals) {
    var flags = Module.viewerSignals;
    Atomics.store(flags, 1, 0);
    Atomics.store(flags, 2, 0);
    Atomics.store(flags, 0, endingSignals ? 2 : 1);
  },
  viewer_js_unwatch_signals: function () {
    Atomics.store(Module.viewerSignals, 0, 0);
  },
  viewer_js_take_interrupt: function () {
    return Atomics.exchange(Module.viewerSignals, 1, 0);
  },
  viewer_js_ending_signal: function () {
    return Atomics.load(Module.viewerSignals, 2);
  },
  viewer_js_note_ending_signal: function (signal) {
    var flags = Module.viewerSignals;
    if (Atomics.load(flags, 0) === 2) Atomics.compareExchange(flags, 2, 0, signal);
  },
  viewer_js_end_by_signal: function (signal) {
    Module.viewerEndBySignal(signal);
  },
  // Whether the host's standard error is a terminal, which Emscripten's libc cannot tell:
  // it takes its standard streams for terminals whatever they are.
  viewer_js_stderr_is_terminal: function () {
    return Module.viewerStderrIsTerminal ? 1 : 0;
  },
});
