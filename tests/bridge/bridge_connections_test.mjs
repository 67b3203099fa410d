// The bridge's connections as an attacker uses them: framing that would make it hold memory,
// pipelined requests, slow senders, more connections than it serves, and a restart on its port.
// Its memory is read from /proc: the program's own process, under Wine or qemu too.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  flood, memoryOf, parseResponse, programPath, request, resetPeak, startBridge, stopBridge, websocketHeaders,
} from './bridge_process.mjs';

const allowed = 'http://localhost:8123';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-bridge-connections-'));
const tokenArgs = ['--token-file', programPath(path.join(scratch, 'token'))];
let bridge;
let token;

before(async () => {
  bridge = await startBridge(['--allow-origin', allowed, ...tokenArgs]);
  token = fs.readFileSync(path.join(scratch, 'token'), 'utf8').trim();
});

after(async () => {
  if (bridge.child.exitCode === null) bridge.child.kill('SIGKILL');
  fs.rmSync(scratch, { recursive: true, force: true });
});

const host = (to = bridge) => `Host: 127.0.0.1:${to.port}\r\n`;
const auth = () => `Authorization: Bearer ${token}\r\n`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const withToken = (to = bridge) => request(to.port, { headers: { Authorization: `Bearer ${token}` } });

// Every whole response in the bytes, in order.
function responses(raw) {
  const found = [];
  while (raw.length) {
    const answer = parseResponse(raw);
    if (!answer.whole) break;
    found.push(answer);
    const end = raw.indexOf('\r\n\r\n') + 4 + Number(answer.headers['content-length'] ?? 0);
    raw = raw.subarray(end);
  }
  return found;
}

// Connections that each had an answer and stay open, keep-alive.
async function openAnswered(count, bytes) {
  const sockets = [];
  const answers = await Promise.all(Array.from({ length: count }, () => new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: bridge.port }, () => socket.write(bytes));
    sockets.push(socket);
    let raw = Buffer.alloc(0);
    socket.on('data', (d) => {
      raw = Buffer.concat([raw, d]);
      const answer = parseResponse(raw);
      if (answer.whole) resolve(answer.status);
    });
    socket.on('error', () => resolve(0));
    socket.on('close', () => resolve(0));
  })));
  return { sockets, answers };
}

test('framing tricks are refused within the limits, and the bridge stays within a few MB', async (t) => {
  // A bridge of its own, whose AddressSanitizer (linux-asan) keeps no freed memory in quarantine:
  // the memory counted is then the bridge's own.
  const asan = ['quarantine_size_mb=0', 'thread_local_quarantine_size_kb=0', process.env.ASAN_OPTIONS].filter(Boolean);
  const measured = await startBridge(tokenArgs, { ASAN_OPTIONS: asan.join(':') });
  const chunked = (sender) =>
    `POST /v1/read HTTP/1.1\r\n${host(measured)}${sender}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`;
  const fill = (text) => Buffer.from(text.repeat(Math.ceil(65536 / text.length)));
  const tricks = [
    ['a chunk extension without end', chunked(auth()) + '1;x=', fill('a'), 413],
    ['a chunk extension without end, no token', chunked('') + '1;x=', fill('a'), 403],
    ['trailers without end', chunked(auth()) + '2\r\n{}\r\n0\r\n', fill('X-Trailer: aaaaaaaaaaaaaaaaaaaaaaaa\r\n'), 413],
    ['chunks with long extensions', chunked(auth()) + '1\r\n{\r\n', fill(`1;${'e'.repeat(2000)}\r\n \r\n`), 413],
    ['chunks of one byte', chunked(auth()) + '1\r\n{\r\n', fill('1\r\n \r\n'), 413],
    ['a header without end', `GET /v1/reader HTTP/1.1\r\n${host(measured)}X-Fill: `, fill('a'), 413],
    ['a gigabyte promised, no token',
      `POST /v1/read HTTP/1.1\r\n${host(measured)}Content-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n`, fill('a'), 403],
  ];
  const attack = async (limit) => {
    for (const [name, head, chunk, status] of tricks) {
      const answer = await flood(measured.port, head, chunk, limit);
      assert.equal(answer.status, status, `${name}, ${answer.sent} bytes sent: ${answer.raw.slice(0, 300)}`);
      assert.equal(JSON.parse(answer.body).reader_status, 'not_asked', name);
    }
    const many = await Promise.all(Array.from({ length: 64 }, () => flood(measured.port, tricks[0][1], tricks[0][2], limit / 16)));
    for (const answer of many) assert.equal(answer.status, 413, `one of 64 at once: ${answer.raw.slice(0, 300)}`);
  };
  try {
    await attack(256 * 1024);  // every path run once, so that what it allocates for good is in the idle size
    await withToken(measured);
    resetPeak(measured);
    const idle = memoryOf(measured).now;
    await attack(16 * 1024 * 1024);
    const { peak } = memoryOf(measured);
    t.diagnostic(`resident: ${idle} KiB idle, ${peak} KiB at the peak of the attacks`);
    assert.ok(peak - idle < 6 * 1024, `the bridge grew from ${idle} KiB to ${peak} KiB`);
    assert.equal((await withToken(measured)).status, 200, 'the bridge keeps serving');
  } finally {
    measured.child.kill('SIGKILL');
  }
});

