// The bridge as a local program and an attacker reach it: raw HTTP and WebSocket upgrades on
// a real socket, each attacker's request refused before the card is touched.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  namedPhotoFolder, programPath, rawRequest, request, startBridge, stopBridge, waitForLog, websocketHeaders, windows,
} from './bridge_process.mjs';

const allowed = 'http://localhost:8123';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-bridge-http-'));
const tokenFile = path.join(scratch, 'token');
let bridge;
let token;

before(async () => {
  bridge = await startBridge(['--allow-origin', allowed, '--token-file', programPath(tokenFile)]);
  token = fs.readFileSync(tokenFile, 'utf8').trim();
});

after(async () => {
  if (bridge.child.exitCode === null) bridge.child.kill('SIGKILL');
  fs.rmSync(scratch, { recursive: true, force: true });
});

const fromPage = (origin, extra = {}) => ({ Origin: origin, 'Content-Type': 'application/json', ...extra });
const read = (headers, more = {}) => request(bridge.port, { method: 'POST', target: '/v1/read', headers, body: '{}', ...more });

async function stillServes() {
  const answer = await request(bridge.port, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(answer.status, 200, 'the bridge keeps serving');
}

test('the allowed page reads the whole card, CORS naming it alone', async () => {
  const answer = await read(fromPage(allowed));
  assert.equal(answer.status, 200, answer.raw);
  assert.equal(answer.headers['access-control-allow-origin'], allowed);
  assert.equal(answer.headers.vary, 'Origin');
  const card = JSON.parse(answer.body);
  assert.equal(card.name, '林晓梅');
  assert.equal(card.id_number, '330106198307120426');
  assert.equal(Buffer.from(card.photo_jpeg_base64, 'base64').subarray(0, 3).toString('hex'), 'ffd8ff');
});

test('each attacker request is refused before the card is touched', async () => {
  const cases = [
    ['a foreign page', () => read(fromPage('https://evil.example')), 403, 'origin_not_allowed'],
    ['a sandboxed page (Origin null)', () => read(fromPage('null')), 403, 'origin_not_allowed'],
    ['the allowed host on another port', () => read(fromPage('http://localhost:8124')), 403, 'origin_not_allowed'],
    ['DNS rebinding: the attacker\'s name as Host', () => read(fromPage(allowed), { host: `evil.example:${bridge.port}` }), 403, 'host_not_allowed'],
    ['a local program without the token', () => read({ 'Content-Type': 'application/json' }), 403, 'token_required'],
    ['a local program with a wrong token', () => read({ 'Content-Type': 'application/json', Authorization: 'Bearer ' + 'f'.repeat(64) }), 403, 'token_required'],
    ['an <img> or link: a plain GET of the read', () => request(bridge.port, { target: '/v1/read', headers: { Origin: 'https://evil.example' } }), 403, 'origin_not_allowed'],
    ['a plain GET of the read from the allowed page', () => request(bridge.port, { target: '/v1/read', headers: { Origin: allowed } }), 405, 'method_not_allowed'],
    ['a form POST, which needs no preflight', () => read({ Origin: allowed, 'Content-Type': 'text/plain' }), 415, 'json_required'],
  ];
  for (const [name, send, status, code] of cases) {
    const answer = await send();
    assert.equal(answer.status, status, `${name}: ${answer.raw}`);
    const body = JSON.parse(answer.body);
    assert.equal(body.code, code, name);
    assert.equal(body.reader_status, 'not_asked', name);
    assert.notEqual(answer.headers['access-control-allow-origin'], '*', name);
    assert.ok(!answer.headers['access-control-allow-origin'] || answer.headers['access-control-allow-origin'] === allowed, name);
    assert.ok(!('photo_jpeg_base64' in body), name);
  }
  const reads = bridge.log.split('\n').filter((line) => /^POST \/v1\/read 200/.test(line));
  assert.equal(reads.length, 1, 'only the allowed read of the first test reached the reader:\n' + bridge.log);
});

test('the WebSocket upgrade checks the Origin as well', async () => {
  const upgrade = (origin) => request(bridge.port, { target: '/v1/events', headers: { ...websocketHeaders, Origin: origin } });
  for (const origin of ['https://evil.example', 'null', 'http://localhost:8124']) {
    const answer = await upgrade(origin);
    assert.equal(answer.status, 403, `${origin}: ${answer.raw}`);
    assert.ok(!answer.headers['sec-websocket-accept'], origin);
  }
  const rebound = await request(bridge.port, { target: '/v1/events', host: `evil.example:${bridge.port}`, headers: { ...websocketHeaders, Origin: allowed } });
  assert.equal(rebound.status, 403);
  const answer = await upgrade(allowed);
  assert.equal(answer.status, 101, answer.raw);
  assert.equal(answer.headers['sec-websocket-accept'], 's3pPLMBiTxaQ9kYGzzhZRbK+xOo=');
});

test('preflights: the allowed origin gets CORS and the local-network grant, others get neither', async () => {
  const preflight = (origin) => request(bridge.port, {
    method: 'OPTIONS', target: '/v1/read',
    headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type',
               'Access-Control-Request-Private-Network': 'true', 'Access-Control-Request-Local-Network': 'true' },
  });
  const granted = await preflight(allowed);
  assert.equal(granted.status, 204, granted.raw);
  assert.equal(granted.headers['access-control-allow-origin'], allowed);
  assert.equal(granted.headers['access-control-allow-private-network'], 'true');
  assert.equal(granted.headers['access-control-allow-local-network'], 'true');
  assert.match(granted.headers['access-control-allow-headers'], /content-type/i);
  assert.equal(granted.headers.vary, 'Origin');
  for (const origin of ['https://evil.example', 'null']) {
    const refused = await preflight(origin);
    assert.equal(refused.status, 403, refused.raw);
    assert.equal(refused.headers['access-control-allow-origin'], undefined);
    assert.equal(refused.headers['access-control-allow-private-network'], undefined);
    assert.equal(refused.headers['access-control-allow-local-network'], undefined);
  }
});

