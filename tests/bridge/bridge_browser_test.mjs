// The counter page in Debian's chromium, headless, against the bridge: the allowed origin reads
// the card; a foreign origin gets nothing by fetch or WebSocket, and the page says so; a page
// treated as public reaches the bridge only once local network access is granted; the page
// that `kesto serve --demo` serves shows the card on the reader when it opens, and a card
// placed later read with the page's options; a page opened as a file says why nothing happens.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { programPath, startBridge, waitForLog } from './bridge_process.mjs';

const require = createRequire(path.join(process.env.KESTO_NODE_MODULES, 'x.js'));
const puppeteer = require('puppeteer-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-bridge-browser-'));
const screenshot = process.env.KESTO_SCREENSHOT ?? path.join(scratch, 'counter.png');

// The page and the client, from a loopback origin other than the bridge's.
function startPageServer() {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };
  const server = http.createServer((req, res) => {
    const file = path.join(root, path.normalize(new URL(req.url, 'http://x').pathname));
    const served = ['examples/web/', 'clients/js/'].some((dir) => file.startsWith(path.join(root, dir)));
    if (!served || !fs.existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function findChromium() {
  if (process.env.KESTO_CHROMIUM) return process.env.KESTO_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (set KESTO_CHROMIUM)');
}

let bridge, browser, pages, publicPages, bridgeUrl;
const waitFor = async (what, check) => {
  for (let i = 0; i < 100; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
};
const logLines = () => bridge.log.split('\n').filter((l) => /^(GET|POST|OPTIONS) /.test(l));

before(async () => {
  pages = await startPageServer();
  publicPages = await startPageServer();
  const allowed = [`http://localhost:${pages.address().port}`, `http://127.0.0.1:${publicPages.address().port}`];
  bridge = await startBridge([...allowed.flatMap((o) => ['--allow-origin', o]), '--token-file', programPath(path.join(scratch, 'token'))]);
  bridgeUrl = `http://127.0.0.1:${bridge.port}`;
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    // The second page server stands for a hosted site: chromium treats it as public.
    `--ip-address-space-overrides=127.0.0.1:${publicPages.address().port}=public`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, userDataDir: path.join(scratch, 'profile') });
});

after(async () => {
  await browser?.close();
  pages?.close();
  publicPages?.close();
  if (bridge && bridge.child.exitCode === null) bridge.child.kill('SIGKILL');
  fs.rmSync(scratch, { recursive: true, force: true });
});

async function openCounter(origin) {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 520 });
  await page.goto(`${origin}/examples/web/counter.html?bridge=${encodeURIComponent(bridgeUrl)}`);
  return page;
}

async function readOnPage(page) {
  await page.click('#read');
  await page.waitForFunction(() => !document.getElementById('status').textContent.startsWith('Reading'), { timeout: 60000 });
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    name: document.getElementById('name').value,
    idNumber: document.getElementById('id_number').value,
    photoWidth: document.getElementById('photo').naturalWidth,
  }));
}

// What the page's own script gets when it asks the bridge directly, by fetch and by WebSocket.
function probe(page) {
  return page.evaluate(async (url) => {
    const fetched = await fetch(url + '/v1/read', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
      .then((r) => `status ${r.status}`, (e) => e.name);
    const socket = await new Promise((resolve) => {
      const ws = new WebSocket(url.replace('http', 'ws') + '/v1/events');
      ws.onopen = () => { ws.close(); resolve('open'); };
      ws.onerror = () => resolve('error');
    });
    return { fetched, socket };
  }, bridgeUrl);
}

test('the counter page of an allowed origin reads the card and shows name and photo', async () => {
  const page = await openCounter(`http://localhost:${pages.address().port}`);
  const shown = await readOnPage(page);
  assert.equal(shown.status, 'Card read.');
  assert.equal(shown.name, '林晓梅');
  assert.equal(shown.idNumber, '330106198307120426');
  assert.ok(shown.photoWidth > 0, 'the photo is shown');
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot });
  assert.deepEqual(await probe(page), { fetched: 'status 200', socket: 'open' });
  await page.close();
});

