// The player's map: units of the live view as markers at their latest position,
// the route of the recording being played with a marker at the playback position.
// The player calls lumoMap's functions; the page calls window.external's methods
// (DeviceMarker_Click with a unit's ID, or "route@<ms>" for a point of the route).
(function () {
  "use strict";
  if (typeof L === "undefined") return;  // no Leaflet: index.html reports the failure

  var ROUTE_CLICK_PREFIX = "route@";
  var map = null;
  var units = Object.create(null);  // unit ID -> marker (no prototype: any ID is only a key)
  var route = null;      // the polyline of the route
  var routePoints = [];  // [offsetMs, latitude, longitude]
  var playback = null;   // the marker at the playback position

  // A tile URL of the OpenStreetMap kind: http(s) with {z}, {x} and {y}.
  // Texts from units (and the tile server's name) are shown as text, never as markup:
  // Leaflet takes an element as content, whose text is set as text.
  function textElement(text, tag) {
    var element = document.createElement(tag || "span");
    element.textContent = String(text);
    return element;
  }

  function validTileUrl(url) {
    return /^https?:\/\/[^\s"'<>]+$/.test(url) && url.indexOf("{z}") >= 0 && url.indexOf("{x}") >= 0 &&
           url.indexOf("{y}") >= 0;
  }

  function start(element, query) {
    var tiles = new URLSearchParams(query || "").get("tiles") || "";
    map = L.map(element, {zoomControl: true, attributionControl: !!tiles}).setView([30, 0], 2);
    if (tiles && validTileUrl(tiles)) {
      var host = new URL(tiles.replace(/[{}]/g, "")).host;
      // An attribution is markup to Leaflet: the host goes in escaped.
      L.tileLayer(tiles, {maxZoom: 19, attribution: textElement("Map tiles: " + host).outerHTML}).addTo(map);
    } else {
      element.classList.add("plain");
    }
    L.control.scale({imperial: false}).addTo(map);
    return true;
  }

  function click(id) { window.external.DeviceMarker_Click(String(id)); }

  function setUnit(id, latitude, longitude, current) {
    var place = [latitude, longitude];
    var marker = units[id];
    if (!marker) {
      marker = L.circleMarker(place, {radius: 8, weight: 2, color: "#1d3557", fillOpacity: 0.9});
      marker.bindTooltip(textElement(id), {permanent: true, direction: "right", className: "unit-label"});
      marker.on("click", function () { click(id); });
      marker.addTo(map);
      units[id] = marker;
      if (Object.keys(units).length === 1) map.setView(place, 15);
    }
    marker.setLatLng(place);
    marker.setStyle({fillColor: current ? "#e63946" : "#a8dadc"});
  }

  function removeUnit(id) {
    if (!units[id]) return;
    map.removeLayer(units[id]);
    delete units[id];
  }

  // The point of the route nearest to a place on the map.
  function nearestPoint(latlng) {
    var best = null, bestDistance = Infinity;
    routePoints.forEach(function (point) {
      var distance = map.distance(latlng, [point[1], point[2]]);
      if (distance < bestDistance) { best = point; bestDistance = distance; }
    });
    return best;
  }

  function setRoute(points) {
    clearRoute();
    routePoints = points || [];
    if (!routePoints.length) return;
    var line = routePoints.map(function (point) { return [point[1], point[2]]; });
    route = L.polyline(line, {color: "#1d70b8", weight: 5, opacity: 1}).addTo(map);
    route.on("click", function (event) {
      var point = nearestPoint(event.latlng);
      if (point) click(ROUTE_CLICK_PREFIX + point[0]);
    });
    map.fitBounds(route.getBounds(), {padding: [24, 24], maxZoom: 17});
  }

  function clearRoute() {
    if (route) map.removeLayer(route);
    if (playback) map.removeLayer(playback);
    route = playback = null;
    routePoints = [];
  }

  function setPlaybackPosition(latitude, longitude) {
    var place = [latitude, longitude];
    if (!playback) {
      playback = L.circleMarker(place, {radius: 9, weight: 3, color: "#ffffff", fillColor: "#e63946",
                                        fillOpacity: 1}).addTo(map);
    }
    playback.setLatLng(place);
    playback.bringToFront();
  }

  // What the map shows, for the player's tests and diagnostics.
  function state() {
    var shown = {units: Object.create(null), routePoints: routePoints.length, playback: null};
    Object.keys(units).forEach(function (id) {
      var place = units[id].getLatLng();
      shown.units[id] = [place.lat, place.lng];
    });
    if (playback) shown.playback = [playback.getLatLng().lat, playback.getLatLng().lng];
    return JSON.stringify(shown);
  }

  window.lumoMap = {start: start, setUnit: setUnit, removeUnit: removeUnit, setRoute: setRoute,
                    clearRoute: clearRoute, setPlaybackPosition: setPlaybackPosition, state: state,
                    validTileUrl: validTileUrl};
})();
