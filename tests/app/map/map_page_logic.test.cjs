// The map page's own arithmetic and gazetteer, run by node's test runner.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const source = process.env.ORVANTA_SOURCE_DIR || path.join(__dirname, '..', '..', '..');
const core = require(path.join(source, 'app', 'assets', 'desktop_maps', 'page.js'));

// [name, state, country, latitude, longitude, population]
const rows = [
  ['Paris', 'Île-de-France', 'FR', 48.85341, 2.3488, 2138551],
  ['Paris', 'Texas', 'US', 33.66094, -95.55551, 24782],
  ['Zurich', 'Canton of Zurich', 'CH', 47.36667, 8.55, 341730],
  ['Saint-Paris-le-Haut', 'Nowhere', 'FR', 45, 3, 15000],
  ['Parisot', 'Occitanie', 'FR', 44.26, 1.86, 20000],
  ['Suva', 'Central', 'FJ', -18.14161, 178.44149, 77366],
  ['Apia', 'Tuamasaga', 'WS', -13.83333, -171.76666, 40407],
  ['Longyearbyen', 'Svalbard', 'SJ', 78.2186, 15.64007, 2060],
  ['Porto Alegre', 'Rio Grande do Sul', 'BR', -30.03, -51.23, 1488252],
  ['Porto Velho', 'Rondônia', 'BR', -8.76, -63.9, 428527],
  ['Porto', 'Porto', 'PT', 41.15, -8.61, 249633],
];
const gazetteer = new core.Gazetteer(rows);

test('zoom and camera distance round trip within 1 %', () => {
  for (const [zoom, latitude, height] of [[1, 0, 600], [5.5, 48.8, 800], [12.25, -33.9, 400], [18, 78, 1080]]) {
    const distance = core.distanceForZoom(zoom, latitude, height);
    assert.ok(Math.abs(core.zoomForDistance(distance, latitude, height) - zoom) / zoom < 0.01);
    const back = core.distanceForZoom(core.zoomForDistance(distance, latitude, height), latitude, height);
    assert.ok(Math.abs(back - distance) / distance < 0.01);
  }
  // Closer than the map can zoom stays at the closest zoom.
  assert.equal(core.zoomForDistance(0.001, 10, 600), core.MAX_ZOOM);
});

test('search ranks the exact name, then names that start with the query, the most populous first', () => {
  const names = (query) => gazetteer.search(query).map((p) => `${p.name}/${p.country}`);
  assert.deepEqual(names('paris'), ['Paris/FR', 'Paris/US', 'Parisot/FR', 'Saint-Paris-le-Haut/FR']);
  assert.deepEqual(names('Porto'), ['Porto/PT', 'Porto Alegre/BR', 'Porto Velho/BR']);
  assert.deepEqual(names(' ZÜRICH '), ['Zurich/CH']);
  assert.deepEqual(names(''), []);
  const zurich = gazetteer.search('Zürich')[0];
  assert.deepEqual(zurich, {
    name: 'Zurich', latitude: 47.36667, longitude: 8.55, address: 'Canton of Zurich', city: 'Zurich',
    country: 'CH', category: 'city', providerId: 'I2',
  });
  assert.deepEqual(gazetteer.resolve('I2'), zurich);
  for (const bad of ['i2', 'I', 'I2a', ' I2', 'I99']) assert.equal(gazetteer.resolve(bad), null, bad);
  const many = new core.Gazetteer(Array.from({ length: 30 }, (_, i) => [`Town ${i}`, '', 'XX', 0, i, i]));
  const found = many.search('town');
  assert.equal(found.length, 20);
  assert.equal(found[0].name, 'Town 29');
  assert.deepEqual(core.answer(gazetteer, 'search', { query: 'Paris', pointsOfInterestOnly: true }), []);
});