test('a local program with the token reads; the reader state names the simulator', async () => {
  const auth = { Authorization: `Bearer ${token}` };
  const reader = await request(bridge.port, { headers: auth });
  assert.equal(reader.status, 200, reader.raw);
  assert.deepEqual(JSON.parse(reader.body), { port: 1001, sam_id: '53494D0100000001000000000000002A', simulator: true });
  const card = await read({ ...auth, 'Content-Type': 'application/json' }, { host: `localhost:${bridge.port}` });
  assert.equal(card.status, 200, card.raw);
  assert.equal(JSON.parse(card.body).name, '林晓梅');
});

test('bad input gets its status and the bridge keeps serving', async () => {
  const auth = `Authorization: Bearer ${token}\r\n`;
  const host = `Host: 127.0.0.1:${bridge.port}\r\n`;
  const cases = [
    ['garbage', 'NOT HTTP AT ALL\r\n\r\n', 400],
    ['a header line without a colon', `GET /v1/reader HTTP/1.1\r\n${host}Broken\r\n\r\n`, 400],
    ['a body that is not JSON', `POST /v1/read HTTP/1.1\r\n${host}${auth}Content-Type: application/json\r\nContent-Length: 5\r\n\r\n{"a":`, 400],
    ['an unknown path', `GET /v1/admin HTTP/1.1\r\n${host}${auth}\r\n`, 404],
    ['a wrong method', `PUT /v1/reader HTTP/1.1\r\n${host}${auth}\r\n`, 405],
    ['a body too large', `POST /v1/read HTTP/1.1\r\n${host}${auth}Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{}`, 413],
    ['a header too large', `GET /v1/reader HTTP/1.1\r\n${host}X-Fill: ${'x'.repeat(20000)}\r\n\r\n`, 413],
    // A repeated header would be read by its first line: a valid one before a forged one passed.
    ['a second Host, the attacker\'s', `GET /v1/reader HTTP/1.1\r\n${host}Host: evil.example:${bridge.port}\r\n${auth}\r\n`, 400, /the Host header is given more than once/],
    ['a second Host, the bridge\'s', `GET /v1/reader HTTP/1.1\r\nHost: evil.example:${bridge.port}\r\n${host}${auth}\r\n`, 400, /the Host header is given more than once/],
    ['a second Origin', `GET /v1/reader HTTP/1.1\r\n${host}Origin: ${allowed}\r\nOrigin: https://evil.example\r\n\r\n`, 400, /the Origin header is given more than once/],
    ['a second Authorization', `GET /v1/reader HTTP/1.1\r\n${host}${auth}Authorization: Bearer ${'f'.repeat(64)}\r\n\r\n`, 400, /the Authorization header is given more than once/],
    ['a second Content-Length, the same', `GET /v1/reader HTTP/1.1\r\n${host}${auth}Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}`, 400, /the Content-Length header is given more than once/],
    ['a Content-Length list', `GET /v1/reader HTTP/1.1\r\n${host}${auth}Content-Length: 2, 2\r\n\r\n{}`, 400, /the Content-Length header is given more than once/],
  ];
  for (const [name, bytes, status, message] of cases) {
    const answer = await rawRequest(bridge.port, bytes);
    assert.equal(answer.status, status, `${name}: ${answer.raw.slice(0, 300)}`);
    const body = JSON.parse(answer.body);
    if (message) assert.match(body.message, message, name);
    await stillServes();
  }
});

