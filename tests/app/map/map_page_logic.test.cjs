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

test('search ranks names that start with the query first, the most populous first', () => {
  const names = (query) => gazetteer.search(query).map((p) => `${p.name}/${p.country}`);
  assert.deepEqual(names('paris'), ['Paris/FR', 'Paris/US', 'Parisot/FR', 'Saint-Paris-le-Haut/FR']);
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