test('geography names the nearest city within 20 km, nearby the cities within 10 km', () => {
  assert.deepEqual(gazetteer.geography({ latitude: 48.86, longitude: 2.34 }), { city: 'Paris', country: 'FR' });
  // One degree of longitude is about 73.3 km here: 19 km east still counts, 21 km does not.
  assert.deepEqual(gazetteer.geography({ latitude: 48.85341, longitude: 2.3488 + 19 / 73.3 }), { city: 'Paris', country: 'FR' });
  assert.deepEqual(gazetteer.geography({ latitude: 48.85341, longitude: 2.3488 + 21 / 73.3 }), {});
  assert.deepEqual(gazetteer.geography({ latitude: 30, longitude: -40 }), {});
  assert.deepEqual(gazetteer.geography({ latitude: -18.15, longitude: 178.45 }), { city: 'Suva', country: 'FJ' });
  assert.deepEqual(gazetteer.geography({ latitude: 78.22, longitude: 15.9 }), { city: 'Longyearbyen', country: 'SJ' });
  assert.deepEqual(gazetteer.nearby({ latitude: 48.9, longitude: 2.35 }).map((p) => p.name), ['Paris']);
  assert.deepEqual(gazetteer.nearby({ latitude: 48.95, longitude: 2.35 }), []);
  assert.throws(() => gazetteer.geography({ latitude: 91, longitude: 0 }), /Invalid point/);
});

test('a nearest city is found across the 180th meridian', () => {
  const fiji = new core.Gazetteer([['Eastward', '', 'FJ', -16.5, 179.99, 20000]]);
  assert.deepEqual(fiji.geography({ latitude: -16.5, longitude: -179.99 }), { city: 'Eastward', country: 'FJ' });
});

test('with no city near, geography takes the country from the outlines the map draws', () => {
  const land = (code, rings) => ({ type: 'Feature', properties: { code, name: String(code) }, geometry: { type: 'Polygon', coordinates: rings } });
  const square = (west, south, size) => [[west, south], [west + size, south], [west + size, south + size], [west, south + size], [west, south]];
  const borders = new core.Borders({
    type: 'FeatureCollection',
    features: [
      // A land with a lake in it, a disputed land without a code, and one drawn across the 180th meridian.
      land('XA', [square(10, 10, 2), square(10.5, 10.5, 1)]),
      land(null, [square(20, 10, 1)]),
      { type: 'Feature', properties: { code: 'XF' }, geometry: { type: 'MultiPolygon', coordinates: [[square(179.5, -17, 1)]] } },
    ],
  });
  const kmEast = (km, latitude) => km / (111.195 * Math.cos((latitude * Math.PI) / 180));
  const cases = [
    ['inside', { latitude: 10.2, longitude: 10.2 }, { country: 'XA' }],
    ['in the lake', { latitude: 11, longitude: 11 }, {}],
    ['19 km off the coast', { latitude: 11, longitude: 12 + kmEast(19, 11) }, { country: 'XA' }],
    ['21 km off the coast', { latitude: 11, longitude: 12 + kmEast(21, 11) }, {}],
    ['in a land without a code', { latitude: 10.5, longitude: 20.5 }, {}],
    ['past the 180th meridian', { latitude: -16.5, longitude: -179.8 }, { country: 'XF' }],
    ['open sea', { latitude: 0, longitude: -30 }, {}],
  ];
  for (const [what, point, expected] of cases) assert.deepEqual(gazetteer.geography(point, borders), expected, what);
  // A city close enough still wins, and without outlines nothing changes.
  assert.deepEqual(gazetteer.geography({ latitude: 48.86, longitude: 2.34 }, borders), { city: 'Paris', country: 'FR' });
  assert.deepEqual(core.answer(gazetteer, 'geography', { latitude: 10.2, longitude: 10.2 }, borders), { country: 'XA' });
  assert.deepEqual(core.answer(gazetteer, 'geography', { latitude: 10.2, longitude: 10.2 }), {});
});

test('a village on a small island far from any shipped city gets its country from the shipped outlines', () => {
  const window = {};
  const fs = require('node:fs');
  const vm = require('node:vm');
  vm.runInNewContext(fs.readFileSync(path.join(source, 'app', 'assets', 'desktop_maps', 'countries.js'), 'utf8'), { window });
  const borders = new core.Borders(core.continuousOutlines(window.orvantaCountries));
  const empty = new core.Gazetteer([]);
  // Oia lies off the simplified outline of Santorini; Hallstatt deep inside Austria; Taveuni across the 180th meridian.
  for (const [name, point, country] of [['Oia', [36.4613, 25.3756], 'GR'], ['Hallstatt', [47.5622, 13.6493], 'AT'],
    ['Taveuni', [-16.85, -179.95], 'FJ'], ['mid-Atlantic', [30, -40], undefined]]) {
    assert.equal(empty.geography({ latitude: point[0], longitude: point[1] }, borders).country, country, name);
  }
});

