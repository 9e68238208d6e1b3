// The player learns here whether the map could start: without Leaflet or with an
// error in its start the page reports failure.
(function () {
  "use strict";
  var started = false;
  try {
    started = !!(window.lumoMap && window.lumoMap.start(document.getElementById("map"), location.search));
  } catch (error) {
    console.error("the map could not start: " + error);
  }
  if (started) window.external.Map_Loaded(); else window.external.Map_LoadFailed();
})();
