// Writes the low-resolution country outlines of the place photo card into its page
// (app/assets/desktop_maps/place-photo.html), from the outlines tools/map_data/build.js wrote
// (countries.js), and renews the page's script hash in its content security policy.
// Coordinates are kept to half a degree: the card shows about sixty degrees across, so a half
// degree is a few pixels. Run by hand after build.js: node locator.js
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const vm = require('node:vm');

const root = path.join(__dirname, '..', '..');
const assets = path.join(root, 'app', 'assets', 'desktop_maps');
const sandbox = { window: {} };
vm.runInNewContext(fs.readFileSync(path.join(assets, 'countries.js'), 'utf8'), sandbox);
const countries = sandbox.window.orvantaCountries;

const rings = [];
function addRing(ring) {
  const flat = [];
  let lastX = null, lastY = null;
  for (const [lon, lat] of ring) {
    let x = Math.round(lon * 2);
    const y = Math.round(lat * 2);
    // Rings cut at the 180th meridian jump from one edge of the world to the other: keep them
    // continuous, or the card draws a band across its whole width.
    if (lastX !== null) x += Math.round((lastX - x) / 720) * 720;
    if (x === lastX && y === lastY) continue;
    flat.push(x, y);
    lastX = x; lastY = y;
  }
  if (flat.length >= 8) rings.push(flat);
}
for (const feature of countries.features) {
  const geometry = feature.geometry;
  if (!geometry) continue;
  const polygons = geometry.type === 'Polygon' ? [geometry.coordinates] : geometry.coordinates;
  for (const polygon of polygons) addRing(polygon[0]);
}

const htmlPath = path.join(assets, 'place-photo.html');
let html = fs.readFileSync(htmlPath, 'utf8');
const data = 'var outlines = ' + JSON.stringify(rings) + ';';
html = html.replace(/\/\* outlines \*\/.*\/\* end of outlines \*\//s, '/* outlines */ ' + data + ' /* end of outlines */');
const start = html.indexOf('<script>') + '<script>'.length;
const script = html.slice(start, html.indexOf('</script>'));
const hash = crypto.createHash('sha256').update(script, 'utf8').digest('base64');
html = html.replace(/script-src 'sha256-[^']*'/, "script-src 'sha256-" + hash + "'");
fs.writeFileSync(htmlPath, html);
console.log(rings.length + ' rings, ' + rings.reduce((n, r) => n + r.length / 2, 0) + ' points');