test('routes follow the great circle at the speed of their mode', () => {
  const london = { latitude: 51.5074, longitude: -0.1278 };
  const paris = { latitude: 48.8566, longitude: 2.3522 };
  const leg = core.route(london, paris, 'driving');
  assert.ok(Math.abs(leg.meters - 343_900) / 343_900 < 0.01, `${leg.meters}`);
  assert.equal(leg.seconds, leg.meters / 13.9);
  assert.equal(leg.mode, 'driving');
  assert.equal(leg.path.length, Math.ceil(leg.meters / 1000) + 1);
  assert.deepEqual(leg.path[0], london);
  assert.deepEqual(leg.path[leg.path.length - 1], paris);
  assert.equal(core.route(london, london, 'walking').path.length, 2);
  const far = core.route({ latitude: 0, longitude: 0 }, { latitude: 0, longitude: 179.9 }, 'walking');
  assert.ok(far.path.length <= 20000);
  assert.equal(far.seconds, far.meters / 1.4);
  assert.throws(() => core.route(london, paris, 'transit'), /Unsupported travel mode/);
  assert.throws(() => core.route(london, { latitude: 'x', longitude: 0 }, 'walking'), /Invalid point/);
});

test('the box of points crosses the 180th meridian when that is shorter', () => {
  const box = core.boxOf([
    { latitude: -17, longitude: 178 }, { latitude: -13, longitude: -172 }, { latitude: -15, longitude: 179.5 },
  ]);
  assert.deepEqual(box, { west: 178, south: -17, east: -172, north: -13 });
  assert.deepEqual(core.boxOf([{ latitude: 1, longitude: -10 }, { latitude: 2, longitude: 20 }]),
    { west: -10, south: 1, east: 20, north: 2 });
  assert.equal(core.boxOf([]), null);
});

test('outlines cut at the 180th meridian are drawn as one continuous ring', () => {
  const cut = { type: 'FeatureCollection', features: [
    { geometry: { type: 'Polygon', coordinates: [[[179, 65], [-179, 66], [-178, 64], [179, 65]]] } },
    { geometry: { type: 'MultiPolygon', coordinates: [[[[10, 0], [11, 0], [10, 1], [10, 0]]]] } },
    { geometry: null },
  ] };
  core.continuousOutlines(cut);
  assert.deepEqual(cut.features[0].geometry.coordinates[0].map((p) => p[0]), [179, 181, 182, 179]);
  assert.deepEqual(cut.features[1].geometry.coordinates[0][0].map((p) => p[0]), [10, 11, 10, 10]);
});

test('unknown requests are refused', () => {
  assert.throws(() => core.answer(gazetteer, 'geocode', {}), /Unsupported map request/);
  assert.deepEqual(core.answer(gazetteer, 'suggest', {}), []);
  assert.equal(core.answer(gazetteer, 'cancelResolve', {}), null);
});

// The page's marker store: a scene costs only what changed in it.
const place = (id, latitude, longitude, extra = {}) =>
  ({ id, name: id, icon: '📍', visitStatus: null, latitude, longitude, ...extra });
const world = { minX: 0, minY: 0, maxX: 256, maxY: 256 };
const shown = (store, zoom, box = world) => store.visible(zoom, box)
  .map((item) => (item.entry ? item.entry.key : `group of ${item.count} at ${item.x.toFixed(4)},${item.y.toFixed(4)}`)).sort();

