// Test hooks of the map page, appended to /map.js by the tests' resource provider; never shipped.
(function () {
  'use strict';
  const orvanta = window.orvanta;
  const page = orvanta.page;
  const original = { boot: orvanta.boot, update: orvanta.update, request: orvanta.request };
  const calls = [];
  let failNext = false;
  let delayNext = 0;
  let bootOverride = null;
  let lastScene = null;
  let lastMove = null;

  orvanta.boot = async function (config) {
    calls.push({ fn: 'boot', config });
    lastScene = config && config.scene;
    const booted = await original.boot(config);
    return bootOverride ? bootOverride.value : booted;
  };
  orvanta.update = function (scene, move, held) {
    calls.push({ fn: 'update', scene, move, held });
    lastScene = scene;
    lastMove = move;
    return original.update(scene, move, held);
  };
  orvanta.request = async function (method, args) {
    calls.push({ fn: 'request', method, args });
    if (delayNext > 0) {
      const ms = delayNext;
      delayNext = 0;
      await new Promise((resolve) => setTimeout(resolve, ms));
    }
    if (failNext) {
      failNext = false;
      throw new Error('Request failed on purpose');
    }
    return original.request(method, args);
  };

  window.orvantaTest = {
    emit: (event) => page.emit(event),
    failNext: () => { failNext = true; },
    delayNext: (ms) => { delayNext = ms; },
    bootResult: (value) => { bootOverride = { value }; },
    lastScene: () => lastScene,
    lastMove: () => lastMove,
    calls: () => calls,
    clickPlace: (id) => page.selectPlace(id),
    clickPoint: (latitude, longitude) => page.tapMap(latitude, longitude),
    clickPoi: (index) => page.selectPoi(index),
    requestToken: () => page.requestToken(),
    userPan: (dx, dy) => page.pan(dx, dy),
    markerCount: () => page.markerCount(),
    // What the canvas shows once every place of the scene is drawn: places by id, groups by count.
    drawn: () => page.whenDrawn().then(() => page.drawnItems().map((item) =>
      (item.entry ? { id: item.entry.id } : item.count ? { count: item.count } : { city: item.city }))),
    markerPosition: (id) => page.whenDrawn().then(() => page.markerPosition(id)),
    markerPicture: (icon, status) => page.markerPicture(icon, status),
    tooltip: () => {
      const box = document.getElementById('place-tooltip');
      return box && !box.hidden ? box.textContent : null;
    },
    zoom: () => page.zoom(),
  };
})();