const statusOf = (page) => page.evaluate(() => document.getElementById('status').textContent);

test('the same page from an origin not on the list gets nothing, by fetch or WebSocket, and says so', async () => {
  const before = logLines().length;
  const origin = `http://127.0.0.1:${pages.address().port}`;
  const page = await openCounter(origin);
  // Unasked: the event stream's refusal is on screen at once, naming the origin to allow.
  await page.waitForFunction(() => /does not answer this page/.test(document.getElementById('status').textContent), { timeout: 20000 });
  assert.ok((await statusOf(page)).includes(`--allow-origin ${origin}`), await statusOf(page));
  const shown = await readOnPage(page);
  assert.match(shown.status, /^The bridge at http:\/\/127\.0\.0\.1:\d+ does not answer this page/);
  assert.equal(shown.name, '');
  assert.deepEqual(await probe(page), { fetched: 'TypeError', socket: 'error' });
  await page.close();
  const lines = logLines().slice(before);
  assert.ok(lines.length > 0, 'the bridge saw the attempts');
  for (const line of lines) assert.match(line, / 403 origin_not_allowed$/, line);
});

test('a public page reaches the bridge only with local network access granted', async () => {
  const origin = `http://127.0.0.1:${publicPages.address().port}`;
  const before = logLines().length;
  const page = await openCounter(origin);
  assert.deepEqual(await probe(page), { fetched: 'TypeError', socket: 'error' });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(logLines().slice(before), [], 'without the permission nothing is even sent');
  await page.close();

  // What the user's "allow" at the prompt, or the administrator's policy, amounts to.
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setPermission', { origin, permission: { name: 'loopback-network' }, setting: 'granted' });
  const granted = await openCounter(origin);
  const shown = await readOnPage(granted);
  assert.equal(shown.name, '林晓梅');
  await granted.close();
});

test('the event stream delivers placed (with the card) and removed, in order', async () => {
  // The card goes on and off the reader every second for two minutes: whenever the page
  // connects, what it gets must alternate, each placement carrying its card.
  const sample = process.env.SAMPLE_CARD;
  for (const file of fs.readdirSync(sample)) fs.copyFileSync(path.join(sample, file), path.join(scratch, file));
  const steps = ['at 0ms remove'];
  for (let s = 1; s < 120; s += 2) steps.push(`at ${s * 1000}ms place card.txt`, `at ${(s + 1) * 1000}ms remove`);
  fs.writeFileSync(path.join(scratch, 'script.txt'), steps.join('\n') + '\n');
  const watched = await startBridge(['--allow-origin', `http://localhost:${pages.address().port}`, '--token-file', programPath(path.join(scratch, 'token'))],
    { KESTO_SIM_SCRIPT: programPath(path.join(scratch, 'script.txt')) });
  try {
    const page = await browser.newPage();
    await page.goto(`http://localhost:${pages.address().port}/examples/web/counter.html?bridge=http://127.0.0.1:${watched.port}`);
    const events = await page.evaluate(async (url) => {
      const { onCard } = await import('/clients/js/kesto-bridge.js');
      return new Promise((resolve) => {
        const got = [];
        const stop = onCard((event) => {
          got.push({ event: event.event, name: event.card?.name, photo: Boolean(event.card?.photo_jpeg_base64), time: event.time });
          if (got.length === 4) { stop(); resolve(got); }
        }, url);
      });
    }, `http://127.0.0.1:${watched.port}`);
    const first = events[0].event === 'placed' ? 0 : 1;
    events.forEach((e, i) => {
      assert.equal(e.event, (i + first) % 2 === 0 ? 'placed' : 'removed', JSON.stringify(events));
      if (e.event === 'placed') assert.deepEqual([e.name, e.photo], ['林晓梅', true]);
    });
    assert.deepEqual(events.map((e) => e.time), [...events.map((e) => e.time)].sort(), 'in time order');
    // The counter page fills its form from the placed event too.
    await page.waitForFunction(() => document.getElementById('name').value === '林晓梅', { timeout: 10000 });
    await page.close();
  } finally {
    watched.child.kill('SIGKILL');
  }
});