test('a new scene adds, changes and removes only what differs from the last', () => {
  const store = new core.MarkerStore();
  const steps = [
    ['first scene', [place('a', 1, 1), place('b', 2, 2), place('c', 3, 3)], { added: ['a', 'b', 'c'], changed: [], removed: [] }],
    ['the same again', [place('a', 1, 1), place('b', 2, 2), place('c', 3, 3)], { added: [], changed: [], removed: [] }],
    ['renamed, moved, dropped, new', [place('a', 1, 1, { name: 'A' }), place('b', 2.5, 2), place('d', 4, 4)],
      { added: ['d'], changed: ['a', 'b'], removed: ['c'] }],
    ['status and symbol', [place('a', 1, 1, { name: 'A', visitStatus: 'visited' }), place('b', 2.5, 2, { icon: '🏛' }), place('d', 4, 4)],
      { added: [], changed: ['a', 'b'], removed: [] }],
    ['a new order outside a tour', [place('d', 4, 4), place('a', 1, 1, { name: 'A', visitStatus: 'visited' }), place('b', 2.5, 2, { icon: '🏛' })],
      { added: [], changed: [], removed: [] }],
    ['bad points are left out', [place('d', 4, 4), place('x', 91, 0), place('y', 'north', 0), null], { added: [], changed: [], removed: ['a', 'b'] }],
  ];
  for (const [what, places, expected] of steps) {
    const diff = store.apply(places, false);
    assert.deepEqual({ added: diff.added.sort(), changed: diff.changed.sort(), removed: diff.removed.sort() }, expected, what);
  }
  assert.equal(store.size, 1);
  const version = store.version;
  store.apply([place('d', 4, 4)], false);
  assert.equal(store.version, version, 'an unchanged scene is no new version');
});

test('unsaved places and places listed twice each keep a marker of their own', () => {
  const store = new core.MarkerStore();
  const stops = [place('p', 1, 1), place('', 2, 2), place('q', 3, 3), place('p', 1, 1), place('', 5, 5)];
  assert.equal(store.apply(stops, true).added.length, 5);
  assert.equal(store.get('p').order, 0);
  // In a tour the number of a stop is its place in the list: reordering changes the markers.
  const reordered = [stops[2], stops[1], stops[0], stops[3], stops[4]];
  assert.deepEqual(store.apply(reordered, true).changed.sort(), ['p', 'q']);
  assert.deepEqual(store.apply(reordered, true), { added: [], changed: [], removed: [] });
});

test('the numbers of a tour follow each scene that grows, shrinks or skips a stop', () => {
  const store = new core.MarkerStore();
  const [a, b, c] = [place('a', 1, 1), place('b', 2, 2), place('c', 3, 3)];
  const unnamed = (latitude) => place('', latitude, latitude);
  const steps = [
    ['three stops', [a, b, c], { added: ['a', 'b', 'c'], changed: [], removed: [] }, { a: 0, b: 1, c: 2 }],
    ['the last dropped', [a, b], { added: [], changed: [], removed: ['c'] }, { a: 0, b: 1 }],
    ['back again', [a, b, c], { added: ['c'], changed: [], removed: [] }, { a: 0, b: 1, c: 2 }],
    ['a bad stop in between', [a, place('x', 95, 0), b, c], { added: [], changed: ['b', 'c'], removed: [] }, { a: 0, b: 2, c: 3 }],
    ['the bad stop gone', [a, b, c], { added: [], changed: ['b', 'c'], removed: [] }, { a: 0, b: 1, c: 2 }],
    ['the same once more', [a, b, c], { added: [], changed: [], removed: [] }, { a: 0, b: 1, c: 2 }],
    ['an unsaved stop first', [unnamed(9), a, b, c], { added: ['\u00000'], changed: ['a', 'b', 'c'], removed: [] },
      { '\u00000': 0, a: 1, b: 2, c: 3 }],
    ['and again, moved', [unnamed(8), a, b, c], { added: [], changed: ['\u00000'], removed: [] },
      { '\u00000': 0, a: 1, b: 2, c: 3 }],
    ['shorter, then none', [a], { added: [], changed: ['a'], removed: ['\u00000', 'b', 'c'] }, { a: 0 }],
  ];
  for (const [what, stops, expected, orders] of steps) {
    const diff = store.apply(stops, true);
    assert.deepEqual({ added: diff.added.sort(), changed: diff.changed.sort(), removed: diff.removed.sort() }, expected, what);
    const kept = Object.fromEntries([...store.entries.values()].map((entry) => [entry.key, entry.order]));
    assert.deepEqual(kept, orders, what);
  }
  assert.deepEqual(store.apply([], true).removed, ['a']);
  assert.equal(store.size, 0);
});

