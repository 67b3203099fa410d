// Scopes x routes in Debian's chromium against a real bridge: two origins with different scopes
// read, hold the event stream, meet errors and ask for more than granted; each gets exactly its
// keys or the scope's 403. Every release is one line of the audit trail, and neither the trail
// nor the bridge's log holds the holder's data in clear.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { programPath, startBridge, stopBridge, windows } from './bridge_process.mjs';

const require = createRequire(path.join(process.env.KESTO_NODE_MODULES, 'x.js'));
const puppeteer = require('puppeteer-core');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-bridge-scope-'));
const state = path.join(scratch, 'state');

// An empty page of its own origin for each scope.
function startPageServer() {
  const server = http.createServer((req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>p</title>'));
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

let bridge, browser, clinicServer, deskServer, clinic, desk;
const trailFile = () => (windows ? null : path.join(state, 'kesto', 'audit.jsonl'));
const trailLines = () => {
  const file = trailFile();
  return file && fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
};

before(async () => {
  clinicServer = await startPageServer();
  deskServer = await startPageServer();
  clinic = `http://localhost:${clinicServer.address().port}`;
  desk = `http://127.0.0.1:${deskServer.address().port}`;
  fs.writeFileSync(path.join(scratch, 'bridge.json'), JSON.stringify({
    origins: {
      [clinic]: { fields: ['name', 'id_number_masked', 'age'], photo: false, fingerprint: false, events: true },
      [desk]: { fields: ['name', 'sex'], photo: true, events: false },
    },
  }));
  // The card on and off the reader every second: reads meet both the card and its absence.
  const sample = process.env.SAMPLE_CARD;
  for (const file of fs.readdirSync(sample)) fs.copyFileSync(path.join(sample, file), path.join(scratch, file));
  const steps = [];
  for (let s = 0; s < 240; s += 2) steps.push(`at ${s * 1000}ms place card.txt`, `at ${(s + 1) * 1000}ms remove`);
  fs.writeFileSync(path.join(scratch, 'script.txt'), steps.join('\n') + '\n');
  bridge = await startBridge(['--config', programPath(path.join(scratch, 'bridge.json')),
    '--token-file', programPath(path.join(scratch, 'token'))],
  { KESTO_SIM_SCRIPT: programPath(path.join(scratch, 'script.txt')), XDG_STATE_HOME: state });
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, userDataDir: path.join(scratch, 'profile') });
});

after(async () => {
  await browser?.close();
  clinicServer?.close();
  deskServer?.close();
  if (bridge && bridge.child.exitCode === null) bridge.child.kill('SIGKILL');
  fs.rmSync(scratch, { recursive: true, force: true });
});

// From the origin's page: reads with each body until one finds the card and one does not
// ({body: {status, code, keys, message}}), and the first placed event's card keys (or how the
// stream failed).
async function fromPage(origin, bodies, query) {
  const page = await browser.newPage();
  await page.goto(origin + '/');
  const url = `http://127.0.0.1:${bridge.port}`;
  const got = await page.evaluate(async (url, bodies, query) => {
    const ask = async (body) => {
      const r = await fetch(url + '/v1/read', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
      const json = await r.json();
      return { status: r.status, code: json.code ?? null, keys: Object.keys(json), message: json.message ?? null, json };
    };
    const reads = {};
    for (const body of bodies) reads[body] = await ask(body);
    // The defaults until both a card and its absence (an error) were met.
    const seen = { card: null, error: null, cards: 0 };
    for (let i = 0; i < 40 && !(seen.card && seen.error); i++) {
      const r = await ask('{}');
      if (r.status === 200) seen.cards += 1;
      if (r.status === 200) seen.card = r; else seen.error = r;
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    const events = await new Promise((resolve) => {
      const ws = new WebSocket(url.replace('http', 'ws') + '/v1/events' + query);
      const timer = setTimeout(() => resolve({ failed: 'timeout' }), 20000);
      ws.onmessage = (m) => {
        const event = JSON.parse(m.data);
        if (event.event === 'placed') { clearTimeout(timer); ws.close(); resolve({ keys: Object.keys(event.card), card: event.card }); }
      };
      ws.onerror = () => { clearTimeout(timer); resolve({ failed: 'error' }); };
    });
    return { reads, seen, events };
  }, url, bodies, query);
  await page.close();
  return got;
}

test('the clinic gets exactly its keys from reads and events, and the scope\'s 403 beyond them', async () => {
  const before = trailLines().length;
  const got = await fromPage(clinic, ['{"photo":"jpg"}', '{"fingerprint":true}', '{"fields":["name","address"]}',
    '{"fields":["age"]}'], '');
  const exact = ['port', 'card_type', 'name', 'id_number_masked', 'age'];
  assert.deepEqual(got.seen.card?.keys, exact, JSON.stringify(got.seen.card));
  assert.equal(got.seen.card.json.id_number_masked, '330106********0426');
  assert.equal(got.seen.card.json.name, '林晓梅');
  assert.equal(typeof got.seen.card.json.age, 'number');
  assert.deepEqual(got.events.keys, exact, JSON.stringify(got.events));
  // Errors carry no field of the card.
  assert.deepEqual(got.seen.error?.keys, ['code', 'message', 'reader_status'], JSON.stringify(got.seen.error));
  const refused = (body, what) => {
    assert.equal(got.reads[body].status, 403, body);
    assert.equal(got.reads[body].code, 'outside_scope', body);
    assert.equal(got.reads[body].message, `the scope of ${clinic} does not grant ${what}`);
  };
  refused('{"photo":"jpg"}', 'the photo');
  refused('{"fingerprint":true}', 'the fingerprint');
  refused('{"fields":["name","address"]}', '"address"');
  assert.ok([200, 409].includes(got.reads['{"fields":["age"]}'].status));
  if (got.reads['{"fields":["age"]}'].status === 200) assert.deepEqual(got.reads['{"fields":["age"]}'].keys, ['port', 'card_type', 'age']);

  // Each card released is one line of the trail, with the keys that went out; refusals and errors none.
  if (windows) return;  // the trail of a Windows build is in its Wine prefix: the gtest suites read it there
  const released = got.seen.cards + (got.reads['{"fields":["age"]}'].status === 200 ? 1 : 0) + 1;
  await new Promise((r) => setTimeout(r, 200));
  const lines = trailLines().slice(before);
  assert.equal(lines.length, released, JSON.stringify(lines));
  for (const line of lines) {
    assert.equal(line.who, clinic);
    assert.equal(line.photo, false);
    assert.match(line.holder, /^[0-9a-f]{64}$/);
  }
  assert.deepEqual(lines.filter((l) => l.route === 'event').map((l) => l.keys), [['name', 'id_number_masked', 'age']]);
});

test('the desk gets its fields and the photo, and no event stream', async () => {
  const got = await fromPage(desk, ['{"fields":["id_number_masked"]}'], '?fields=name');
  assert.deepEqual(got.seen.card?.keys, ['port', 'card_type', 'name', 'sex', 'photo_jpeg_base64'], JSON.stringify(got.seen.card));
  assert.match(got.seen.card.json.photo_jpeg_base64, /^\/9j\//);
  assert.equal(got.reads['{"fields":["id_number_masked"]}'].status, 403);
  assert.deepEqual(got.events, { failed: 'error' });
  assert.match(bridge.log, /GET \/v1\/events\?fields=name 403 outside_scope|GET \/v1\/events\?fields=name 403/);
});

test('neither the trail nor the bridge\'s log holds the holder\'s data in clear', async () => {
  const stopped = await stopBridge(bridge);
  assert.equal(stopped.code, 0, bridge.log);
  const places = [['the bridge\'s log', Buffer.from(bridge.log)]];
  if (!windows) places.push(['the trail', fs.readFileSync(trailFile())]);
  const clear = ['330106198307120426', '林晓梅', '浙江省杭州市'].flatMap((t) => [Buffer.from(t), Buffer.from(t, 'utf16le')]);
  for (const [name, bytes] of places)
    for (const needle of clear) assert.equal(bytes.indexOf(needle), -1, `${name} holds ${needle.toString()}`);
  assert.match(bridge.log, /kesto serve: policy from .*bridge\.json; 2 allowed origin\(s\)/);
});
