// The program's map page: draws scenes with Leaflet from shipped data (cities, country outlines) and
// answers the program's map requests from the same data, offline. The pure part (gazetteer, routes,
// camera arithmetic) comes first and also loads in node, where its tests run.
(function (root) {
  'use strict';

  // One table of speeds for the page and the stand-in backend's routing (route_model.json); the
  // page routes walking and driving only.
  const ROUTE_MODEL =
    typeof module === 'object' && module.exports ? require('./route_model.json') : root.orvantaRouteModel;
  const EARTH_RADIUS_M = ROUTE_MODEL.earth_radius_m;
  const EQUATOR_M = 2 * Math.PI * 6378137;
  const SPEEDS = {
    walking: ROUTE_MODEL.speeds_m_per_s.walking,
    driving: ROUTE_MODEL.speeds_m_per_s.driving,
  };
  const PATH_STEP_M = ROUTE_MODEL.path_step_m;
  const MAX_PATH_POINTS = ROUTE_MODEL.max_path_points;
  const SEARCH_LIMIT = 20;
  const NEARBY_RADIUS_M = 10000;
  const GEOGRAPHY_RADIUS_M = 20000;
  // The shipped outlines are simplified: a harbour town or a small island's cliffs can lie just
  // outside its land's outline, yet no other country is nearer.
  const COAST_SLACK_M = 20000;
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

    // Names equal to the query first, then names starting with it, then names holding it; most
    // populous first in each: "Porto" finds Porto before Porto Alegre.
    search(query, limit = SEARCH_LIMIT) {
      const wanted = fold(query);
      if (!wanted) return [];
      const equal = [], starting = [], holding = [];
      this.folded.forEach((name, index) => {
        const at = name.indexOf(wanted);
        if (at === 0) (name.length === wanted.length ? equal : starting).push(index);
        else if (at > 0) holding.push(index);
      });
      const byPopulation = (a, b) => this.rows[b][5] - this.rows[a][5];
      equal.sort(byPopulation);
      starting.sort(byPopulation);
      holding.sort(byPopulation);
      return equal.concat(starting, holding).slice(0, limit).map((index) => this.place(index));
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

    // The city and country of the nearest city close enough to count; else the country whose
    // outline holds the point (or whose coast is near), without a city; {} when neither is.
    geography(point, borders) {
      const nearest = this.around(point, GEOGRAPHY_RADIUS_M)[0];
      if (nearest === undefined) {
        const country = borders ? borders.countryAt(point) : null;
        return country ? { country } : {};
      }
      return { city: this.rows[nearest][0], country: this.rows[nearest][2] };
    }
  }

  // Which country a point lies in, from the country outlines the map draws (a GeoJSON collection
  // whose features carry an ISO `code`; disputed lands have none and answer none).
  class Borders {
    constructor(collection) {
      this.lands = [];
      for (const feature of (collection && collection.features) || []) {
        const geometry = feature.geometry;
        if (!geometry) continue;
        const code = feature.properties && typeof feature.properties.code === 'string' ? feature.properties.code : null;
        const polygons = geometry.type === 'Polygon' ? [geometry.coordinates]
          : geometry.type === 'MultiPolygon' ? geometry.coordinates : [];
        for (const rings of polygons) {
          if (!rings.length || rings[0].length < 3) continue;
          let west = Infinity, east = -Infinity, south = Infinity, north = -Infinity;
          for (const [x, y] of rings[0]) {
            west = Math.min(west, x);
            east = Math.max(east, x);
            south = Math.min(south, y);
            north = Math.max(north, y);
          }
          this.lands.push({ code, rings, west, east, south, north });
        }
      }
    }

    // Even-odd over every ring, so a lake or an enclave cut out of a land is not in it.
    static holds(rings, x, y) {
      let inside = false;
      for (const ring of rings) {
        for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
          const [xa, ya] = ring[j], [xb, yb] = ring[i];
          if ((ya > y) !== (yb > y) && x < xa + ((y - ya) * (xb - xa)) / (yb - ya)) inside = !inside;
        }
      }
      return inside;
    }

    // Rings made continuous across the 180th meridian reach past ±180: the point is tried at its
    // longitude one turn east and west too.
    static turns(longitude) {
      return [longitude, longitude + 360, longitude - 360];
    }

    countryAt(point) {
      requirePoint(point);
      const y = point.latitude;
      for (const land of this.lands) {
        if (y < land.south || y > land.north) continue;
        for (const x of Borders.turns(point.longitude)) {
          if (x >= land.west && x <= land.east && Borders.holds(land.rings, x, y)) return land.code;
        }
      }
      // Off every outline: the nearest coast within the slack, measured on a local flat projection
      // (exact enough over 20 km).
      const metresPerDegree = (EARTH_RADIUS_M * Math.PI) / 180;
      const shrink = Math.max(0.01, Math.cos(radians(y)));
      const slackLatitude = COAST_SLACK_M / metresPerDegree;
      const slackLongitude = slackLatitude / shrink;
      let best = null, bestMeters = COAST_SLACK_M;
      for (const land of this.lands) {
        if (y < land.south - slackLatitude || y > land.north + slackLatitude) continue;
        for (const x of Borders.turns(point.longitude)) {
          if (x < land.west - slackLongitude || x > land.east + slackLongitude) continue;
          for (const ring of land.rings) {
            for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
              const ax = (ring[j][0] - x) * shrink, ay = ring[j][1] - y;
              const bx = (ring[i][0] - x) * shrink, by = ring[i][1] - y;
              const dx = bx - ax, dy = by - ay;
              const length = dx * dx + dy * dy;
              const t = length > 0 ? Math.max(0, Math.min(1, -(ax * dx + ay * dy) / length)) : 0;
              const meters = Math.hypot(ax + t * dx, ay + t * dy) * metresPerDegree;
              if (meters < bestMeters) {
                bestMeters = meters;
                best = land;
              }
            }
          }
        }
      }
      return best ? best.code : null;
    }
  }

  // Answers one request of the program.
  function answer(gazetteer, method, args, borders) {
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
        return gazetteer.geography(given, borders);
      case 'route':
        return route(given.from, given.to, given.mode);
      default:
        throw new Error('Unsupported map request');
    }
  }

  // Web Mercator as the map draws it: world pixels at zoom 0 (the world is 256 across; each zoom
  // level doubles it).
  const WORLD_PX = 256;
  const MAX_MERCATOR_LATITUDE = 85.0511287798;

  function project(latitude, longitude) {
    const clamped = Math.max(-MAX_MERCATOR_LATITUDE, Math.min(MAX_MERCATOR_LATITUDE, latitude));
    const sin = Math.sin(radians(clamped));
    return {
      x: (WORLD_PX * (longitude + 180)) / 360,
      y: WORLD_PX * (0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI)),
    };
  }

  // The user's places, kept by key so that a new scene costs only what changed in it. Markers closer
  // than a cell (GROUP_CELL_PX on screen) are grouped up to GROUP_MAX_ZOOM; past it, and for the
  // stops of a tour (whose numbers must stay readable), every marker is its own. Each zoom level's
  // cells are built when first drawn and then kept current by every change.
  const GROUP_CELL_PX = 60;
  const GROUP_MAX_ZOOM = 14;
  const KEPT_LEVELS = 4;
  // Past this share of the places changed at once, updating the kept levels one place at a time
  // costs more than building them again.
  const REBUILD_SHARE = 0.05;

  function cellKey(cx, cy) {
    return cy * 16777216 + cx;
  }

  class MarkerStore {
    constructor() {
      this.entries = new Map();
      this.order = [];
      this.levels = new Map();
      this.tour = false;
      this.open = false;
      this.generation = 0;
      this.version = 0;
      // Markers kept by their position in the list (no id, or listed twice) rather than by id.
      this.positional = 0;
    }

    get size() {
      return this.entries.size;
    }

    get(id) {
      return this.entries.get(id) || null;
    }

    // A scene in one go: what was added, changed and removed, by key.
    apply(places, tour) {
      const job = this.begin(places, tour);
      this.step(job, Infinity);
      return this.finish(job);
    }

    // A scene in steps, so that a large one is spread over several frames: `step` works until
    // `deadline` (a time of `now`) and says whether the whole list was read; `finish` then removes
    // what the scene no longer holds. A newer `begin` makes an older job void.
    begin(places, tour) {
      // Levels built while an unfinished job was adding places miss the rest of them.
      if (this.open) this.levels.clear();
      this.open = true;
      this.generation++;
      return {
        places: Array.isArray(places) ? places : [],
        tour: tour === true,
        generation: this.generation,
        index: 0,
        seen: 0,
        // The order of the last scene stands until a place differs from it: most scenes come in the
        // same order, and a list as long as the scene is then neither made nor collected again.
        order: null,
        added: [],
        changed: [],
        removed: [],
        moved: [],
        chunks: 0,
      };
    }

    step(job, deadline, now = () => Date.now()) {
      if (job.generation !== this.generation) return true;
      const places = job.places;
      while (job.index < places.length) {
        const stop = Math.min(places.length, job.index + 512);
        for (; job.index < stop; job.index++) this.take(job, places[job.index], job.index);
        if (job.index < places.length && now() >= deadline) return false;
      }
      return true;
    }

    finish(job) {
      if (job.generation !== this.generation) return null;
      this.open = false;
      // Every kept marker seen again: nothing to remove, and no need to look.
      if (job.seen !== this.entries.size) {
        for (const [key, entry] of this.entries) {
          if (entry.seen !== job.generation) {
            this.entries.delete(key);
            if (entry.key !== entry.id) this.positional--;
            job.removed.push(entry);
          }
        }
      }
      if (job.order) this.order = job.order;
      else if (this.order.length !== job.places.length) this.order.length = job.places.length;
      const tourChanged = this.tour !== job.tour;
      job.tourChanged = tourChanged;
      this.tour = job.tour;
      this.refile(job);
      const result = {
        added: job.added.map((e) => e.key),
        changed: job.changed.map((e) => e.key),
        removed: job.removed.map((e) => e.key),
      };
      if (result.added.length || result.changed.length || result.removed.length || tourChanged) this.version++;
      job.places = [];
      return result;
    }

    // The kept levels' cells after a job's additions, moves and removals.
    refile(job) {
      const moved = job.added.length + job.removed.length + job.moved.length;
      if (moved > 0) {
        if (moved > Math.max(64, this.entries.size * REBUILD_SHARE)) {
          this.levels.clear();
        } else {
          for (const [number, level] of this.levels) {
            // Built while this job ran: it holds some of the new places already.
            if (level.generation === job.generation) {
              this.levels.delete(number);
              continue;
            }
            for (const entry of job.removed) this.unfile(level, entry, entry.x, entry.y);
            for (const [entry, x, y] of job.moved) this.unfile(level, entry, x, y);
            for (const [entry] of job.moved) this.file(level, entry);
            for (const entry of job.added) this.file(level, entry);
          }
        }
      }
    }

    // A scene given as its differences from the last one, so that a change costs what it touches
    // rather than a reading of every place: each of `splices` ({at, remove, insert}, in turn, each
    // on the list as the ones before it left it) replaces `remove` places from `at` with the places
    // of `insert`. Answers the job (what was added, changed, moved and removed), or null when the
    // store cannot take the differences on its own: a scene still being read, another tour flag, a
    // splice outside the list, or places without id or listed twice, whose keys hang on their
    // position; the whole scene must then come.
    patch(splices, tour) {
      if (this.open || this.tour !== (tour === true) || !Array.isArray(splices) || this.positional > 0) return null;
      let length = this.order.length;
      for (const splice of splices) {
        if (!splice || typeof splice !== 'object' || !Array.isArray(splice.insert)) return null;
        const { at, remove } = splice;
        if (!Number.isInteger(at) || !Number.isInteger(remove) || at < 0 || remove < 0 || at + remove > length) return null;
        for (const place of splice.insert) {
          if (place && typeof place === 'object' && validPoint(place) && (typeof place.id !== 'string' || place.id === '')) return null;
        }
        length += splice.insert.length - remove;
      }
      const job = { tour: this.tour, generation: ++this.generation, added: [], changed: [], removed: [], moved: [] };
      // What the splices take out may come back in another place of the list (a reordering):
      // such a marker is kept, by id.
      const leaving = new Map();
      const lists = [];
      let shiftFrom = Infinity;
      let order = this.order;
      for (const { at, remove, insert } of splices) {
        for (let i = at; i < at + remove; i++) if (order[i]) leaving.set(order[i].key, order[i]);
        if (insert.length !== remove) shiftFrom = Math.min(shiftFrom, at);
        lists.push(insert);
      }
      const coming = new Set();
      for (const insert of lists) {
        for (const place of insert) {
          if (!place || typeof place !== 'object' || !validPoint(place)) continue;
          const id = place.id;
          // Listed twice: by the scene or beside a place that stays.
          if (coming.has(id) || (this.entries.has(id) && !leaving.has(id))) return null;
          coming.add(id);
        }
      }
      // Checked in full before the first change: a refused patch leaves the store as it was.
      for (const { at, remove, insert } of splices) {
        const taken = [];
        insert.forEach((place, offset) => {
          const index = at + offset;
          if (!place || typeof place !== 'object' || !validPoint(place)) {
            taken.push(undefined);
            return;
          }
          const entry = leaving.get(place.id);
          if (!entry) {
            const at2 = project(place.latitude, place.longitude);
            const added = {
              key: place.id, id: place.id, name: '', icon: '', status: '',
              latitude: place.latitude, longitude: place.longitude, x: at2.x, y: at2.y, order: index, seen: job.generation,
            };
            this.describe(added, place);
            this.entries.set(added.key, added);
            job.added.push(added);
            taken.push(added);
            return;
          }
          leaving.delete(place.id);
          entry.seen = job.generation;
          let changed = this.describe(entry, place);
          if (entry.latitude !== place.latitude || entry.longitude !== place.longitude) {
            job.moved.push([entry, entry.x, entry.y]);
            const to = project(place.latitude, place.longitude);
            entry.latitude = place.latitude;
            entry.longitude = place.longitude;
            entry.x = to.x;
            entry.y = to.y;
            changed = true;
          }
          if (entry.order !== index) {
            entry.order = index;
            if (job.tour) changed = true;
          }
          if (changed) job.changed.push(entry);
          taken.push(entry);
        });
        order.splice(at, remove, ...taken);
      }
      for (const entry of leaving.values()) {
        this.entries.delete(entry.key);
        job.removed.push(entry);
      }
      // A list grown or shrunk moves the places after the splice: a tour's numbers follow.
      for (let i = shiftFrom; i < order.length; i++) {
        const entry = order[i];
        if (!entry || entry.order === i) continue;
        entry.order = i;
        if (job.tour && entry.seen !== job.generation) job.changed.push(entry);
        entry.seen = job.generation;
      }
      this.refile(job);
      if (job.added.length || job.changed.length || job.removed.length) this.version++;
      return job;
    }

    // Takes a place's name, symbol and status; whether any differed.
    describe(entry, place) {
      const name = typeof place.name === 'string' ? place.name : '';
      const icon = typeof place.icon === 'string' && place.icon ? place.icon : '\u{1F4CD}';
      const status = typeof place.visitStatus === 'string' ? place.visitStatus : '';
      if (entry.name === name && entry.icon === icon && entry.status === status) return false;
      entry.name = name;
      entry.icon = icon;
      entry.status = status;
      return true;
    }

    // One place of the scene: a new marker, a changed one, or nothing to do.
    // Where the scene's `index`th place is kept; the list is written only from the first place that
    // differs from the last scene's order.
    place(job, index, entry) {
      if (!job.order) {
        if (this.order[index] === entry) return;
        job.order = this.order.slice(0, index);
      }
      job.order[index] = entry;
    }

    take(job, place, index) {
      if (!place || typeof place !== 'object' || !validPoint(place)) {
        if (job.order || this.order[index] !== undefined) this.place(job, index, undefined);
        return;
      }
      const id = typeof place.id === 'string' ? place.id : '';
      // Scenes mostly come in the order of the last one: the marker at the same position is tried
      // before the look-up by key.
      let entry = this.order[index];
      if (!entry || entry.id !== id || entry.seen === job.generation || (id === '' && entry.key !== '\u0000' + index)) {
        let key = id === '' ? '\u0000' + index : id;
        entry = this.entries.get(key);
        // A place listed twice (a tour passing by again) keeps one marker per listing.
        if (entry && entry.seen === job.generation) {
          key = id + '\u0000' + index;
          entry = this.entries.get(key);
        }
        if (!entry) {
          this.add(job, place, key, id, index);
          return;
        }
      }
      this.place(job, index, entry);
      job.seen++;
      const name = typeof place.name === 'string' ? place.name : '';
      const icon = typeof place.icon === 'string' && place.icon ? place.icon : '\u{1F4CD}';
      const status = typeof place.visitStatus === 'string' ? place.visitStatus : '';
      entry.seen = job.generation;
      let changed = false;
      if (entry.latitude !== place.latitude || entry.longitude !== place.longitude) {
        job.moved.push([entry, entry.x, entry.y]);
        const at = project(place.latitude, place.longitude);
        entry.latitude = place.latitude;
        entry.longitude = place.longitude;
        entry.x = at.x;
        entry.y = at.y;
        changed = true;
      }
      if (entry.name !== name || entry.icon !== icon || entry.status !== status) {
        entry.name = name;
        entry.icon = icon;
        entry.status = status;
        changed = true;
      }
      if (entry.order !== index) {
        entry.order = index;
        if (job.tour) changed = true;
      }
      if (changed) job.changed.push(entry);
    }

    add(job, place, key, id, index) {
      const at = project(place.latitude, place.longitude);
      const entry = {
        key, id,
        name: typeof place.name === 'string' ? place.name : '',
        icon: typeof place.icon === 'string' && place.icon ? place.icon : '\u{1F4CD}',
        status: typeof place.visitStatus === 'string' ? place.visitStatus : '',
        latitude: place.latitude, longitude: place.longitude, x: at.x, y: at.y, order: index, seen: job.generation,
      };
      this.entries.set(key, entry);
      if (key !== id) this.positional++;
      this.place(job, index, entry);
      job.seen++;
      job.added.push(entry);
    }

    static levelFor(zoom) {
      return Math.max(0, Math.min(GROUP_MAX_ZOOM + 1, Math.floor(zoom + 1e-9)));
    }

    level(number) {
      let level = this.levels.get(number);
      if (level) {
        // Most recently used last: the oldest kept level is the one let go.
        this.levels.delete(number);
        this.levels.set(number, level);
        return level;
      }
      level = { number, size: GROUP_CELL_PX / 2 ** number, cells: new Map(), generation: this.generation };
      for (const entry of this.entries.values()) this.file(level, entry);
      this.levels.set(number, level);
      if (this.levels.size > KEPT_LEVELS) this.levels.delete(this.levels.keys().next().value);
      return level;
    }

    file(level, entry) {
      const cx = Math.floor(entry.x / level.size);
      const cy = Math.floor(entry.y / level.size);
      const key = cellKey(cx, cy);
      let cell = level.cells.get(key);
      if (!cell) {
        cell = { cx, cy, count: 0, sx: 0, sy: 0, members: [] };
        level.cells.set(key, cell);
      }
      cell.count++;
      cell.sx += entry.x;
      cell.sy += entry.y;
      cell.members.push(entry);
    }

    unfile(level, entry, x, y) {
      const key = cellKey(Math.floor(x / level.size), Math.floor(y / level.size));
      const cell = level.cells.get(key);
      if (!cell) return;
      const at = cell.members.indexOf(entry);
      if (at < 0) return;
      cell.members[at] = cell.members[cell.members.length - 1];
      cell.members.pop();
      cell.count--;
      cell.sx -= x;
      cell.sy -= y;
      if (cell.count === 0) level.cells.delete(key);
    }

    // What to draw in `box` (world pixels at zoom 0; it may reach past the world's edges, where the
    // world repeats) at `zoom`: single places {entry, x, y} and groups {count, x, y, members}.
    visible(zoom, box) {
      const number = MarkerStore.levelFor(zoom);
      const level = this.level(number);
      const grouped = number <= GROUP_MAX_ZOOM && !this.tour;
      const across = Math.ceil(WORLD_PX / level.size);
      const items = [];
      for (let copy = Math.floor(box.minX / WORLD_PX); copy <= Math.floor(box.maxX / WORLD_PX); copy++) {
        const offset = copy * WORLD_PX;
        const minX = Math.max(0, box.minX - offset), maxX = Math.min(WORLD_PX, box.maxX - offset);
        if (minX > maxX) continue;
        const x0 = Math.floor(minX / level.size), x1 = Math.min(across - 1, Math.floor(maxX / level.size));
        const y0 = Math.max(0, Math.floor(box.minY / level.size));
        const y1 = Math.min(across - 1, Math.floor(box.maxY / level.size));
        const inside = (x, y) => x >= minX && x <= maxX && y >= box.minY && y <= box.maxY;
        const take = (cell) => {
          if (grouped && cell.count > 1) {
            const x = cell.sx / cell.count, y = cell.sy / cell.count;
            if (inside(x, y)) items.push({ count: cell.count, x: x + offset, y, members: cell.members });
            return;
          }
          for (const entry of cell.members) {
            if (inside(entry.x, entry.y)) items.push({ entry, x: entry.x + offset, y: entry.y });
          }
        };
        // A box of more cells than the level holds is cheaper to answer from the cells held.
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > level.cells.size) {
          for (const cell of level.cells.values()) {
            if (cell.cx >= x0 && cell.cx <= x1 && cell.cy >= y0 && cell.cy <= y1) take(cell);
          }
          continue;
        }
        for (let cy = y0; cy <= y1; cy++) {
          for (let cx = x0; cx <= x1; cx++) {
            const cell = level.cells.get(cellKey(cx, cy));
            if (cell) take(cell);
          }
        }
      }
      return items;
    }
  }

  // The topmost of `items` (drawn in order, each a circle {sx, sy, r} on screen) under a point.
  function hitTest(items, x, y) {
    for (let i = items.length - 1; i >= 0; i--) {
      const item = items[i];
      const dx = item.sx - x, dy = item.sy - y;
      if (dx * dx + dy * dy <= item.r * item.r) return item;
    }
    return null;
  }

  // Labels, most important first, each a box {x, y, width, height} on screen: those that fit
  // without overlapping one placed before them. Boxes are filed in a coarse grid, so each test
  // looks only at its neighbours.
  function placeLabels(candidates, limit = Infinity) {
    const grid = new Map();
    const cell = 128;
    const placed = [];
    for (const label of candidates) {
      if (placed.length >= limit) break;
      const x0 = Math.floor(label.x / cell), x1 = Math.floor((label.x + label.width) / cell);
      const y0 = Math.floor(label.y / cell), y1 = Math.floor((label.y + label.height) / cell);
      let free = true;
      for (let cy = y0; cy <= y1 && free; cy++) {
        for (let cx = x0; cx <= x1 && free; cx++) {
          for (const other of grid.get(cx + ':' + cy) || []) {
            if (label.x < other.x + other.width && other.x < label.x + label.width &&
                label.y < other.y + other.height && other.y < label.y + label.height) {
              free = false;
              break;
            }
          }
        }
      }
      if (!free) continue;
      placed.push(label);
      for (let cy = y0; cy <= y1; cy++) {
        for (let cx = x0; cx <= x1; cx++) {
          const key = cx + ':' + cy;
          if (!grid.has(key)) grid.set(key, []);
          grid.get(key).push(label);
        }
      }
    }
    return placed;
  }

  // Where a country's name goes: on the widest inside stretch of the line of latitude through the
  // centroid of its largest ring (a centroid alone may fall outside a crescent-shaped land). The
  // rings must be continuous across the 180th meridian (continuousOutlines).
  function ringArea(ring) {
    let area = 0;
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      area += ring[j][0] * ring[i][1] - ring[i][0] * ring[j][1];
    }
    return area / 2;
  }

  function labelPoint(ring) {
    const area = ringArea(ring);
    if (area === 0) return null;
    let cx = 0, cy = 0;
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const f = ring[j][0] * ring[i][1] - ring[i][0] * ring[j][1];
      cx += (ring[j][0] + ring[i][0]) * f;
      cy += (ring[j][1] + ring[i][1]) * f;
    }
    cx /= 6 * area;
    cy /= 6 * area;
    const crossings = [];
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const [xa, ya] = ring[j], [xb, yb] = ring[i];
      if ((ya <= cy) !== (yb <= cy)) crossings.push(xa + ((cy - ya) * (xb - xa)) / (yb - ya));
    }
    crossings.sort((a, b) => a - b);
    let best = null;
    for (let i = 0; i + 1 < crossings.length; i += 2) {
      if (!best || crossings[i + 1] - crossings[i] > best[1] - best[0]) best = [crossings[i], crossings[i + 1]];
    }
    const longitude = best ? (best[0] + best[1]) / 2 : cx;
    return { latitude: cy, longitude: ((((longitude + 180) % 360) + 360) % 360) - 180 };
  }

  // One label per named country, the largest lands first.
  function countryLabels(collection) {
    const labels = [];
    for (const feature of (collection && collection.features) || []) {
      const name = feature.properties && feature.properties.name;
      const geometry = feature.geometry;
      if (!name || !geometry) continue;
      const polygons = geometry.type === 'Polygon' ? [geometry.coordinates]
        : geometry.type === 'MultiPolygon' ? geometry.coordinates : [];
      let largest = null, largestArea = 0;
      for (const polygon of polygons) {
        const area = Math.abs(ringArea(polygon[0] || []));
        if (area > largestArea) {
          largest = polygon[0];
          largestArea = area;
        }
      }
      const at = largest && labelPoint(largest);
      if (at) labels.push({ name, latitude: at.latitude, longitude: at.longitude, area: largestArea });
    }
    return labels.sort((a, b) => b.area - a.area);
  }

  // The least population a city needs for its name to show at `zoom`; none below the first level.
  function cityPopulationFor(zoom) {
    if (zoom < 4) return Infinity;
    if (zoom < 5) return 2000000;
    if (zoom < 6) return 700000;
    if (zoom < 7) return 250000;
    if (zoom < 8) return 80000;
    return 0;
  }

  // Where a tooltip of `size` goes for the pointer at `point` in a view of `view` size: below and
  // after the pointer, else before or above it where the view's edge would cut it, and never out of
  // the view (a tip wider than the view starts at its edge).
  function tooltipPosition(point, size, view, offset = 14) {
    const along = (at, extent, room) => {
      if (at + offset + extent <= room) return at + offset;
      if (at - offset - extent >= 0) return at - offset - extent;
      return Math.max(0, room - extent);
    };
    return { left: along(point.x, size.width, view.width), top: along(point.y, size.height, view.height) };
  }

  const core = {
    tooltipPosition, fold, distance, route, distanceForZoom, zoomForDistance, boxOf, continuousOutlines, Gazetteer, Borders, answer,
    validPoint, MIN_ZOOM, MAX_ZOOM, WORLD_PX, project, MarkerStore, hitTest, placeLabels, labelPoint, countryLabels,
    cityPopulationFor, GROUP_CELL_PX, GROUP_MAX_ZOOM,
  };
  if (typeof module === 'object' && module.exports) module.exports = core;
  root.orvantaMapCore = core;
})(typeof window !== 'undefined' ? window : globalThis);

