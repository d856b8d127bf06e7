// The map page as it was before its places moved to a canvas (every marker a page element, all
// rebuilt with each scene): the benchmark of bench/maps/map_page_bench.cpp measures it beside today's.
// The program's map page: draws scenes with Leaflet from shipped data (cities, country outlines) and
// answers the program's map requests from the same data, offline. The pure part (gazetteer, routes,
// camera arithmetic) comes first and also loads in node, where its tests run.
(function (root) {
  'use strict';

  const EARTH_RADIUS_M = 6371008.8;
  const EQUATOR_M = 2 * Math.PI * 6378137;
  const SPEEDS = { walking: 1.4, driving: 13.9 };
  const PATH_STEP_M = 1000;
  const MAX_PATH_POINTS = 20000;
  const SEARCH_LIMIT = 20;
  const NEARBY_RADIUS_M = 10000;
  const GEOGRAPHY_RADIUS_M = 20000;
  const MIN_ZOOM = 1;
  const MAX_ZOOM = 19;

  // Case and accents do not matter when looking a name up.
  function fold(text) {
    return String(text)
      .trim()
      .toLowerCase()
      .replace(/ß/g, 'ss')
      .replace(/œ/g, 'oe')
      .replace(/æ/g, 'ae')
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '');
  }

  function radians(degrees) {
    return (degrees * Math.PI) / 180;
  }

  function degrees(radiansValue) {
    return (radiansValue * 180) / Math.PI;
  }

  function validPoint(point) {
    return (
      point !== null &&
      typeof point === 'object' &&
      typeof point.latitude === 'number' &&
      typeof point.longitude === 'number' &&
      Number.isFinite(point.latitude) &&
      Number.isFinite(point.longitude) &&
      Math.abs(point.latitude) <= 90 &&
      Math.abs(point.longitude) <= 180
    );
  }

  function requirePoint(point) {
    if (!validPoint(point)) throw new Error('Invalid point');
    return point;
  }

  // Great-circle distance in metres.
  function distance(a, b) {
    const dLat = radians(b.latitude - a.latitude);
    const dLon = radians(b.longitude - a.longitude);
    const h =
      Math.sin(dLat / 2) ** 2 +
      Math.cos(radians(a.latitude)) * Math.cos(radians(b.latitude)) * Math.sin(dLon / 2) ** 2;
    return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)));
  }

  // The point a fraction `f` of the way along the great circle from a to b.
  function along(a, b, f, angle) {
    if (angle === 0) return { latitude: a.latitude, longitude: a.longitude };
    const la1 = radians(a.latitude), lo1 = radians(a.longitude);
    const la2 = radians(b.latitude), lo2 = radians(b.longitude);
    const s = Math.sin(angle);
    const p = Math.sin((1 - f) * angle) / s;
    const q = Math.sin(f * angle) / s;
    const x = p * Math.cos(la1) * Math.cos(lo1) + q * Math.cos(la2) * Math.cos(lo2);
    const y = p * Math.cos(la1) * Math.sin(lo1) + q * Math.cos(la2) * Math.sin(lo2);
    const z = p * Math.sin(la1) + q * Math.sin(la2);
    return {
      latitude: degrees(Math.atan2(z, Math.sqrt(x * x + y * y))),
      longitude: degrees(Math.atan2(y, x)),
    };
  }

  // A leg measured along the great circle at a steady speed per mode, drawn with a point about
  // every kilometre (never more points than a path may hold).
  function route(from, to, mode) {
    requirePoint(from);
    requirePoint(to);
    if (!Object.prototype.hasOwnProperty.call(SPEEDS, mode)) throw new Error('Unsupported travel mode');
    const meters = distance(from, to);
    const segments = Math.min(MAX_PATH_POINTS - 1, Math.max(1, Math.ceil(meters / PATH_STEP_M)));
    const angle = meters / EARTH_RADIUS_M;
    const path = [];
    for (let i = 0; i <= segments; i++) {
      const point = i === 0 ? from : i === segments ? to : along(from, to, i / segments, angle);
      path.push({ latitude: point.latitude, longitude: point.longitude });
    }
    return { meters, seconds: meters / SPEEDS[mode], mode, path };
  }

  // The camera's distance from the ground (metres) that shows what Leaflet shows at `zoom`, for a
  // view `heightPx` tall at `latitude`; and back.
  function groundScale(latitude, heightPx) {
    return (EQUATOR_M * Math.max(0.01, Math.cos(radians(latitude))) * heightPx) / 256;
  }

  function distanceForZoom(zoom, latitude, heightPx) {
    return groundScale(latitude, heightPx) / 2 ** zoom;
  }

  function zoomForDistance(meters, latitude, heightPx) {
    const zoom = Math.log2(groundScale(latitude, heightPx) / meters);
    return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
  }

  // Outlines cut at the 180th meridian jump from one edge of the world to the other within a ring;
  // drawn as they are, each jump is a band across the whole map. Each ring is made continuous in
  // place (longitudes may then pass 180), once, before the outlines are drawn.
  function continuousOutlines(collection) {
    const ring = (points) => {
      for (let i = 1; i < points.length; i++) {
        points[i][0] += Math.round((points[i - 1][0] - points[i][0]) / 360) * 360;
      }
    };
    for (const feature of (collection && collection.features) || []) {
      const geometry = feature.geometry;
      if (!geometry) continue;
      const polygons = geometry.type === 'Polygon' ? [geometry.coordinates]
        : geometry.type === 'MultiPolygon' ? geometry.coordinates : [];
      for (const polygon of polygons) polygon.forEach(ring);
    }
    return collection;
  }

  // The smallest longitude span holding every point: when the widest empty gap between them
  // straddles the 180th meridian, the box runs the other way round and `west` > `east`.
  function boxOf(points) {
    if (!points.length) return null;
    let south = 90, north = -90;
    const longitudes = [];
    for (const p of points) {
      south = Math.min(south, p.latitude);
      north = Math.max(north, p.latitude);
      longitudes.push(p.longitude);
    }
    longitudes.sort((a, b) => a - b);
    let gap = 360 - (longitudes[longitudes.length - 1] - longitudes[0]);
    let west = longitudes[0], east = longitudes[longitudes.length - 1];
    for (let i = 1; i < longitudes.length; i++) {
      const between = longitudes[i] - longitudes[i - 1];
      if (between > gap) {
        gap = between;
        west = longitudes[i];
        east = longitudes[i - 1];
      }
    }
    return { west, south, east, north };
  }

  // Cities as rows [name, state, country code, latitude, longitude, population]; a row's position
  // is its identifier. Rows are filed in cells of a quarter degree, so a look-up around a point
  // measures only the few cities close to it.
  const CELLS_PER_DEGREE = 4;

  class Gazetteer {
    constructor(rows) {
      this.rows = rows || [];
      this.folded = this.rows.map((row) => fold(row[0]));
      this.cells = new Map();
      this.rows.forEach((row, index) => {
        const key = Gazetteer.key(Math.floor(row[3] * CELLS_PER_DEGREE), Math.floor(row[4] * CELLS_PER_DEGREE));
        if (!this.cells.has(key)) this.cells.set(key, []);
        this.cells.get(key).push(index);
      });
    }

    static key(latitudeCell, longitudeCell) {
      return latitudeCell * 10000 + longitudeCell;
    }
    place(index) {
      const row = this.rows[index];
      return {
        name: row[0],
        latitude: row[3],
        longitude: row[4],
        address: row[1],
        city: row[0],
        country: row[2],
        category: 'city',
        providerId: 'I' + index.toString(16).toUpperCase(),
      };
    }

    // Names starting with the query first, then names holding it; most populous first in each.
    search(query, limit = SEARCH_LIMIT) {
      const wanted = fold(query);
      if (!wanted) return [];
      const starting = [], holding = [];
      this.folded.forEach((name, index) => {
        const at = name.indexOf(wanted);
        if (at === 0) starting.push(index);
        else if (at > 0) holding.push(index);
      });
      const byPopulation = (a, b) => this.rows[b][5] - this.rows[a][5];
      starting.sort(byPopulation);
      holding.sort(byPopulation);
      return starting.concat(holding).slice(0, limit).map((index) => this.place(index));
    }

    // Indexes of the cities within `radius` metres, nearest first.
    around(point, radius) {
      requirePoint(point);
      const cellsAcross = 360 * CELLS_PER_DEGREE;
      const latitudeSpan = Math.ceil((radius / 111000) * CELLS_PER_DEGREE) + 1;
      const widest = Math.min(89.9, Math.abs(point.latitude) + latitudeSpan / CELLS_PER_DEGREE);
      const metresPerDegree = 111320 * Math.max(0.001, Math.cos(radians(widest)));
      const longitudeSpan = Math.min(cellsAcross / 2, Math.ceil((radius / metresPerDegree) * CELLS_PER_DEGREE) + 1);
      const baseLatitude = Math.floor(point.latitude * CELLS_PER_DEGREE);
      const baseLongitude = Math.floor(point.longitude * CELLS_PER_DEGREE);
      const found = [];
      const seen = new Set();
      for (let dy = -latitudeSpan; dy <= latitudeSpan; dy++) {
        for (let dx = -longitudeSpan; dx <= longitudeSpan; dx++) {
          // Cells past the 180th meridian continue on its other side.
          const longitudeCell = ((((baseLongitude + dx + cellsAcross / 2) % cellsAcross) + cellsAcross) % cellsAcross) - cellsAcross / 2;
          const key = Gazetteer.key(baseLatitude + dy, longitudeCell);
          const cell = this.cells.get(key);
          if (!cell || seen.has(key)) continue;
          seen.add(key);
          for (const index of cell) {
            const row = this.rows[index];
            const meters = distance(point, { latitude: row[3], longitude: row[4] });
            if (meters <= radius) found.push([meters, index]);
          }
        }
      }
      found.sort((a, b) => a[0] - b[0]);
      return found.map((entry) => entry[1]);
    }

    nearby(point, limit = SEARCH_LIMIT) {
      return this.around(point, NEARBY_RADIUS_M).slice(0, limit).map((index) => this.place(index));
    }

    resolve(identifier) {
      if (typeof identifier !== 'string' || !/^I[0-9A-F]{1,16}$/.test(identifier)) return null;
      const index = parseInt(identifier.slice(1), 16);
      return index < this.rows.length ? this.place(index) : null;
    }

    // The city and country of the nearest city close enough to count; {} when none is.
    geography(point) {
      const nearest = this.around(point, GEOGRAPHY_RADIUS_M)[0];
      if (nearest === undefined) return {};
      return { city: this.rows[nearest][0], country: this.rows[nearest][2] };
    }
  }

  // Answers one request of the program.
  function answer(gazetteer, method, args) {
    const given = args && typeof args === 'object' ? args : {};
    switch (method) {
      case 'search':
        if (given.pointsOfInterestOnly === true) return [];
        return gazetteer.search(typeof given.query === 'string' ? given.query : '');
      case 'suggest':
        return [];
      case 'nearby':
        return gazetteer.nearby(given);
      case 'resolve':
        return gazetteer.resolve(given.identifier);
      case 'cancelResolve':
        return null;
      case 'geography':
        return gazetteer.geography(given);
      case 'route':
        return route(given.from, given.to, given.mode);
      default:
        throw new Error('Unsupported map request');
    }
  }

  const core = {
    fold, distance, route, distanceForZoom, zoomForDistance, boxOf, continuousOutlines, Gazetteer, answer,
    validPoint, MIN_ZOOM, MAX_ZOOM,
  };
  if (typeof module === 'object' && module.exports) module.exports = core;
  root.orvantaMapCore = core;
})(typeof window !== 'undefined' ? window : globalThis);

