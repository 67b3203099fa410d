// kesto-native-host against what a browser would never send: the attacker's table of its
// framing and bounds, each case a fresh host, then its exit and what it leaves behind. Run by
// the linux-asan preset too, where any overrun or leak ends the host with a report.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, test } from 'node:test';

import { CHROMIUM_EXTENSION, FIREFOX_EXTENSION, frame, killHosts, makeHome, memoryOf, startHost, windows } from './native_host_process.mjs';

const allowed = 'http://127.0.0.1:8123';
const home = makeHome([allowed]);
afterEach(killHosts);
after(() => home.remove());
const MiB = 1024 * 1024;

const lengthOnly = (n) => { const b = Buffer.alloc(4); b.writeUInt32LE(n); return b; };
const status = (id = 1, origin = allowed) => ({ id, command: 'status', origin });
// A valid request padded with spaces to exactly n bytes.
const paddedTo = (n, request = status()) => { const text = JSON.stringify(request); return text + ' '.repeat(n - text.length); };

// What the photo folders of the home hold: nothing once a host has ended.
const leftovers = () => fs.readdirSync(home.runtime).filter((name) => /bridge-/.test(name));

// bytes: what is sent; close: stdin closed after; answers: the messages expected (code of
// error, or 'result'), exit: the status expected.
const table = [
  { name: 'a status, its id echoed, then the input closed', bytes: [frame(status(7))], answers: [{ id: 7, result: true }], exit: 0 },
  { name: 'a message of exactly 1 MiB', bytes: [frame(paddedTo(MiB))], answers: [{ id: 1, result: true }], exit: 0 },
  { name: 'a message one byte over 1 MiB, its body never sent', bytes: [lengthOnly(MiB + 1)], answers: [{ id: null, code: 'message_too_large' }], exit: 1 },
  { name: 'a length of 4 GiB - 1', bytes: [lengthOnly(0xffffffff)], answers: [{ id: null, code: 'message_too_large' }], exit: 1 },
  { name: 'a length cut after 2 bytes', bytes: [Buffer.from([5, 0])], answers: [{ id: null, code: 'message_cut' }], exit: 1 },
  { name: 'a body cut half way (input closed)', bytes: [lengthOnly(100), Buffer.from('{"id": 1, "comm')], answers: [{ id: null, code: 'message_cut' }], exit: 1 },
  { name: 'bytes that are not JSON', bytes: [frame('hello, host')], answers: [{ id: null, code: 'bad_message' }], exit: 1 },
  { name: 'JSON with a byte that is not UTF-8', bytes: [frame(Buffer.concat([Buffer.from('{"id": 1, "command": "st'), Buffer.from([0xff]), Buffer.from('atus"}')]))], answers: [{ id: null, code: 'bad_message' }], exit: 1 },
  { name: 'an empty message', bytes: [lengthOnly(0)], answers: [{ id: null, code: 'bad_message' }], exit: 1 },
  { name: 'an array, not an object', bytes: [frame('[1, 2]')], answers: [{ id: null, code: 'bad_message' }], exit: 1 },
  { name: 'nesting 500 000 deep within 1 MiB', bytes: [frame('{"id": 1, "command": "status", "options": ' + '['.repeat(500000) + ']'.repeat(500000) + '}')], answers: [{ id: null, code: 'bad_message' }], exit: 1 },
  { name: 'an id that is an object', bytes: [frame({ id: { a: 1 }, command: 'status', origin: allowed })], answers: [{ id: null, code: 'bad_message' }], exit: 1 },
  { name: 'a command it does not know, the id echoed', bytes: [frame({ id: 3, command: 'format_disk', origin: allowed })], answers: [{ id: 3, code: 'unknown_command' }], exit: 1 },
  { name: 'no command', bytes: [frame({ id: 3, origin: allowed })], answers: [{ id: 3, code: 'bad_message' }], exit: 1 },
  { name: 'an origin not allowed, then an allowed one: the session goes on', bytes: [frame(status(1, 'http://127.0.0.1:9')), frame(status(2))], answers: [{ id: 1, code: 'origin_not_allowed' }, { id: 2, result: true }], exit: 0 },
  { name: 'no origin, and a second spelling of the allowed one', bytes: [frame({ id: 1, command: 'status' }), frame(status(2, 'HTTP://127.0.0.1:8123'))], answers: [{ id: 1, code: 'origin_not_allowed' }, { id: 2, code: 'origin_not_allowed' }], exit: 0 },
  { name: 'a member it does not know, and bad read options: the session goes on', bytes: [frame({ ...status(1), page_origin: allowed }), frame({ id: 2, command: 'read', origin: allowed, options: { sex: 'loud' } }), frame(status(3))], answers: [{ id: 1, code: 'bad_request' }, { id: 2, code: 'bad_request' }, { id: 3, result: true }], exit: 0 },
  { name: 'two messages in one write, and one sent a byte at a time', bytes: [Buffer.concat([frame(status(1)), frame(status(2))]), ...[...frame(status(3))].map((b) => Buffer.from([b]))], answers: [{ id: 1, result: true }, { id: 2, result: true }, { id: 3, result: true }], exit: 0 },
  { name: 'a complete message, then a cut one', bytes: [frame(status(1)), lengthOnly(50)], answers: [{ id: 1, result: true }, { id: null, code: 'message_cut' }], exit: 1 },
];