test('pipelined requests are answered in order, read no faster than the client reads', async () => {
  const one = (target, last) => `GET ${target} HTTP/1.1\r\n${host()}${auth()}${last ? 'Connection: close\r\n' : ''}\r\n`;
  const targets = Array.from({ length: 301 }, (_, i) => (i % 3 === 1 ? '/v1/nothing' : '/v1/reader'));
  const bytes = targets.map((target, i) => one(target, i === targets.length - 1)).join('');
  const raw = await new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port: bridge.port }, () => socket.write(bytes));
    const parts = [];
    socket.pause();  // the answers wait in the sockets a moment, and the bridge with them
    setTimeout(() => socket.resume(), 500);
    socket.on('data', (d) => parts.push(d));
    socket.on('end', () => resolve(Buffer.concat(parts)));
    socket.on('error', reject);
  });
  const statuses = responses(raw).map((answer) => answer.status);
  assert.deepEqual(statuses, targets.map((target) => (target === '/v1/reader' ? 200 : 404)));
});

test('slow senders: a header must be whole within seconds, and silent connections lock no one out', async () => {
  const header = `GET /v1/reader HTTP/1.1\r\n${host()}${auth()}\r\n`;
  // Sends the text a byte at a time; resolves once the bridge answers or closes.
  const trickle = (socket, text, ms) => new Promise((resolve) => {
    let sent = 0;
    let answer = '';
    const timer = setInterval(() => { if (sent < text.length) socket.write(text[sent++]); }, ms);
    const end = () => { clearInterval(timer); resolve({ sent, answer }); };
    socket.on('data', (d) => { answer += d; end(); });
    socket.on('close', end);
    socket.on('error', end);
  });
  const connected = () => new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: bridge.port }, () => resolve(socket));
  });

  // 64 connections sending a byte a second, as many as the bridge takes unchecked.
  const slow = await Promise.all(Array.from({ length: 64 }, connected));
  slow.forEach((socket) => trickle(socket, header, 1000));
  await sleep(1500);
  for (let i = 0; i < 3; i++) assert.equal((await withToken()).status, 200, 'a client with a whole header is served');
  for (const socket of slow) socket.destroy();

  // At a byte every 200 ms a header would take 20 s: it is cut off long before, whether the
  // connection is new or had an answer already.
  const fresh = await connected();
  const kept = await connected();
  await new Promise((resolve) => {
    let raw = Buffer.alloc(0);
    const answered = (d) => {
      raw = Buffer.concat([raw, d]);
      if (parseResponse(raw).whole) { kept.off('data', answered); resolve(); }
    };
    kept.on('data', answered);
    kept.write(header);
  });
  const cut = await Promise.all([trickle(fresh, header, 200), trickle(kept, header, 200)]);
  for (const [name, { sent, answer }] of [['a new connection', cut[0]], ['a keep-alive connection', cut[1]]]) {
    assert.equal(answer, '', `${name}: closed without an answer`);
    assert.ok(sent < header.length, `${name}: closed after ${sent} of ${header.length} bytes`);
  }
});

