// A read from the counter page's origin through the extension and kesto-native-host against the
// same read through the bridge (kesto serve), in one run, in headless chromium and firefox-esr:
// the median of n reads each (photo included), with its spread, as a ratio to the bridge's.
// Usage: node bench/browser_routes.mjs BUILD_DIR [n]
import fs from 'node:fs';
import path from 'node:path';

const build = path.resolve(process.argv[2] ?? 'build/linux');
const n = Number(process.argv[3] ?? 50);
Object.assign(process.env, {
  KESTO: path.join(build, 'bin/kesto'), KESTO_NATIVE_HOST: path.join(build, 'bin/kesto-native-host'),
  KESTO_NODE_MODULES: path.join(build, 'node/node_modules'), SAMPLE_CARD: path.join(build, 'bin/sample-card'),
});
const { launchWithExtension, startPageServer } = await import('../tests/native_host/native_host_browsers.mjs');
const { makeHome } = await import('../tests/native_host/native_host_process.mjs');
const { startBridge } = await import('../tests/bridge/bridge_process.mjs');

const pages = await startPageServer();
const origin = `http://127.0.0.1:${pages.address().port}`;
const home = makeHome([origin]);
const bridge = await startBridge(['--allow-origin', origin, '--token-file', path.join(home.home, 'token')]);
const stats = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], min: sorted[0], max: sorted[sorted.length - 1] };
};
console.log('| measurement | ours [min, max] | reference [min, max] | ratio [range] | n | target |\n|---|---|---|---|---|---|');
try {
  for (const name of ['chromium', 'firefox-esr']) {
    const browser = await launchWithExtension(name, { ...process.env, ...home.env, HOME: home.home }, home.home);
    const page = await browser.newPage();
    await page.goto(`${origin}/examples/web/counter.html?bridge=http://127.0.0.1:${bridge.port}`);
    const times = await page.evaluate(async (bridgeUrl, n) => {
      const { connect } = await import('/clients/js/kesto-bridge.js');
      const routes = { extension: connect(bridgeUrl, { route: 'extension' }), bridge: connect(bridgeUrl, { route: 'bridge' }) };
      const out = { extension: [], bridge: [] };
      for (const r of Object.values(routes)) await r.read();  // warm: the host started, the connection open
      for (let i = 0; i < n; i++) {
        for (const [key, route] of Object.entries(routes)) {
          const start = performance.now();
          await route.read();
          out[key].push(performance.now() - start);
        }
      }
      return out;
    }, `http://127.0.0.1:${bridge.port}`, n);
    const e = stats(times.extension);
    const b = stats(times.bridge);
    const ratio = (e.median / b.median).toFixed(2);
    const range = `${(e.min / b.max).toFixed(2)}, ${(e.max / b.min).toFixed(2)}`;
    console.log(`| read through the extension, ${name} | ${e.median.toFixed(1)} ms [${e.min.toFixed(1)}, ${e.max.toFixed(1)}] | ` +
      `through the bridge ${b.median.toFixed(1)} ms [${b.min.toFixed(1)}, ${b.max.toFixed(1)}] | ${ratio} [${range}] | ${n} | |`);
    await browser.close();
  }
} finally {
  bridge.child.kill('SIGTERM');
  pages.close();
  fs.rmSync(home.home, { recursive: true, force: true });
}