test('markers close together are grouped at low zoom and split as the zoom grows', () => {
  const store = new core.MarkerStore();
  // Two places about 1 km apart, one far away.
  store.apply([place('louvre', 48.861, 2.336), place('orsay', 48.86, 2.3266), place('suva', -18.14, 178.44)], false);
  const table = [
    [2, [2, 'suva']],
    [9.5, [2, 'suva']],
    [13, ['louvre', 'orsay', 'suva']],
    [18, ['louvre', 'orsay', 'suva']],
  ];
  const grouped = (zoom) => store.visible(zoom, world).map((item) => (item.entry ? item.entry.key : item.count)).sort();
  for (const [zoom, expected] of table) assert.deepEqual(grouped(zoom), expected, `zoom ${zoom}`);
  // The stops of a tour keep their numbers readable: never grouped.
  store.apply([place('louvre', 48.861, 2.336), place('orsay', 48.86, 2.3266)], true);
  assert.deepEqual(shown(store, 2), ['louvre', 'orsay']);
});

test('only what lies in the visible box is drawn, in every copy of the world', () => {
  const store = new core.MarkerStore();
  store.apply([place('paris', 48.85, 2.35), place('suva', -18.14, 178.44), place('apia', -13.83, -171.77)], false);
  const paris = core.project(48.85, 2.35);
  const around = (at, r) => ({ minX: at.x - r, minY: at.y - r, maxX: at.x + r, maxY: at.y + r });
  assert.deepEqual(shown(store, 16, around(paris, 0.01)), ['paris']);
  // Across the 180th meridian the box runs into the next copy of the world.
  const suva = core.project(-18.14, 178.44);
  const items = store.visible(16, { minX: suva.x - 1, minY: suva.y - 10, maxX: suva.x + 10, maxY: suva.y + 10 });
  assert.deepEqual(items.map((item) => item.entry.key).sort(), ['apia', 'suva']);
  assert.ok(items.find((item) => item.entry.key === 'apia').x > 256);
  assert.deepEqual(shown(store, 16, { minX: 10, minY: 10, maxX: 20, maxY: 20 }), []);
});

test('the groups of every kept zoom level follow each change, as if built anew', () => {
  const random = ((seed) => () => (seed = (seed * 16807) % 2147483647) / 2147483647)(7);
  const scatter = (count, prefix) => Array.from({ length: count }, (_, i) =>
    place(prefix + i, 40 + random() * 10, random() * 20));
  let places = scatter(3000, 'p');
  const kept = new core.MarkerStore();
  kept.apply(places, false);
  for (const zoom of [3, 6, 9]) kept.visible(zoom, world);
  const changes = [
    (list) => list.map((p, i) => (i === 17 ? { ...p, latitude: p.latitude + 3 } : p)),
    (list) => list.filter((_, i) => i !== 5).concat(scatter(3, 'n')),
    (list) => list.map((p, i) => (i % 3 === 0 ? { ...p, longitude: p.longitude + 0.5 } : p)),
    (list) => list.map((p, i) => (i === 99 ? { ...p, longitude: p.longitude - 4 } : p)).concat(scatter(1, 'm')),
  ];
  changes.forEach((change, round) => {
    places = change(places);
    // Applied in slices, drawn between them; the last one after a job that a newer scene overtook.
    const overtaken = round === changes.length - 1 ? kept.begin(places, false) : null;
    if (overtaken) {
      kept.step(overtaken, -Infinity);
      kept.visible(12, world);
      while (!kept.step(overtaken, -Infinity));
    }
    const job = kept.begin(places, false);
    while (!kept.step(job, -Infinity)) kept.visible(8, world);
    kept.finish(job);
    if (overtaken) assert.equal(kept.finish(overtaken), null);
    const fresh = new core.MarkerStore();
    fresh.apply(places, false);
    for (const zoom of [3, 8, 6, 12]) assert.deepEqual(shown(kept, zoom), shown(fresh, zoom), `zoom ${zoom}`);
  });
});

// A list's differences as the program sends them: the changed stretch between the common start and end.
const spliceBetween = (before, after) => {
  let start = 0;
  while (start < before.length && start < after.length && before[start] === after[start]) start++;
  let end = 0;
  while (end < before.length - start && end < after.length - start
    && before[before.length - 1 - end] === after[after.length - 1 - end]) end++;
  return [{ at: start, remove: before.length - start - end, insert: after.slice(start, after.length - end) }];
};

