// `kesto serve --demo` and the event stream's read options on a real socket: the page's files
// by exact path, nothing else of the folder; the stream's options refused as a read's are,
// and only so many different ones at once; a configuration file that does not exist yet.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { namedPhotoFolder, parseResponse, programPath, request, startBridge, websocketHeaders } from './bridge_process.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-bridge-demo-'));
const tokenFile = path.join(scratch, 'token');
let bridge;

before(async () => {
  bridge = await startBridge(['--demo', '--token-file', programPath(tokenFile)]);
});

after(() => {
  if (bridge.child.exitCode === null) bridge.child.kill('SIGKILL');
  fs.rmSync(scratch, { recursive: true, force: true });
});

test('the page, its scripts and the client are served as they are in the tree, and nothing else', async () => {
  const files = {
    '/examples/web/counter.html': 'text/html; charset=utf-8',
    '/examples/web/counter.js': 'text/javascript; charset=utf-8',
    '/examples/web/opened-as-file.js': 'text/javascript; charset=utf-8',
    '/clients/js/kesto-bridge.js': 'text/javascript; charset=utf-8',
  };
  for (const [file, type] of Object.entries(files)) {
    const answer = await request(bridge.port, { target: file + '?bridge=x' });
    assert.equal(answer.status, 200, file);
    assert.equal(answer.headers['content-type'], type, file);
    assert.equal(answer.headers['x-content-type-options'], 'nosniff', file);
    assert.match(answer.headers['content-security-policy'], /frame-ancestors 'none'/, file);
    assert.equal(answer.headers['access-control-allow-origin'], undefined, file);
    assert.equal(answer.body, fs.readFileSync(path.join(root, file), 'utf8'), file);
  }
  const home = await request(bridge.port, { target: '/', host: `localhost:${bridge.port}` });
  assert.equal(home.status, 303);
  assert.equal(home.headers.location, `/examples/web/counter.html?bridge=http%3A%2F%2Flocalhost%3A${bridge.port}`);

  // What a visitor might try for another file: each refused as any request without the token is.
  for (const target of ['/examples/web/../../README.md', '/examples/web/%2e%2e/%2e%2e/README.md', '/examples/web/',
    '/examples/web/counter.html/', '/examples/web/counter.html%00', '//examples/web/counter.html', '/share/kesto/',
    '/examples/web/counter.html.bak', '/clients/js/../../../etc/passwd', '/C:/Windows/win.ini', '/examples\\web\\counter.js']) {
    const answer = await request(bridge.port, { target });
    assert.equal(answer.status, 403, target);
    assert.equal(JSON.parse(answer.body).code, 'token_required', target);
  }
  for (const [what, answer, status, code] of [
    ['a rebound host name', await request(bridge.port, { target: '/', host: `evil.example:${bridge.port}` }), 403, 'host_not_allowed'],
    ['a foreign page', await request(bridge.port, { target: '/clients/js/kesto-bridge.js', headers: { Origin: 'https://evil.example' } }), 403, 'origin_not_allowed'],
    ['a POST', await request(bridge.port, { method: 'POST', target: '/examples/web/counter.html' }), 405, 'method_not_allowed'],
  ]) {
    assert.equal(answer.status, status, what);
    assert.equal(JSON.parse(answer.body).code, code, what);
  }
});

// An upgrade that stays open: resolves with the answer's status and the socket.
function upgrade(target, origin) {
  return new Promise((resolve, reject) => {
    const lines = [`GET ${target} HTTP/1.1`, `Host: 127.0.0.1:${bridge.port}`, `Origin: ${origin}`,
      ...Object.entries(websocketHeaders).map(([name, value]) => `${name}: ${value}`)];
    const socket = net.connect({ host: '127.0.0.1', port: bridge.port }, () => socket.write(lines.join('\r\n') + '\r\n\r\n'));
    let raw = Buffer.alloc(0);
    socket.on('data', (d) => {
      raw = Buffer.concat([raw, d]);
      const answer = parseResponse(raw);
      if (answer.whole) resolve({ ...answer, socket });
    });
    socket.on('error', reject);
  });
}

test('the stream takes the read options as a read does, and only so many different ones at once', async () => {
  const origin = `http://127.0.0.1:${bridge.port}`;
  for (const query of ['?bogus=1', '?sex=words', '?sex=word&sex=code', '?photo=bmp', '?port=1001x', '?sex=wor%zz']) {
    const answer = await upgrade('/v1/events' + query, origin);
    answer.socket.destroy();
    assert.equal(answer.status, 400, query);
    assert.equal(JSON.parse(answer.body).code, 'bad_request', query);
  }
  const open = [];
  try {
    for (const query of ['', '?sex=word', '?born=dash', '?nation=name']) {
      open.push(await upgrade('/v1/events' + query, origin));
      assert.equal(open.at(-1).status, 101, query);
    }
    const fifth = await upgrade('/v1/events?photo=none', origin);
    fifth.socket.destroy();
    assert.equal(fifth.status, 503);
    assert.equal(JSON.parse(fifth.body).code, 'too_many_read_sets');
    // A set already asked for costs no read more.
    open.push(await upgrade('/v1/events?sex=word', origin));
    assert.equal(open.at(-1).status, 101);
    // Once a client has gone its set is free again.
    open.shift().socket.destroy();
    let again;
    for (let i = 0; i < 50 && again?.status !== 101; i++) {
      again?.socket.destroy();
      await new Promise((r) => setTimeout(r, 100));
      again = await upgrade('/v1/events?photo=none', origin);
    }
    open.push(again);
    assert.equal(again.status, 101);
  } finally {
    for (const o of open) o.socket.destroy();
  }
});

test('a configuration file that does not exist yet allows no origin, and says so once', async () => {
  const config = path.join(scratch, 'no-such-folder', 'bridge.json');
  const plain = await startBridge(['--config', programPath(config), '--token-file', programPath(tokenFile)]);
  try {
    await namedPhotoFolder(plain);  // a start line that comes after the one counted
    const said = plain.log.split('\n').filter((l) => l.includes('does not exist'));
    assert.equal(said.length, 1, plain.log);
    assert.match(said[0], /no web origin is allowed until it lists some/);
    const answer = await request(plain.port, { method: 'POST', target: '/v1/read', body: '{}',
      headers: { Origin: `http://127.0.0.1:${plain.port}`, 'Content-Type': 'application/json' } });
    assert.equal(JSON.parse(answer.body).code, 'origin_not_allowed');
    assert.equal((await request(plain.port, { target: '/' })).status, 403, 'no page without --demo');
  } finally {
    plain.child.kill('SIGKILL');
  }
});
