// Writes, from Natural Earth's 1:50m countries (world-atlas, public domain) and Debian's iso-codes:
//  - app/assets/desktop_maps/countries.js: the country outlines the map page draws
//    (window.orvantaCountries, GeoJSON with each country's alpha-2 code and English name,
//    coordinates to 0.001°);
//  - app/assets/countries/index.json: each country's box {bounds: [west, south, east, north]},
//    west > east for a country across the 180th meridian.
// Run by hand after changing the versions in package.json: npm ci && node build.js
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const topojson = require('topojson-client');

const root = path.join(__dirname, '..', '..');
const { boxOf } = require(path.join(root, 'app', 'assets', 'desktop_maps', 'page.js'));
const atlas = require('world-atlas/countries-50m.json');
const iso = JSON.parse(fs.readFileSync('/usr/share/iso-codes/json/iso_3166-1.json', 'utf8'))['3166-1'];
const alpha2 = new Map(iso.map((country) => [country.numeric, country.alpha_2]));

const round = (value) => Math.round(value * 1000) / 1000;
function roundCoordinates(value) {
  return typeof value[0] === 'number' ? [round(value[0]), round(value[1])] : value.map(roundCoordinates);
}
function points(value, out) {
  if (typeof value[0] === 'number') out.push({ longitude: value[0], latitude: value[1] });
  else value.forEach((inner) => points(inner, out));
  return out;
}

const features = [];
const index = {};
for (const feature of topojson.feature(atlas, atlas.objects.countries).features) {
  if (!feature.geometry) continue;
  // Lands without an ISO code (Kosovo, Northern Cyprus, Somaliland…) are drawn but not indexed.
  const code = alpha2.get(feature.id) || null;
  if (code) {
    const box = boxOf(points(feature.geometry.coordinates, []));
    index[code] = { name: feature.properties.name, bounds: [box.west, box.south, box.east, box.north].map(round) };
  }
  features.push({
    type: 'Feature',
    properties: { code, name: feature.properties.name || null },
    geometry: { type: feature.geometry.type, coordinates: roundCoordinates(feature.geometry.coordinates) },
  });
}
features.sort((a, b) => (a.properties.code || '~').localeCompare(b.properties.code || '~'));
const sorted = Object.fromEntries(Object.keys(index).sort().map((code) => [code, index[code]]));

fs.writeFileSync(
  path.join(root, 'app', 'assets', 'desktop_maps', 'countries.js'),
  '// Country outlines: Natural Earth 1:50m (public domain) through world-atlas 2.0.2; written by tools/map_data.\n' +
    'window.orvantaCountries = ' + JSON.stringify({ type: 'FeatureCollection', features }) + ';\n',
);
fs.mkdirSync(path.join(root, 'app', 'assets', 'countries'), { recursive: true });
fs.writeFileSync(path.join(root, 'app', 'assets', 'countries', 'index.json'), JSON.stringify(sorted, null, 1) + '\n');
console.log(`${features.length} countries`);