test('past the connection limit: idle keep-alive connections make room, busy ones give a 503 with Retry-After', async () => {
  const limit = 64;
  const idle = await openAnswered(limit, `GET /v1/nothing HTTP/1.1\r\n${host()}${auth()}\r\n`);
  assert.deepEqual(idle.answers, Array(limit).fill(404));
  assert.equal((await withToken()).status, 200, 'one program\'s idle connections lock no one out');

  // Event streams are never idle: with the limit's worth open, another sender gets a 503.
  const upgrade = Object.entries({ ...websocketHeaders, Origin: allowed }).map(([k, v]) => `${k}: ${v}\r\n`).join('');
  const streams = await openAnswered(limit, `GET /v1/events HTTP/1.1\r\n${host()}${upgrade}\r\n`);
  assert.deepEqual(streams.answers, Array(limit).fill(101));
  const refusals = 100;
  const started = Date.now();
  for (let i = 0; i < refusals; i++) {
    const busy = await withToken();
    assert.equal(busy.status, 503, busy.raw);
    assert.match(busy.headers['retry-after'], /^\d+$/);
    assert.equal(JSON.parse(busy.body).code, 'busy');
  }
  // Refusals are logged at most once a second, each line with its count.
  await sleep(1500);
  const lines = bridge.log.split('\n').filter((line) => /^refused \d+ connection/.test(line));
  assert.ok(lines.length >= 1 && lines.length <= Math.ceil((Date.now() - started) / 1000) + 1, lines.join('\n'));
  assert.equal(lines.reduce((sum, line) => sum + Number(/^refused (\d+)/.exec(line)[1]), 0), refusals);

  for (const socket of [...idle.sockets, ...streams.sockets]) socket.destroy();
  for (let tries = 0; ; tries++) {
    // Until the bridge has seen the closes, a sender may still get a 503.
    const answer = await withToken();
    if (answer.status === 200) break;
    assert.equal(answer.status, 503, answer.raw);
    assert.ok(tries < 50, 'served again once the streams closed');
    await sleep(100);
  }
});

test('a bridge stopped after an answer listens again at once on its port, and never beside another', async () => {
  const first = await startBridge(tokenArgs);
  const port = String(first.port);
  try {
    // The bridge closes this connection first, so the port's connection waits in TIME_WAIT.
    assert.equal((await request(first.port, { headers: { Authorization: `Bearer ${token}` } })).status, 200);
    await assert.rejects(startBridge(['--port', port, ...tokenArgs]), /cannot listen on 127\.0\.0\.1/);
    assert.equal((await stopBridge(first)).code, 0, first.log);
  } finally {
    if (first.child.exitCode === null) first.child.kill('SIGKILL');
  }
  const again = await startBridge(['--port', port, ...tokenArgs]);
  try {
    assert.equal((await request(again.port, { headers: { Authorization: `Bearer ${token}` } })).status, 200);
  } finally {
    again.child.kill('SIGKILL');
  }
});

// Requests that are in when their connections' places are taken: 64 idle keep-alive
// connections and 64 new ones, each with a whole request written before the bridge has read
// any, then 64 more new ones. Every request that arrived gets an answer, a 503 with
// Retry-After at worst; none is closed unanswered "for room".
test('a request that has arrived is answered before its connection is closed for room', async () => {
  const get = `GET /v1/reader HTTP/1.1\r\n${host()}${auth()}\r\n`;
  const idle = await openAnswered(64, get);
  assert.deepEqual(idle.answers, Array(64).fill(200));
  const connected = () => new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: bridge.port }, () => resolve(socket));
  });
  const fresh = await Promise.all(Array.from({ length: 64 }, connected));
  const answer = (socket) => new Promise((resolve) => {
    let raw = Buffer.alloc(0);
    socket.removeAllListeners('data');
    socket.on('data', (d) => {
      raw = Buffer.concat([raw, d]);
      const parsed = parseResponse(raw);
      if (parsed.whole) resolve(parsed);
    });
    socket.on('close', () => resolve(null));
    socket.on('error', () => resolve(null));
  });
  const answers = [...idle.sockets, ...fresh].map(answer);
  for (const socket of [...idle.sockets, ...fresh]) socket.write(get);
  const more = Array.from({ length: 64 }, () => new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: bridge.port }, () => socket.write(get));
    answer(socket).then((parsed) => { socket.destroy(); resolve(parsed); });
  }));
  const all = await Promise.all([...answers, ...more]);
  for (const [i, parsed] of all.entries()) {
    assert.ok(parsed !== null, `request ${i} of ${all.length} was closed unanswered`);
    assert.ok(parsed.status === 200 || parsed.status === 503, parsed.raw);
    if (parsed.status === 503) assert.match(parsed.headers['retry-after'], /^\d+$/);
  }
  for (const socket of [...idle.sockets, ...fresh]) socket.destroy();
});

// The same promise where the bridge cannot read ahead: it is stopped while whole requests are
// written on connections it has accepted, on keep-alive ones it has answered and on new ones
// (each written the moment it connects), and then finds more than its places' worth at once
// (tests/bridge/clients/request_storm.py, five rounds). What it had read before it made room
// must be answered too, and nothing it closed itself is logged as refused.
test('every request that is in when the bridge makes room gets its answer, a 503 with Retry-After at worst', async () => {
  const storm = path.join(path.dirname(new URL(import.meta.url).pathname), 'clients', 'request_storm.py');
  // Run beside node's loop, which keeps reading the bridge's log meanwhile.
  const out = await new Promise((resolve, reject) => execFile('python3', [storm, String(bridge.port), token,
    String(bridge.child.pid), '5'], { encoding: 'utf8', timeout: 240000 }, (e, stdout) => (e ? reject(e) : resolve(stdout))));
  const tally = JSON.parse(out.trim().split('\n').pop());
  assert.equal(tally.unanswered, 0, JSON.stringify(tally));
  assert.equal(tally.no_answer_in_time, 0, JSON.stringify(tally));
  assert.equal(tally.busy_without_retry_after, 0, JSON.stringify(tally));
  assert.equal(tally.other, 0, JSON.stringify(tally));
  assert.ok(tally.ok > 0, JSON.stringify(tally));
  assert.doesNotMatch(bridge.log, /Bad file descriptor/);
});