test('fifty clients at once: one read at a time, each answer whole', async () => {
  const auth = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  const answers = await Promise.all(Array.from({ length: 50 }, () => read(auth)));
  const photos = new Set();
  for (const answer of answers) {
    assert.equal(answer.status, 200, answer.raw.slice(0, 300));
    const card = JSON.parse(answer.body);
    assert.equal(card.name, '林晓梅');
    photos.add(card.photo_jpeg_base64);
  }
  assert.equal(photos.size, 1, 'every read carries the same whole photo');
});

test('a request that stops half way is cut off, and the bridge keeps serving', async () => {
  // A body promised and never sent: the bridge gives a request 10 s, then closes.
  const socket = net.connect({ host: '127.0.0.1', port: bridge.port });
  await new Promise((resolve) => socket.on('connect', resolve));
  socket.write(`POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:${bridge.port}\r\nAuthorization: Bearer ${token}\r\n` +
               'Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{');
  let answered = '';
  socket.on('data', (d) => { answered += d; });
  await new Promise((resolve) => { socket.on('close', resolve); socket.on('error', resolve); });
  assert.equal(answered, '', 'closed without an answer');
  await stillServes();
});

test('only loopback is listened on', async (t) => {
  const outside = Object.values(os.networkInterfaces()).flat().find((a) => a && !a.internal && a.family === 'IPv4');
  if (!outside) return t.skip('this machine has no address but loopback to try');
  await assert.rejects(rawRequest(bridge.port, 'GET /v1/reader HTTP/1.1\r\n\r\n', { host: outside.address }), /ECONNREFUSED/);
  const v6 = await rawRequest(bridge.port, `GET /v1/reader HTTP/1.1\r\nHost: [::1]:${bridge.port}\r\nAuthorization: Bearer ${token}\r\nConnection: close\r\n\r\n`, { host: '::1' })
    .catch((e) => e);
  if (!(v6 instanceof Error)) assert.equal(v6.status, 200, 'the IPv6 loopback is served');
});