test('a page opened as a file says why it cannot reach the bridge', async () => {
  const page = await browser.newPage();
  await page.goto('file://' + path.join(root, 'examples/web/counter.html'));
  assert.match(await statusOf(page), /^This page was opened as a file/);
  await new Promise((r) => setTimeout(r, 500));
  assert.match(await statusOf(page), /^This page was opened as a file/, 'nothing replaces the message');
  await page.close();
});

test('kesto serve --demo serves the page, which shows the card on the reader when it opens', async () => {
  const demo = await startBridge(['--demo', '--token-file', programPath(path.join(scratch, 'token'))]);
  try {
    const address = (await waitForLog(demo, /the counter page is at (http:\/\/127\.0\.0\.1:\d+\/) /))[1];
    assert.equal(address, `http://127.0.0.1:${demo.port}/`, demo.log);
    const page = await browser.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
    await page.goto(address);
    // No click: the page reads the card it finds on the reader.
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Card read.', { timeout: 60000 });
    const shown = await page.evaluate(() => ({
      url: location.href,
      name: document.getElementById('name').value,
      sex: document.getElementById('sex').value,
      photoWidth: document.getElementById('photo').naturalWidth,
    }));
    assert.equal(shown.url, `${address}examples/web/counter.html?bridge=${encodeURIComponent(address.slice(0, -1))}`);
    assert.deepEqual([shown.name, shown.sex], ['林晓梅', '女']);
    assert.ok(shown.photoWidth > 0, 'the photo is shown');
    assert.deepEqual(problems, [], 'the page keeps to its content security policy');
    await page.close();
  } finally {
    demo.child.kill('SIGKILL');
  }
  assert.doesNotMatch(demo.log, / 403 /, 'the page and its scripts were let through');
});

test('a card placed while the page is open is read with the page\'s options', async () => {
  // The card goes on and off every three seconds; each placement reaches the page as an event.
  const sample = process.env.SAMPLE_CARD;
  for (const file of fs.readdirSync(sample)) fs.copyFileSync(path.join(sample, file), path.join(scratch, file));
  const steps = ['at 0ms remove'];
  for (let s = 3; s < 240; s += 6) steps.push(`at ${s * 1000}ms place card.txt`, `at ${(s + 3) * 1000}ms remove`);
  fs.writeFileSync(path.join(scratch, 'placements.txt'), steps.join('\n') + '\n');
  const demo = await startBridge(['--demo', '--token-file', programPath(path.join(scratch, 'token'))],
    { KESTO_SIM_SCRIPT: programPath(path.join(scratch, 'placements.txt')) });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${demo.port}/`);
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Card removed.', { timeout: 60000 });
    // Whatever the read at the opening filled in goes: only a placed event fills the form again.
    await page.evaluate(() => { for (const id of ['name', 'sex', 'nation', 'born']) document.getElementById(id).value = ''; });
    await page.waitForFunction(() => document.getElementById('name').value !== '', { timeout: 60000 });
    const shown = await page.evaluate(() => Object.fromEntries(['name', 'sex', 'nation', 'born', 'id_number']
      .map((id) => [id, document.getElementById(id).value])));
    assert.deepEqual(shown, { name: '林晓梅', sex: '女', nation: '汉', born: '1983-07-12', id_number: '330106198307120426' });
    assert.equal(await statusOf(page), 'Card read.');
    await page.close();
  } finally {
    demo.child.kill('SIGKILL');
  }
  assert.match(demo.log, /^GET \/v1\/events\?sex=word&nation=name&born=dash 101 from http:\/\/127\.0\.0\.1:\d+$/m);
});