// The page itself, in the browser.
(function () {
  'use strict';
  if (typeof window === 'undefined' || typeof document === 'undefined') return;
  const core = window.orvantaMapCore;
  // Work on a scene per frame, so that a drag or a zoom never waits for a large one.
  const CHUNK_MS = 8;
  const MARKER_RADIUS = 15;
  const EMOJI_FONT = '"Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji", sans-serif';
  const LABEL_FONT = 'sans-serif';
  const STATUS_COLOURS = { visited: '#15803d', wish: '#7c3aed' };
  const NO_STATUS_COLOUR = '#475569';
  let gazetteer = null;
  let map = null;
  let config = null;
  let scene = null;
  let layers = null;
  let placesLayer = null;
  let tooltip = null;
  let programmaticMove = 0;
  let camera = { heading: 0, pitch: 0 };
  const store = new core.MarkerStore();
  let job = null;
  let countries = null;
  let cityOrder = null;
  const stats = { applyMs: 0, laterChunksMs: 0, drawMs: 0, draws: 0, drawnAt: 0, items: 0, updates: 0 };
  let drawnWaiters = [];
  let markersReported = false;
  let lastTakenAt = 0, lastChunks = 0;

  function cities() {
    if (!gazetteer) gazetteer = new core.Gazetteer(window.orvantaCities || []);
    return gazetteer;
  }

  // Built on the first geography request, on rings made continuous across the 180th meridian (a
  // ring that jumps from one edge of the world to the other would hold points it does not); the
  // drawing does the same to the same outlines, once.
  let countryBorders = null;
  function borders() {
    if (!countryBorders) countryBorders = new core.Borders(core.continuousOutlines(window.orvantaCountries));
    return countryBorders;
  }

  // The cities by population, most populous first, with their world pixels at zoom 0.
  function cityIndex() {
    if (cityOrder) return cityOrder;
    const rows = cities().rows;
    const order = rows.map((_, index) => index).sort((a, b) => rows[b][5] - rows[a][5]);
    const x = new Float64Array(rows.length), y = new Float64Array(rows.length);
    rows.forEach((row, index) => {
      const at = core.project(row[3], row[4]);
      x[index] = at.x;
      y[index] = at.y;
    });
    cityOrder = { order, x, y };
    return cityOrder;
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

  function dark() {
    return !!(scene && scene.dark === true);
  }

  // Pictures drawn once and stamped many times: a marker per symbol and status, a group per count.
  const sprites = new Map();
  function ratio() {
    return window.devicePixelRatio || 1;
  }

  function sprite(key, size, paint) {
    const full = key + '|' + (dark() ? 'd' : 'l') + '|' + ratio();
    let picture = sprites.get(full);
    if (picture) return picture;
    if (sprites.size > 4000) sprites.clear();
    picture = document.createElement('canvas');
    picture.width = picture.height = Math.ceil(size * ratio());
    const g = picture.getContext('2d');
    g.scale(ratio(), ratio());
    paint(g, size);
    sprites.set(full, picture);
    return picture;
  }

  // The user's places: a disc outlined in the colour of their visit status with their symbol, so
  // that none looks like a city's plain dot.
  function markerSprite(icon, status) {
    const size = MARKER_RADIUS * 2 + 4;
    return sprite('m' + status + '|' + icon, size, (g) => {
      const c = size / 2;
      g.beginPath();
      g.arc(c, c, MARKER_RADIUS - 1.5, 0, 2 * Math.PI);
      g.fillStyle = dark() ? '#1e293b' : '#ffffff';
      g.shadowColor = 'rgba(0, 0, 0, 0.35)';
      g.shadowBlur = 3;
      g.fill();
      g.shadowBlur = 0;
      g.lineWidth = 3;
      g.strokeStyle = STATUS_COLOURS[status] || NO_STATUS_COLOUR;
      g.stroke();
      g.font = '17px ' + EMOJI_FONT;
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      g.fillText(icon, c, c + 1);
    });
  }

  function groupRadius(count) {
    return count < 10 ? 14 : count < 100 ? 16 : count < 1000 ? 19 : count < 10000 ? 22 : 25;
  }

  function groupSprite(count) {
    const r = groupRadius(count);
    const size = r * 2 + 4;
    return sprite('g' + count, size, (g) => {
      const c = size / 2;
      g.beginPath();
      g.arc(c, c, r, 0, 2 * Math.PI);
      g.fillStyle = 'rgba(36, 99, 235, 0.25)';
      g.fill();
      g.beginPath();
      g.arc(c, c, r - 4, 0, 2 * Math.PI);
      g.fillStyle = '#2463eb';
      g.fill();
      g.lineWidth = 1.5;
      g.strokeStyle = '#ffffff';
      g.stroke();
      g.fillStyle = '#ffffff';
      g.font = 'bold ' + (count < 10000 ? 12 : 11) + 'px ' + LABEL_FONT;
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      g.fillText(count >= 10000 ? Math.round(count / 1000) + 'k' : String(count), c, c + 0.5);
    });
  }

  const textWidths = new Map();
  function textWidth(g, font, text) {
    const key = font + '|' + text;
    let width = textWidths.get(key);
    if (width === undefined) {
      if (textWidths.size > 20000) textWidths.clear();
      g.font = font;
      width = g.measureText(text).width;
      textWidths.set(key, width);
    }
    return width;
  }

  // Country and city names, placed without overlaps: the countries first, the largest lands first;
  // then the cities, the most populous first. Each copy of the world in view gets its own.
  function labelCandidates(g, zoom, bounds, origin, scale) {
    const candidates = [];
    const world = core.WORLD_PX * scale;
    const copies = (x, add) => {
      let at = x - origin.x;
      at -= Math.ceil((at - bounds.min.x) / world) * world;
      for (; at <= bounds.max.x + world; at += world) add(at);
    };
    if (zoom < 7 && countries) {
      const font = (zoom < 3 ? '600 11px ' : '600 12px ') + LABEL_FONT;
      for (const country of countries) {
        // A land too small to hold its name at this zoom waits for a closer one.
        if (Math.sqrt(country.area) * scale < 3) break;
        const width = textWidth(g, font, country.name);
        const y = country.y * scale - origin.y;
        if (y < bounds.min.y || y > bounds.max.y) continue;
        copies(country.x * scale, (x) => {
          if (x + width / 2 < bounds.min.x || x - width / 2 > bounds.max.x) return;
          candidates.push({ kind: 'country', text: country.name, font, x: x - width / 2 - 2, y: y - 8, width: width + 4,
            height: 16, tx: x, ty: y });
        });
      }
    }
    const least = core.cityPopulationFor(zoom);
    if (least !== Infinity) {
      const index = cityIndex();
      const rows = cities().rows;
      const font = '12px ' + LABEL_FONT;
      for (const at of index.order) {
        const row = rows[at];
        if (row[5] < least) break;
        const y = index.y[at] * scale - origin.y;
        if (y < bounds.min.y || y > bounds.max.y) continue;
        copies(index.x[at] * scale, (x) => {
          if (x < bounds.min.x - 200 || x > bounds.max.x) return;
          const width = textWidth(g, font, row[0]);
          candidates.push({ kind: 'city', city: at, text: row[0], font, x: x - 4, y: y - 8, width: width + 12, height: 16,
            tx: x + 7, ty: y, px: x, py: y });
        });
      }
    }
    return candidates;
  }

  // The canvas the user's places, the cities and the names are drawn on. It reaches half a view
  // beyond each edge, so a drag shows what is already drawn; only what lies in it is drawn and
  // hit-tested.
  const PlaceCanvas = L.Renderer.extend({
    options: { padding: 0.5 },

    getEvents() {
      const events = L.Renderer.prototype.getEvents.call(this);
      events.move = this._onMove;
      return events;
    },

    _initContainer() {
      this._container = document.createElement('canvas');
      this._container.className = 'places-canvas';
      this._ctx = this._container.getContext('2d');
      this.items = [];
    },

    _destroyContainer() {
      L.DomUtil.remove(this._container);
      delete this._ctx;
      delete this._container;
    },

    _update() {
      if (this._map._animatingZoom && this._bounds) return;
      L.Renderer.prototype._update.call(this);
      const b = this._bounds, size = b.getSize(), r = ratio();
      L.DomUtil.setPosition(this._container, b.min);
      this._container.width = Math.round(size.x * r);
      this._container.height = Math.round(size.y * r);
      this._container.style.width = size.x + 'px';
      this._container.style.height = size.y + 'px';
      this.draw();
    },

    // A drag that reaches past what was drawn draws anew; a drag within it costs nothing.
    _onMove() {
      if (!this._bounds || this._map._animatingZoom) return;
      const size = this._map.getSize();
      const topLeft = this._map.containerPointToLayerPoint([0, 0]);
      const b = this._bounds;
      if (topLeft.x < b.min.x || topLeft.y < b.min.y || topLeft.x + size.x > b.max.x || topLeft.y + size.y > b.max.y) {
        this._update();
      }
    },

    redraw() {
      if (this._map && this._bounds) this.draw();
    },

    draw() {
      const started = performance.now();
      const g = this._ctx;
      const b = this._bounds;
      const r = ratio();
      g.setTransform(r, 0, 0, r, 0, 0);
      g.clearRect(0, 0, this._container.width, this._container.height);
      g.translate(-b.min.x, -b.min.y);
      const zoom = this._zoom;
      const scale = 2 ** zoom;
      const origin = this._map.getPixelOrigin();
      let visible = [];
      if (store.size > 0) {
        const margin = (MARKER_RADIUS + 30) / scale;
        const box = {
          minX: (b.min.x + origin.x) / scale - margin, maxX: (b.max.x + origin.x) / scale + margin,
          minY: (b.min.y + origin.y) / scale - margin, maxY: (b.max.y + origin.y) / scale + margin,
        };
        visible = store.visible(zoom, box);
        // Lower on screen is nearer: drawn later, on top.
        if (!store.tour) visible.sort((p, q) => p.y - q.y);
        else visible.sort((p, q) => (p.entry ? p.entry.order : 0) - (q.entry ? q.entry.order : 0));
      }
      // Names keep clear of the markers.
      const obstacles = visible.length > 3000 ? [] : visible.map((item) => {
        const half = item.entry ? MARKER_RADIUS : groupRadius(item.count);
        return { kind: 'marker', x: item.x * scale - origin.x - half, y: item.y * scale - origin.y - half,
          width: 2 * half, height: 2 * half };
      });
      const labels = core.placeLabels(obstacles.concat(labelCandidates(g, zoom, b, origin, scale)), obstacles.length + 400)
        .filter((label) => label.kind !== 'marker');
      const points = [];
      for (const label of labels) {
        this.paintLabel(g, label);
        if (label.kind === 'city' && scene && scene.selectablePOIs === true) {
          points.push({ sx: label.px, sy: label.py, r: 9, city: label.city });
        }
      }
      const markers = visible.map((item) => this.placed(item, scale, origin));
      for (const item of markers) this.paintItem(g, item);
      this.labels = labels;
      this.labelsAvoidMarkers = obstacles.length > 0;
      this.points = points;
      this.markers = markers;
      this.items = points.concat(markers);
      this.drawn = { zoom, x: origin.x, y: origin.y, left: b.min.x, top: b.min.y, right: b.max.x, bottom: b.max.y };
      this.drew(started);
    },

    // A drawn item in the canvas's coordinates: what is hit-tested and painted.
    placed(item, scale, origin) {
      const sx = item.x * scale - origin.x, sy = item.y * scale - origin.y;
      if (item.entry) return { sx, sy, r: MARKER_RADIUS, entry: item.entry };
      return { sx, sy, r: groupRadius(item.count), members: item.members, count: item.count };
    },

    paintItem(g, item) {
      const picture = item.entry ? markerSprite(item.entry.icon, item.entry.status) : groupSprite(item.count);
      const size = picture.width / ratio();
      g.drawImage(picture, item.sx - size / 2, item.sy - size / 2, size, size);
      if (item.entry && store.tour) this.number(g, item.entry.order + 1, item.sx + MARKER_RADIUS - 2, item.sy - MARKER_RADIUS + 2);
    },

    paintLabel(g, label) {
      g.textBaseline = 'middle';
      g.lineJoin = 'round';
      const halo = dark() ? 'rgba(13, 26, 38, 0.85)' : 'rgba(255, 255, 255, 0.9)';
      g.font = label.font;
      if (label.kind === 'country') {
        g.textAlign = 'center';
        g.lineWidth = 3;
        g.strokeStyle = halo;
        g.strokeText(label.text, label.tx, label.ty);
        g.fillStyle = dark() ? '#9fb3c8' : '#5b5448';
        g.fillText(label.text, label.tx, label.ty);
        return;
      }
      g.beginPath();
      g.arc(label.px, label.py, 3.5, 0, 2 * Math.PI);
      g.fillStyle = dark() ? '#cbd5e1' : '#334155';
      g.fill();
      g.lineWidth = 1.5;
      g.strokeStyle = halo;
      g.stroke();
      g.textAlign = 'left';
      g.lineWidth = 3;
      g.strokeText(label.text, label.tx, label.ty);
      g.fillStyle = dark() ? '#e2e8f0' : '#1f2933';
      g.fillText(label.text, label.tx, label.ty);
    },

    // Draws again only around a small change (the grid cells that held or now hold a changed
    // place: a group's mark stands anywhere in its cell), keeping the rest of the picture and the
    // names where they were placed. A scene of one new place among 100,000 then costs a few cells
    // rather than the whole canvas and its names. Says whether it could; if not, the whole canvas
    // must be drawn.
    drawChanges(done) {
      const map = this._map, b = this._bounds, last = this.drawn;
      const count = done.added.length + done.changed.length + done.removed.length + done.moved.length;
      if (!map || !b || !last || map._animatingZoom || count > 32) return false;
      const zoom = this._zoom, origin = map.getPixelOrigin();
      if (last.zoom !== zoom || last.x !== origin.x || last.y !== origin.y || last.left !== b.min.x || last.top !== b.min.y
        || last.right !== b.max.x || last.bottom !== b.max.y) return false;
      const started = performance.now();
      const scale = 2 ** zoom, world = core.WORLD_PX * scale;
      const cell = (core.GROUP_CELL_PX / 2 ** core.MarkerStore.levelFor(zoom)) * scale;
      // How far a mark reaches past its centre: a group's disc, a marker with a tour's number.
      const reach = store.tour ? MARKER_RADIUS + 30 : 30;
      let rects = [];
      const around = (x, y) => {
        const left = Math.floor((x * scale) / cell) * cell - origin.x, top = Math.floor((y * scale) / cell) * cell - origin.y;
        let copy = left - Math.ceil((left + cell - b.min.x) / world) * world;
        for (; copy <= b.max.x; copy += world) {
          if (copy + cell < b.min.x) continue;
          rects.push({ left: copy - reach, top: top - reach, right: copy + cell + reach, bottom: top + cell + reach });
        }
      };
      for (const list of [done.added, done.changed, done.removed]) for (const entry of list) around(entry.x, entry.y);
      for (const [, x, y] of done.moved) around(x, y);
      const meets = (r, q) => r.left <= q.right && q.left <= r.right && r.top <= q.bottom && q.top <= r.bottom;
      const boxOf = (label) => ({ left: label.x - 3, top: label.y - 3, right: label.x + label.width + 3, bottom: label.y + label.height + 3 });
      const merge = () => {
        for (let i = 0; i < rects.length; i++) {
          for (let j = i + 1; j < rects.length; j++) {
            const r = rects[i], q = rects[j];
            if (!meets(r, q)) continue;
            rects[i] = { left: Math.min(r.left, q.left), top: Math.min(r.top, q.top),
              right: Math.max(r.right, q.right), bottom: Math.max(r.bottom, q.bottom) };
            rects.splice(j, 1);
            j = i;
          }
        }
      };
      merge();
      // The marks in and near the changed cells, as the whole drawing would have them now.
      const reaches = (item) => rects.some((r) => item.sx >= r.left - reach && item.sx <= r.right + reach
        && item.sy >= r.top - reach && item.sy <= r.bottom + reach);
      const fresh = new Map();
      const query = () => {
        for (const r of rects) {
          const pad = reach + 1;
          const box = { minX: (r.left - pad + origin.x) / scale, maxX: (r.right + pad + origin.x) / scale,
            minY: (r.top - pad + origin.y) / scale, maxY: (r.bottom + pad + origin.y) / scale };
          for (const item of store.visible(zoom, box)) {
            const drawn = this.placed(item, scale, origin);
            const key = item.entry ? item.entry.key : drawn.sx + ',' + drawn.sy + ',' + item.count;
            if (!fresh.has(key) && reaches(drawn)) fresh.set(key, drawn);
          }
        }
      };
      // A name that a mark now covers goes, so it takes its whole box into the drawing.
      let labels = this.labels;
      if (this.labelsAvoidMarkers) {
        query();
        const covered = new Set();
        for (const label of labels) {
          const box = boxOf(label);
          if (!rects.some((r) => meets(r, box))) continue;
          for (const item of fresh.values()) {
            const half = item.r;
            if (meets(box, { left: item.sx - half, top: item.sy - half, right: item.sx + half, bottom: item.sy + half })) {
              covered.add(label);
              rects.push(box);
              break;
            }
          }
        }
        if (covered.size > 0) {
          labels = labels.filter((label) => !covered.has(label));
          merge();
          fresh.clear();
        }
      }
      if (fresh.size === 0) query();
      const markers = this.markers.filter((item) => !reaches(item));
      for (const item of fresh.values()) markers.push(item);
      if (store.tour) markers.sort((p, q) => (p.entry ? p.entry.order : 0) - (q.entry ? q.entry.order : 0));
      else markers.sort((p, q) => p.sy - q.sy);

      const g = this._ctx, r = ratio();
      g.save();
      g.setTransform(r, 0, 0, r, 0, 0);
      g.translate(-b.min.x, -b.min.y);
      g.beginPath();
      for (const q of rects) g.rect(q.left, q.top, q.right - q.left, q.bottom - q.top);
      g.clip();
      for (const q of rects) g.clearRect(q.left, q.top, q.right - q.left, q.bottom - q.top);
      for (const label of labels) if (rects.some((q) => meets(q, boxOf(label)))) this.paintLabel(g, label);
      for (const item of markers) {
        const half = item.r + (item.entry && store.tour ? 30 : 4);
        if (rects.some((q) => meets(q, { left: item.sx - half, top: item.sy - half, right: item.sx + half, bottom: item.sy + half }))) {
          this.paintItem(g, item);
        }
      }
      g.restore();
      if (labels.length !== this.labels.length) {
        this.labels = labels;
        const kept = new Set(labels.filter((label) => label.kind === 'city').map((label) => label.city));
        this.points = this.points.filter((point) => kept.has(point.city));
      }
      this.markers = markers;
      this.items = this.points.concat(markers);
      this.drew(started);
      return true;
    },

    drew(started) {
      stats.drawMs = performance.now() - started;
      stats.draws++;
      stats.items = this.items.length;
      if (!job) {
        stats.drawnAt = performance.now();
        // The first picture that holds every place of a scene with places: the program notes when
        // the user first sees the archive on the map.
        if (!markersReported && store.size > 0) {
          markersReported = true;
          emit({ type: 'markersDrawn', places: store.size, sinceScene: Math.round(performance.now() - lastTakenAt),
            frames: lastChunks, drawMs: Math.round(stats.drawMs) });
        }
        const waiting = drawnWaiters;
        drawnWaiters = [];
        waiting.forEach((resolve) => resolve());
      }
    },

    number(g, value, x, y) {
      const text = String(value);
      g.font = 'bold 11px ' + LABEL_FONT;
      const width = Math.max(16, g.measureText(text).width + 6);
      g.beginPath();
      g.roundRect ? g.roundRect(x - width / 2, y - 8, width, 16, 8) : g.rect(x - width / 2, y - 8, width, 16);
      g.fillStyle = '#2463eb';
      g.fill();
      g.fillStyle = '#ffffff';
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      g.fillText(text, x, y + 0.5);
    },

    hit(layerPoint) {
      return core.hitTest(this.items || [], layerPoint.x, layerPoint.y);
    },
  });

  let drawRequested = false;
  function requestDraw() {
    if (drawRequested || !placesLayer) return;
    drawRequested = true;
    requestAnimationFrame(() => {
      drawRequested = false;
      placesLayer.redraw();
    });
  }

  // A scene's places go to the store in slices of a few milliseconds, one per frame.
  function applyPlaces(places, tour) {
    const overtaken = job;
    job = store.begin(places, tour);
    job.takenAt = performance.now();
    // What the overtaken scene added may not have been drawn yet.
    if (overtaken) job.forceDraw = true;
    pump();
  }

  function pump() {
    if (!job) return;
    const current = job;
    const started = performance.now();
    const done = store.step(current, started + CHUNK_MS, () => performance.now());
    if (done) {
      store.finish(current);
      job = null;
      lastTakenAt = current.takenAt;
      lastChunks = current.chunks + 1;
    }
    const spent = performance.now() - started;
    stats.applyMs = spent;
    if (current.chunks++ > 0) stats.laterChunksMs += spent;
    if (!done) {
      requestAnimationFrame(pump);
      // A large first scene shows as it comes in.
      if (current.added.length > 0) requestDraw();
    } else if (touchesView(current)) {
      requestDraw();
    } else if (!drawRequested) {
      // Nothing to draw: whoever waits for the scene to show has it now.
      settleWaiters();
    }
  }

  function settleWaiters() {
    const waiting = drawnWaiters;
    drawnWaiters = [];
    waiting.forEach((resolve) => resolve());
  }

  // A scene's differences, taken at once: a small change is drawn in place right away, so it shows
  // in the next frame; a large one waits for the whole canvas in the next frame.
  function applyChanges(done, forceDraw) {
    if (forceDraw) requestDraw();
    else if (!touchesView(done)) {
      if (!drawRequested) settleWaiters();
    } else if (drawRequested || !placesLayer.drawChanges(done)) requestDraw();
  }

  // Whether what a scene changed can show on the canvas as drawn: a change far outside it (or no
  // change at all) leaves the picture as it is.
  function touchesView(done) {
    const b = placesLayer && placesLayer._bounds;
    const count = done.added.length + done.changed.length + done.removed.length + done.moved.length;
    if (done.forceDraw || done.tourChanged) return true;
    if (count === 0) return false;
    if (!b || !map || count > 256) return true;
    const scale = 2 ** placesLayer._zoom;
    const origin = map.getPixelOrigin();
    const world = core.WORLD_PX * scale;
    // A group's mark stands anywhere in its cell: a change a cell away may still move it.
    const margin = core.GROUP_CELL_PX + MARKER_RADIUS * 2;
    const near = (x, y) => {
      let lx = x * scale - origin.x;
      const ly = y * scale - origin.y;
      if (ly < b.min.y - margin || ly > b.max.y + margin) return false;
      lx -= Math.floor((lx - (b.min.x - margin)) / world) * world;
      return lx <= b.max.x + margin;
    };
    const entries = [done.added, done.changed, done.removed];
    for (const list of entries) for (const entry of list) if (near(entry.x, entry.y)) return true;
    for (const [, x, y] of done.moved) if (near(x, y)) return true;
    return false;
  }

  function showTooltip(text, point) {
    if (!tooltip) return;
    tooltip.textContent = text;
    tooltip.hidden = !text;
    if (text) {
      // A place by the map's edge keeps its name whole: the view clips what runs past it.
      const view = map.getSize();
      const at = core.tooltipPosition(point, { width: tooltip.offsetWidth, height: tooltip.offsetHeight },
        { width: view.x, height: view.y });
      tooltip.style.left = at.left + 'px';
      tooltip.style.top = at.top + 'px';
    }
  }

  function pointedItem(event) {
    return placesLayer ? placesLayer.hit(event.layerPoint) : null;
  }

  function openGroup(item) {
    let south = 90, north = -90, west = 180, east = -180;
    for (const entry of item.members) {
      south = Math.min(south, entry.latitude);
      north = Math.max(north, entry.latitude);
      west = Math.min(west, entry.longitude);
      east = Math.max(east, entry.longitude);
    }
    map.fitBounds([[south, west], [north, east]], { padding: [48, 48], maxZoom: core.GROUP_MAX_ZOOM + 1 });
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
      keyboard: true,
      // Outlines and lines reach half a view past each edge, so a drag does not uncover blank land.
      renderer: L.svg({ padding: 0.5 }),
    });
    // The top-left corner belongs to the program's own controls (the full-screen map's close button).
    L.control.zoom({ position: 'topright' }).addTo(map);
    map.attributionControl.setPrefix(false);
    map.attributionControl.addAttribution('Natural Earth · GeoNames');
    if (window.orvantaCountries) {
      const outlines = core.continuousOutlines(window.orvantaCountries);
      L.geoJSON(outlines, { interactive: false, className: 'country' }).addTo(map);
      countries = core.countryLabels(outlines).map((country) => {
        const at = core.project(country.latitude, country.longitude);
        // The label's test of size: the land's area in world pixels at zoom 0.
        const degreesToPx = core.WORLD_PX / 360;
        return { name: country.name, x: at.x, y: at.y, area: country.area * degreesToPx * degreesToPx };
      });
    }
    const tiles = tileUrl();
    if (tiles) L.tileLayer(tiles, { maxZoom: core.MAX_ZOOM }).addTo(map);
    layers = {
      lines: L.layerGroup().addTo(map),
      selection: L.layerGroup().addTo(map),
      user: L.layerGroup().addTo(map),
    };
    // Names and places above the land and the route lines, below the selected place.
    map.createPane('places').style.zIndex = 450;
    placesLayer = new PlaceCanvas({ pane: 'places' });
    map.addLayer(placesLayer);
    tooltip = document.createElement('div');
    tooltip.id = 'place-tooltip';
    tooltip.setAttribute('role', 'tooltip');
    tooltip.hidden = true;
    element.appendChild(tooltip);
    moveTo([20, 0], 2);
    map.on('click', (e) => {
      const item = pointedItem(e);
      if (!item) page.tapMap(e.latlng.lat, e.latlng.lng);
      else if (item.entry) page.selectPlace(item.entry.id);
      else if (item.members) openGroup(item);
      else if (item.city !== undefined) page.selectPoi(item.city);
    });
    map.on('mousemove', (e) => {
      const item = pointedItem(e);
      element.classList.toggle('pointing', !!item);
      showTooltip(item && item.entry ? item.entry.name : '', e.containerPoint);
    });
    map.on('mouseout movestart zoomstart', () => showTooltip('', null));
    map.on('moveend', () => {
      if (programmaticMove === 0) page.cameraMoved();
    });
  }

  function markerIcon(place, className) {
    const html = document.createElement('div');
    html.className = 'marker ' + className + (place.visitStatus === 'visited' ? ' visited' : '');
    const emoji = document.createElement('span');
    emoji.className = 'emoji';
    emoji.textContent = place.icon || '\u{1F4CD}';
    html.appendChild(emoji);
    return L.divIcon({ html, className: 'marker-box', iconSize: [40, 40], iconAnchor: [20, 20] });
  }

  // What is drawn as page elements: route lines, the selection and the user's position (a few
  // elements, drawn anew with each scene); the places are the canvas's.
  function drawOverlays() {
    document.body.classList.toggle('dark', dark());
    layers.lines.clearLayers();
    layers.selection.clearLayers();
    layers.user.clearLayers();
    (scene.routeLines || []).forEach((line) => {
      const points = (Array.isArray(line) ? line : []).filter(core.validPoint).map((p) => [p.latitude, p.longitude]);
      if (points.length > 1) layers.lines.addLayer(L.polyline(points, { className: 'route' }));
    });
    const selected = scene.selected;
    if (selected && core.validPoint(selected)) {
      const at = [selected.latitude, selected.longitude];
      layers.selection.addLayer(L.circleMarker(at, { radius: 22, className: 'selected', interactive: false }));
      if (typeof selected.icon === 'string' && selected.icon) {
        // Not a target of its own: a click goes through to the place drawn beneath it.
        const marker = L.marker(at, { icon: markerIcon(selected, 'selected-place'), interactive: false, keyboard: false });
        layers.selection.addLayer(marker);
      }
    }
    if (scene.showUserLocation === true && scene.userCoordinate && core.validPoint(scene.userCoordinate)) {
      layers.user.addLayer(
        L.circleMarker([scene.userCoordinate.latitude, scene.userCoordinate.longitude],
          { radius: 7, className: 'user', pane: 'markerPane' }),
      );
    }
  }

  let lastDark = null;
  // The revision of the place list the page holds, as the program numbered it; null when unknown.
  let placesRevision = null;
  // `held` names the scene's place list (`revision`) and, with `changes`, gives it as differences
  // from the list of revision `base`, the scene then having no places. False when the page does
  // not hold that list or cannot take the differences: nothing is changed, and the program sends the
  // whole scene.
  function applyScene(next, move, held) {
    const given = next && typeof next === 'object' ? next : null;
    const changes = held && typeof held === 'object' && Array.isArray(held.changes) ? held.changes : null;
    let patched = null;
    let finishedEarly = false;
    if (changes) {
      if (!map || !given || placesRevision === null || held.base !== placesRevision) return false;
      // Differences from a scene still being read: read the rest of it first.
      if (job) {
        const current = job;
        job = null;
        store.step(current, Infinity);
        store.finish(current);
        finishedEarly = true;
      }
      patched = store.patch(changes, given.tour === true);
      if (!patched) {
        // What was read early still has to be drawn.
        if (finishedEarly) requestDraw();
        return false;
      }
    }
    scene = given;
    placesRevision = held && typeof held === 'object' && Number.isInteger(held.revision) ? held.revision : null;
    if (!map || !scene) return true;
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
    drawOverlays();
    if (lastDark !== dark()) {
      lastDark = dark();
      requestDraw();
    }
    if (patched) {
      lastTakenAt = performance.now();
      lastChunks = 1;
      applyChanges(patched, finishedEarly);
    }
    else applyPlaces(scene.places, scene.tour === true);
    // The places live in the store now; the scene keeps the rest.
    scene = Object.assign({}, scene, { places: undefined });
    return true;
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
      let known = !!store.get(id);
      if (!known && id === '') for (const entry of store.entries.values()) if (entry.id === '') { known = true; break; }
      if (known) emit({ type: 'placeSelected', id });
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
    // What zooming out until every place is in view does.
    showAllPlaces() {
      let south = 90, north = -90, west = 180, east = -180;
      for (const entry of store.entries.values()) {
        if (!Number.isFinite(entry.latitude) || !Number.isFinite(entry.longitude)) continue;
        south = Math.min(south, entry.latitude);
        north = Math.max(north, entry.latitude);
        west = Math.min(west, entry.longitude);
        east = Math.max(east, entry.longitude);
      }
      if (map && south <= north) map.fitBounds([[south, west], [north, east]], { padding: [48, 48], animate: false });
    },
    // For tests and measurements: the markers kept, what the last drawing showed, and a promise
    // kept once every place of the current scene is drawn.
    markerCount: () => store.size,
    markerPicture: (icon, status) => markerSprite(icon, status),
    zoom: () => (map ? map.getZoom() : null),
    drawnItems: () => (placesLayer ? placesLayer.items : []),
    drawnLabels: () => (placesLayer && placesLayer.labels ? placesLayer.labels.map((label) => ({ kind: label.kind, text: label.text })) : []),
    tooltipText: () => (tooltip && !tooltip.hidden ? tooltip.textContent : ''),
    stats: () => Object.assign({ pending: !!job }, stats),
    whenDrawn() {
      if (!job && !drawRequested) return Promise.resolve();
      return new Promise((resolve) => drawnWaiters.push(resolve));
    },
    // Where a place's marker (or a drawn item) is, in the page's coordinates, when drawn on its own.
    markerPosition(id, drawnItem) {
      if (!map || !placesLayer) return null;
      const item = drawnItem || (placesLayer.items || []).find((drawn) => drawn.entry && drawn.entry.id === id);
      if (!item) return null;
      const point = map.layerPointToContainerPoint([item.sx, item.sy]);
      const box = map.getContainer().getBoundingClientRect();
      return { x: point.x + box.left, y: point.y + box.top };
    },
  };

  const orvanta = {
    async boot(given) {
      config = given && typeof given === 'object' ? given : {};
      if (config.render === true) {
        createMap();
        // The program counts the boot's scene as the place list of revision 0.
        applyScene(config.scene, true, { revision: 0 });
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
    update(next, move, held) {
      // Counted so that a measurement can tell a window event that cost the page nothing.
      stats.updates++;
      return applyScene(next, move === true, held);
    },
    async request(method, args) {
      return core.answer(cities(), method, args, method === 'geography' ? borders() : null);
    },
  };
  Object.defineProperty(orvanta, 'page', { value: page });
  window.orvanta = orvanta;
})();