// The page itself, in the browser.
(function () {
  'use strict';
  if (typeof window === 'undefined' || typeof document === 'undefined') return;
  const core = window.orvantaMapCore;
  let gazetteer = null;
  let map = null;
  let config = null;
  let scene = null;
  let layers = null;
  let programmaticMove = 0;
  let camera = { heading: 0, pitch: 0 };

  function cities() {
    if (!gazetteer) gazetteer = new core.Gazetteer(window.orvantaCities || []);
    return gazetteer;
  }

  function emit(event) {
    if (window.orvantaHost) window.orvantaHost.callHandler('mapEvent', event).catch(() => {});
  }

  function viewHeight() {
    return (map && map.getSize().y) || window.innerHeight || 600;
  }

  function tileUrl() {
    const meta = document.querySelector('meta[name="orvanta-tiles"]');
    return meta ? meta.getAttribute('content') : '';
  }

  function showMessage(text) {
    const box = document.getElementById('message');
    box.textContent = text || '';
    box.hidden = !text;
  }

  function moveTo(target, zoom) {
    programmaticMove++;
    map.setView(target, zoom, { animate: false });
    programmaticMove--;
  }

  function createMap() {
    const element = document.getElementById('map');
    element.hidden = false;
    map = L.map(element, {
      zoomSnap: 0,
      minZoom: core.MIN_ZOOM,
      maxZoom: core.MAX_ZOOM,
      worldCopyJump: true,
      attributionControl: true,
      zoomControl: false,
    });
    // The top-left corner belongs to the program's own controls (the full-screen map's close button).
    L.control.zoom({ position: 'topright' }).addTo(map);
    map.attributionControl.setPrefix(false);
    map.attributionControl.addAttribution('Natural Earth · GeoNames');
    if (window.orvantaCountries) {
      L.geoJSON(core.continuousOutlines(window.orvantaCountries), { interactive: false, className: 'country' })
        .addTo(map);
    }
    const tiles = tileUrl();
    if (tiles) L.tileLayer(tiles, { maxZoom: core.MAX_ZOOM }).addTo(map);
    layers = {
      lines: L.layerGroup().addTo(map),
      pois: L.layerGroup().addTo(map),
      places: L.layerGroup().addTo(map),
      selection: L.layerGroup().addTo(map),
      user: L.layerGroup().addTo(map),
    };
    moveTo([20, 0], 2);
    map.on('click', (e) => page.tapMap(e.latlng.lat, e.latlng.lng));
    map.on('moveend', () => {
      if (programmaticMove === 0) page.cameraMoved();
    });
    map.on('zoomend', drawPointsOfInterest);
    map.on('moveend', drawPointsOfInterest);
  }

  function markerIcon(place, number) {
    const html = document.createElement('div');
    html.className = 'marker' + (place.visitStatus === 'visited' ? ' visited' : '');
    const emoji = document.createElement('span');
    emoji.className = 'emoji';
    emoji.textContent = place.icon || '\u{1F4CD}';
    html.appendChild(emoji);
    if (number !== null) {
      const badge = document.createElement('span');
      badge.className = 'number';
      badge.textContent = String(number);
      html.appendChild(badge);
    }
    return L.divIcon({ html, className: 'marker-box', iconSize: [32, 32], iconAnchor: [16, 30] });
  }

  // Cities are the points of interest of this map; drawn only where they can be told apart.
  function drawPointsOfInterest() {
    if (!layers) return;
    layers.pois.clearLayers();
    if (!scene || scene.selectablePOIs !== true || map.getZoom() < 6) return;
    const bounds = map.getBounds();
    const all = cities();
    let drawn = 0;
    for (let index = 0; index < all.rows.length && drawn < 400; index++) {
      const row = all.rows[index];
      if (!bounds.contains([row[3], row[4]])) continue;
      drawn++;
      const marker = L.circleMarker([row[3], row[4]], { radius: 5, className: 'poi' });
      marker.on('click', (e) => {
        L.DomEvent.stopPropagation(e);
        page.selectPoi(index);
      });
      layers.pois.addLayer(marker);
    }
  }

  function draw() {
    if (!map || !scene) return;
    document.body.classList.toggle('dark', scene.dark === true);
    layers.places.clearLayers();
    layers.lines.clearLayers();
    layers.selection.clearLayers();
    layers.user.clearLayers();
    (scene.routeLines || []).forEach((line) => {
      const points = line.filter(core.validPoint).map((p) => [p.latitude, p.longitude]);
      if (points.length > 1) layers.lines.addLayer(L.polyline(points, { className: 'route' }));
    });
    (scene.places || []).forEach((place, index) => {
      if (!core.validPoint(place)) return;
      const marker = L.marker([place.latitude, place.longitude], {
        icon: markerIcon(place, scene.tour === true ? index + 1 : null),
        title: place.name || '',
        keyboard: true,
      });
      marker.on('click', (e) => {
        L.DomEvent.stopPropagation(e);
        page.selectPlace(place.id);
      });
      layers.places.addLayer(marker);
    });
    if (scene.selected && core.validPoint(scene.selected)) {
      layers.selection.addLayer(
        L.circleMarker([scene.selected.latitude, scene.selected.longitude], { radius: 18, className: 'selected' }),
      );
    }
    if (scene.showUserLocation === true && scene.userCoordinate && core.validPoint(scene.userCoordinate)) {
      layers.user.addLayer(
        L.circleMarker([scene.userCoordinate.latitude, scene.userCoordinate.longitude], { radius: 7, className: 'user' }),
      );
    }
    drawPointsOfInterest();
  }

  function applyScene(next, move) {
    scene = next && typeof next === 'object' ? next : null;
    if (!map || !scene) return;
    if (move) {
      const target = scene.camera && core.validPoint(scene.camera) ? scene.camera : scene.center;
      if (target && core.validPoint(target)) {
        const zoom =
          scene.camera && scene.camera.distance > 0
            ? core.zoomForDistance(scene.camera.distance, target.latitude, viewHeight())
            : map.getZoom();
        if (scene.camera) camera = { heading: scene.camera.heading || 0, pitch: scene.camera.pitch || 0 };
        moveTo([target.latitude, target.longitude], zoom);
      }
    }
    draw();
  }

  // What the user does on the map, reported as the program expects it.
  const page = {
    emit,
    tapMap(latitude, longitude) {
      if (!scene) return;
      if (scene.selectable === true) emit({ type: 'pointSelected', latitude, longitude });
      else if (scene.expandable === true) emit({ type: 'mapTapped' });
    },
    selectPlace(id) {
      if (!scene || typeof id !== 'string') return;
      if ((scene.places || []).some((place) => place.id === id)) emit({ type: 'placeSelected', id });
    },
    selectPoint(latitude, longitude) {
      if (scene && scene.selectable === true) emit({ type: 'pointSelected', latitude, longitude });
    },
    selectPoi(index) {
      if (!scene || scene.selectablePOIs !== true) return;
      const all = cities();
      if (index < 0 || index >= all.rows.length) return;
      const place = all.place(index);
      emit({
        type: 'poiSelected',
        latitude: place.latitude,
        longitude: place.longitude,
        name: place.name,
        address: place.address,
        city: place.city,
        country: place.country,
        providerId: place.providerId,
      });
    },
    cameraMoved() {
      const centre = map.getCenter().wrap();
      emit({
        type: 'cameraChanged',
        latitude: centre.lat,
        longitude: centre.lng,
        distance: core.distanceForZoom(map.getZoom(), centre.lat, viewHeight()),
        heading: camera.heading,
        pitch: camera.pitch,
      });
    },
    requestToken() {
      return window.orvantaHost.callHandler('mapsToken');
    },
    // What a drag by the user does to the view.
    pan(dx, dy) {
      if (map) map.panBy([dx, dy], { animate: false });
    },
  };

  const orvanta = {
    async boot(given) {
      config = given && typeof given === 'object' ? given : {};
      if (config.render === true) {
        createMap();
        applyScene(config.scene, true);
      }
      try {
        await page.requestToken();
        showMessage('');
      } catch (error) {
        // Without an authorisation the map still draws what it ships; the user learns why the
        // service is missing.
        if (config.render === true) showMessage(config.scene && config.scene.unconfiguredMessage);
      }
      return true;
    },
    update(next, move) {
      applyScene(next, move === true);
    },
    async request(method, args) {
      return core.answer(cities(), method, args);
    },
  };
  Object.defineProperty(orvanta, 'page', { value: page });
  window.orvanta = orvanta;
})();