test('differences applied to the kept places leave what the whole scene would', () => {
  const random = ((seed) => () => (seed = (seed * 16807) % 2147483647) / 2147483647)(11);
  const scatter = (count, prefix) => Array.from({ length: count }, (_, i) =>
    place(prefix + i, 40 + random() * 10, random() * 20));
  const renamed = (p) => ({ ...p, name: p.name + '!' });
  const table = [
    ['one renamed', (l) => l.map((p, i) => (i === 40 ? renamed(p) : p)), { changed: 1 }],
    ['one moved far', (l) => l.map((p, i) => (i === 7 ? { ...p, latitude: p.latitude - 30 } : p)), { changed: 1 }],
    ['one added in between', (l) => [...l.slice(0, 3), place('new', 45, 5), ...l.slice(3)], { added: 1 }],
    ['one removed', (l) => l.filter((_, i) => i !== 11), { removed: 1 }],
    ['two swapped', (l) => [l[1], l[0], ...l.slice(2)], {}],
    ['one dropped for a bad point', (l) => [{ ...l[0], latitude: 95 }, ...l.slice(1)], { removed: 1 }],
    ['and back', (l) => [{ ...l[0], latitude: 44 }, ...l.slice(1)], { added: 1 }],
    ['nothing', (l) => l, {}],
  ];
  for (const tour of [false, true]) {
    let places = scatter(400, 't');
    const kept = new core.MarkerStore();
    kept.apply(places, tour);
    for (const zoom of [3, 9]) kept.visible(zoom, world);
    for (const [what, change, counts] of table) {
      const next = change(places);
      const job = kept.patch(spliceBetween(places, next), tour);
      places = next;
      assert.ok(job, what);
      assert.equal(job.added.length, counts.added || 0, `${what}: added`);
      assert.equal(job.removed.length, counts.removed || 0, `${what}: removed`);
      if (!tour) assert.equal(job.changed.length, counts.changed || 0, `${what}: changed`);
      const fresh = new core.MarkerStore();
      fresh.apply(places, tour);
      const state = (store) => [...store.entries.values()]
        .map((e) => [e.key, e.name, e.x, e.y, e.order]).sort((a, b) => (a[0] < b[0] ? -1 : 1));
      assert.deepEqual(state(kept), state(fresh), what);
      for (const zoom of [3, 9, 16]) assert.deepEqual(shown(kept, zoom), shown(fresh, zoom), `${what}, zoom ${zoom}`);
      // The full scene after the differences finds nothing more to do.
      assert.deepEqual(kept.apply(places, tour), { added: [], changed: [], removed: [] }, what);
    }
  }
  // A tour's numbers follow a stop inserted before them.
  const tour = new core.MarkerStore();
  const stops = [place('a', 1, 1), place('b', 2, 2), place('c', 3, 3)];
  tour.apply(stops, true);
  const job = tour.patch([{ at: 1, remove: 0, insert: [place('x', 4, 4)] }], true);
  assert.deepEqual(job.changed.map((e) => e.key).sort(), ['b', 'c']);
  assert.deepEqual([tour.get('b').order, tour.get('c').order], [2, 3]);
});

test('differences the kept places cannot take are refused and change nothing', () => {
  const base = [place('a', 1, 1), place('b', 2, 2), place('c', 3, 3)];
  const table = [
    ['beyond the list', [{ at: 2, remove: 2, insert: [] }], false],
    ['a place listed twice', [{ at: 0, remove: 0, insert: [place('b', 5, 5)] }], false],
    ['a place without id', [{ at: 0, remove: 1, insert: [place('', 5, 5)] }], false],
    ['another tour flag', [{ at: 0, remove: 1, insert: [place('a', 5, 5)] }], true],
    ['no list', null, false],
  ];
  for (const [what, splices, tour] of table) {
    const store = new core.MarkerStore();
    store.apply(base, false);
    assert.equal(store.patch(splices, tour), null, what);
    assert.deepEqual(store.apply(base, false), { added: [], changed: [], removed: [] }, what);
  }
  // Kept by position rather than by id: only the whole scene can say which is which.
  const unsaved = new core.MarkerStore();
  unsaved.apply([place('', 1, 1), place('a', 2, 2)], false);
  assert.equal(unsaved.patch([{ at: 1, remove: 1, insert: [place('a', 3, 3)] }], false), null);
  // A scene still being read.
  const reading = new core.MarkerStore();
  reading.begin(base, false);
  assert.equal(reading.patch([], false), null);
});