// Headers that come a few bytes at a time while the bridge closes the oldest of their
// connections for room (tests/bridge/clients/header_trickle.py, 4 s): a connection it closed
// itself was logged as "refused a request: 400 Bad file descriptor", its next read started on
// the closed socket.
test('connections closed for room in the middle of their headers are not logged as refused', async () => {
  const trickle = path.join(path.dirname(new URL(import.meta.url).pathname), 'clients', 'header_trickle.py');
  const logged = bridge.log.length;
  const made = await new Promise((resolve, reject) => execFile('python3', [trickle, String(bridge.port), token, '4'],
    { encoding: 'utf8', timeout: 120000 }, (e, stdout) => (e ? reject(e) : resolve(Number(stdout.trim())))));
  assert.ok(made > 64, `only ${made} connections made`);
  assert.equal((await withToken()).status, 200, 'served after the trickle');
  assert.doesNotMatch(bridge.log.slice(logged), /Bad file descriptor/);
});

// A retry storm on loopback, bounded in clients and time: each client sends a request on a new
// connection, or again on its keep-alive one, and tries again 50-300 ms after a close without
// an answer. A connection is closed for room only while it has sent no whole header: every
// request that reached the bridge gets its answer (a 503 with Retry-After when all places are
// taken), and a connection the bridge closed itself is not logged as a refused request.
// (Its clients are counted in the tally its failure shows.)
test('a retry storm is served, and logs no connection it closed itself as refused', async () => {
  const clients = 400;
  const until = Date.now() + 4000;
  const tally = { sent: 0, answered: 0, busy: 0, unanswered: 0, keptAlive: 0, keptAliveUnanswered: 0 };
  const header = (keepAlive) =>
    `GET /v1/reader HTTP/1.1\r\n${host()}${auth()}${keepAlive ? '' : 'Connection: close\r\n'}\r\n`;
  // One client: resolves when the time is up.
  const client = async (index) => {
    let socket = null;
    let raw = Buffer.alloc(0);
    while (Date.now() < until) {
      const reuse = socket !== null;
      const answer = await new Promise((resolve) => {
        const ask = () => {
          tally.sent++;
          if (reuse) tally.keptAlive++;
          socket.write(header(index % 2 === 0));
        };
        if (!reuse) {
          socket = net.connect({ host: '127.0.0.1', port: bridge.port }, ask);
        } else {
          ask();
        }
        const s = socket;
        const onData = (d) => {
          raw = Buffer.concat([raw, d]);
          const parsed = parseResponse(raw);
          if (parsed.whole) done(parsed);
        };
        const done = (parsed) => {
          s.off('data', onData);
          s.off('close', onClose);
          s.off('error', onClose);
          raw = Buffer.alloc(0);
          resolve(parsed);
        };
        const onClose = () => done(null);
        s.on('data', onData);
        s.on('close', onClose);
        s.on('error', onClose);
      });
      if (answer === null || answer.headers.connection === 'close' || answer.status === 503) {
        socket.destroy();
        socket = null;
      }
      if (answer === null) {
        tally.unanswered++;
        if (reuse) tally.keptAliveUnanswered++;
        await sleep(50 + Math.random() * 250);
      } else if (answer.status === 503) {
        tally.busy++;
        assert.match(answer.headers['retry-after'], /^\d+$/);
        await sleep(50 + Math.random() * 250);
      } else {
        assert.equal(answer.status, 200, answer.raw);
        tally.answered++;
      }
    }
    if (socket) socket.destroy();
  };
  await Promise.all(Array.from({ length: clients }, (_, i) => client(i)));
  // A client here may be closed before its request is in (node writes it a moment after the
  // connect): that is allowed, so unanswered connections are not counted here; the two tests
  // above hold the promise. The storm is served (with 503s only where the bridge fills up,
  // which under Wine it may never do), and no connection the bridge closed is logged as a
  // refusal.
  assert.ok(tally.answered > 0, JSON.stringify(tally));
  assert.doesNotMatch(bridge.log, /Bad file descriptor/);
  assert.equal((await withToken()).status, 200, 'served again after the storm');
});
