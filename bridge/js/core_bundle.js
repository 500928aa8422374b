// The core of the bridge, run as one function so its parts share nothing but the internals
// object. The parts are filled in when the scripts are composed.
(function () {
  if (window !== window.top) {
    return;
  }
  __DORNAVIK_FREEZE_PROTOTYPE__;
  __DORNAVIK_PATTERN__;
  __DORNAVIK_PATTERN_DISPATCHER__;
  __DORNAVIK_CORE__;
  __DORNAVIK_EVENT_INIT__;
})();