test('a hit finds the topmost marker under the pointer', () => {
  const items = [{ sx: 10, sy: 10, r: 15, id: 'below' }, { sx: 20, sy: 10, r: 15, id: 'above' }, { sx: 200, sy: 0, r: 5, id: 'far' }];
  for (const [x, y, expected] of [[15, 10, 'above'], [0, 10, 'below'], [203, 3, 'far'], [100, 100, null]]) {
    const hit = core.hitTest(items, x, y);
    assert.equal(hit && hit.id, expected, `${x},${y}`);
  }
});

test('names are placed without overlaps, the most important first', () => {
  const box = (id, x, y, width = 50) => ({ id, x, y, width, height: 16 });
  const placed = core.placeLabels([box('France', 0, 0), box('Paris', 30, 8), box('Lyon', 60, 8), box('Nice', 300, 140, 40),
    box('Monaco', 330, 150)]);
  assert.deepEqual(placed.map((label) => label.id), ['France', 'Lyon', 'Nice']);
  assert.equal(core.placeLabels([box('a', 0, 0), box('b', 100, 0)], 1).length, 1);
});

test('a country name sits inside its land, also for a crescent', () => {
  // A C open to the east: its centroid lies in the opening.
  const crescent = [[0, 0], [10, 0], [10, 2], [2, 2], [2, 8], [10, 8], [10, 10], [0, 10], [0, 0]];
  const at = core.labelPoint(crescent);
  assert.equal(at.latitude, 5);
  assert.ok(at.longitude > 0 && at.longitude < 2, `${at.longitude}`);
  // A ring made continuous past the 180th meridian is named on the map's side of it.
  assert.ok(core.labelPoint([[178, 0], [184, 0], [184, 4], [178, 4], [178, 0]]).longitude < -178);
  const labels = core.countryLabels({ features: [
    { properties: { name: 'Small' }, geometry: { type: 'Polygon', coordinates: [[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]] } },
    { properties: { name: 'Large' }, geometry: { type: 'MultiPolygon', coordinates: [
      [[[20, 0], [21, 0], [21, 1], [20, 1], [20, 0]]], [[[30, 0], [40, 0], [40, 10], [30, 10], [30, 0]]]] } },
    { properties: { name: null }, geometry: { type: 'Polygon', coordinates: [[[0, 0], [9, 0], [9, 9], [0, 0]]] } },
  ] });
  assert.deepEqual(labels.map((label) => [label.name, label.longitude, label.latitude]), [['Large', 35, 5], ['Small', 0.5, 0.5]]);
});

test('a tooltip stays whole inside the map, turning before or above the pointer at its edges', () => {
  const view = { width: 800, height: 600 };
  const size = { width: 120, height: 24 };
  const cases = [
    [{ x: 100, y: 100 }, { left: 114, top: 114 }], // room after and below
    [{ x: 780, y: 100 }, { left: 646, top: 114 }], // at the right edge: before the pointer
    [{ x: 100, y: 590 }, { left: 114, top: 552 }], // at the bottom: above it
    [{ x: 795, y: 598 }, { left: 661, top: 560 }], // in the corner
    [{ x: 60, y: 100 }, { left: 74, top: 114 }],
  ];
  for (const [point, expected] of cases) {
    const at = core.tooltipPosition(point, size, view);
    assert.deepEqual(at, expected, JSON.stringify(point));
    assert.ok(at.left >= 0 && at.left + size.width <= view.width && at.top >= 0 && at.top + size.height <= view.height);
  }
  // A tip wider than a narrow view starts at its edge.
  assert.deepEqual(core.tooltipPosition({ x: 50, y: 10 }, { width: 300, height: 24 }, { width: 200, height: 600 }),
    { left: 0, top: 24 });
});