for (const c of table) {
  test(`framing: ${c.name}`, async () => {
    const host = startHost({ env: home.env });
    for (const bytes of c.bytes) await host.send(bytes);
    host.child.stdin.end();
    const { code } = await host.exited;
    assert.equal(code, c.exit, host.log);
    assert.equal(host.raw.length, 0, 'no partial frame');
    assert.equal(host.messages.length, c.answers.length, JSON.stringify(host.messages));
    c.answers.forEach((want, i) => {
      const got = host.messages[i];
      assert.deepEqual(got.id, want.id, JSON.stringify(got));
      if (want.result) assert.ok(got.result && !got.error, JSON.stringify(got));
      else assert.equal(got.error?.code, want.code, JSON.stringify(got));
    });
    assert.deepEqual(leftovers(), [], 'no photo folder left');
  });
}

test('started by anyone but the extension, it declines; Firefox\'s arguments are taken', async () => {
  for (const args of [[], ['chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/'], ['/x/kesto.card_reader.json', 'other@example.org']]) {
    const host = startHost({ env: home.env, args });
    host.child.stdin.end(frame(status()));
    assert.equal((await host.exited).code, 1);
    assert.equal(host.messages[0]?.error?.code, 'extension_not_allowed', JSON.stringify(host.messages));
  }
  const firefox = startHost({ env: home.env, args: ['/usr/lib/mozilla/native-messaging-hosts/kesto.card_reader.json', FIREFOX_EXTENSION] });
  firefox.child.stdin.end(frame(status()));
  assert.equal((await firefox.exited).code, 0);
  assert.ok(firefox.messages[0].result, JSON.stringify(firefox.messages));
  // Chromium on Windows adds the parent window's handle.
  const withWindow = startHost({ env: home.env, args: [CHROMIUM_EXTENSION, '--parent-window=0'] });
  withWindow.child.stdin.end(frame(status()));
  assert.equal((await withWindow.exited).code, 0);
});

test('memory: a hundred messages of 1 MiB take no more than the first', async () => {
  // Under AddressSanitizer its quarantine of freed blocks bounded, its checks kept.
  const host = startHost({ env: { ...home.env, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'quarantine_size_mb=4'].filter(Boolean).join(':') } });
  const big = frame(paddedTo(MiB, { id: 0, command: 'read', origin: allowed, options: { photo: 'none' } }));
  await host.send(big);
  await host.message(0);
  const first = memoryOf(host).peak;
  for (let i = 1; i <= 100; i++) await host.send(big);
  await host.message(100);
  const { peak, now } = memoryOf(host);
  console.log(`kesto-native-host peak memory: ${first} KiB after one 1 MiB message, ${peak} KiB after 101 (now ${now} KiB)`);
  host.child.stdin.end();
  assert.equal((await host.exited).code, 0);
  assert.ok(peak <= first + 20480, `peak ${peak} KiB against ${first} KiB after the first`);
});

test('subscribed, it sends placed and removed as {"event"}, stops on unsubscribe, and exits when the input closes', async () => {
  const script = path.join(home.home, 'script.txt');
  const steps = ['at 0ms remove'];
  for (let s = 1; s < 60; s += 2) steps.push(`at ${s * 500}ms place card.txt`, `at ${(s + 1) * 500}ms remove`);
  fs.writeFileSync(script, steps.join('\n') + '\n');
  for (const file of fs.readdirSync(process.env.SAMPLE_CARD)) fs.copyFileSync(path.join(process.env.SAMPLE_CARD, file), path.join(home.home, file));
  const scriptPath = windows ? 'Z:' + script.replaceAll('/', '\\') : script;
  const host = startHost({ env: { ...home.env, KESTO_SIM_SCRIPT: scriptPath } });
  await host.send(frame({ id: 1, command: 'subscribe', origin: allowed, options: { sex: 'word' } }));
  assert.deepEqual(await host.message(0), { id: 1, result: { subscribed: true } });
  const events = [];
  for (let n = 1; events.filter((e) => e.event).length < 3; n++) events.push(await host.message(n));
  const kinds = events.map((m) => m.event.event);
  const placed = events.find((m) => m.event.event === 'placed');
  assert.equal(placed.event.card.name, '林晓梅');
  assert.equal(placed.event.card.sex, '女');
  assert.ok(placed.event.card.photo_jpeg_base64.length > 1000);
  assert.ok(kinds.includes('removed'), kinds.join());
  await host.send(frame({ id: 2, command: 'unsubscribe', origin: allowed }));
  const at = host.messages.length;
  const answer = await new Promise((resolve) => { const t = setInterval(() => { const m = host.messages.find((x) => x.id === 2); if (m) { clearInterval(t); resolve(m); } }, 50); });
  assert.deepEqual(answer, { id: 2, result: { subscribed: false } });
  await new Promise((r) => setTimeout(r, 1500));
  assert.ok(host.messages.slice(at).every((m) => m.id === 2), 'no event after unsubscribe');
  // Subscribed again, then the browser goes: the host ends at once, its watcher with it.
  await host.send(frame({ id: 3, command: 'subscribe', origin: allowed }));
  await host.message(host.messages.length);
  const closed = Date.now();
  host.child.stdin.end();
  assert.equal((await host.exited).code, 0, host.log);
  assert.ok(Date.now() - closed < 5000, 'it ended within seconds');
  assert.deepEqual(leftovers(), []);
});