test('the token file and the photo folder are private, the photos gone after the answer', async (t) => {
  if (windows) return t.skip('Windows keeps them private through the profile folder\'s access list, not a file mode');
  assert.equal(fs.statSync(tokenFile).mode & 0o777, 0o600);
  const folder = await namedPhotoFolder(bridge);
  assert.equal(fs.statSync(folder).mode & 0o777, 0o700);
  assert.deepEqual(fs.readdirSync(folder), []);
  // A token file that others may read is refused, not used.
  const open = path.join(scratch, 'open-token');
  fs.writeFileSync(open, 'f'.repeat(64), { mode: 0o644 });
  fs.chmodSync(open, 0o644);
  await assert.rejects(startBridge(['--token-file', open]), /readable by no one else/);
});

test('origins that are not exact, and unknown settings, are refused at the start', async () => {
  const config = (name, text) => {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, text);
    return programPath(file);
  };
  const token = ['--token-file', programPath(tokenFile)];
  const cases = [
    [['--allow-origin', '*'], /is not an origin/],
    [['--allow-origin', 'null'], /is not an origin/],
    [['--allow-origin', 'https://*.counter.example'], /is not an origin/],
    [['--allow-origin', 'https://counter.example/app'], /is not an origin/],
    [['--config', config('wildcard.json', '{"allow_origins":["*"]}')], /is not an origin/],
    [['--config', config('unknown.json', '{"allow_origins":[],"listen":"0.0.0.0"}')], /unknown setting "listen"/],
    [['--config', config('broken.json', '{"allow_origins":')], /not a JSON object/],
  ];
  for (const [args, message] of cases) {
    const started = startBridge([...args, ...token]);
    await assert.rejects(started, message, args.join(' '));
  }
  // A listed origin from the file is let in like one from the command line.
  const fromFile = await startBridge(['--config', config('good.json', '{"allow_origins":["https://counter.example"]}'), ...token]);
  try {
    const answer = await request(fromFile.port, { headers: { Origin: 'https://counter.example' } });
    assert.equal(answer.status, 200, answer.raw);
  } finally {
    fromFile.child.kill('SIGKILL');
  }
});

test('a configuration file not made yet allows no origin, and says so', async () => {
  const tokenArgs = ['--token-file', programPath(tokenFile)];
  const missing = await startBridge(['--config', programPath(path.join(scratch, 'not-yet', 'bridge.json')), ...tokenArgs]);
  try {
    const page = await request(missing.port, { headers: { Origin: allowed } });
    assert.equal(page.status, 403, page.raw);
    assert.match(page.body, /origin_not_allowed/);
    const local = await request(missing.port, { headers: { Authorization: `Bearer ${token}` } });
    assert.equal(local.status, 200, 'a local program with the token is served');
    await waitForLog(missing, /bridge\.json does not exist: no web origin is allowed until it lists some/);
  } finally {
    missing.child.kill('SIGKILL');
  }
});

test('on Windows a %NAME% in the configuration\'s path is expanded, as a logon entry passes it', async (t) => {
  if (!windows) return t.skip('on POSIX the shell or the service manager expands the path');
  const tokenArgs = ['--token-file', programPath(tokenFile)];
  fs.writeFileSync(path.join(scratch, 'named.json'), `{"allow_origins":["${allowed}"]}`);
  const named = await startBridge(['--config', '%KESTO_TEST_FOLDER%\\named.json', ...tokenArgs],
    { KESTO_TEST_FOLDER: programPath(scratch) });
  try {
    const page = await request(named.port, { headers: { Origin: allowed } });
    assert.equal(page.status, 200, page.raw + named.log);
  } finally {
    named.child.kill('SIGKILL');
  }
});

test('SIGTERM (Ctrl-C under Wine) stops the bridge cleanly and removes its folder', async () => {
  const folder = await namedPhotoFolder(bridge);
  const { code } = await stopBridge(bridge);
  assert.equal(code, 0, bridge.log);
  assert.match(bridge.log, /kesto serve: stopped/);
  if (!windows) assert.ok(!fs.existsSync(folder));
});
