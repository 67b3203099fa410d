// kesto-native-host under the bridge's policy: an origin's scope cuts its reads and its events'
// cards to its keys and refuses what it does not grant, each release one line of the audit
// trail; an origin the machine's layer alone allows is served, and a locked machine layer
// leaves the user's file out. Each host a fresh one, in a home of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';

import { frame, killHosts, machinePolicyUnavailable, makeHome, startHost, trailLines, windows, withMachinePolicy } from './native_host_process.mjs';

afterEach(killHosts);

const clinic = 'http://127.0.0.1:8124';
const desk = 'http://127.0.0.1:8125';
const clinicScope = { fields: ['name', 'id_number_masked', 'age'], photo: false, fingerprint: false, events: true };
const deskScope = { fields: ['name', 'sex'], photo: true, events: false };

// The answers of requests sent one at a time, each after the answer to the one before.
async function ask(host, requests) {
  const answers = [];
  for (const request of requests) {
    await host.send(frame(request));
    answers.push(await host.answer(request.id));
  }
  return answers;
}

const sortedKeys = (object) => Object.keys(object ?? {}).sort();
const refusedAs = (answer, what, who) => {
  assert.equal(answer.error?.code, 'outside_scope', JSON.stringify(answer));
  assert.equal(answer.error.message, `the scope of ${who} does not grant ${what}`);
};

test('a scoped origin gets exactly its keys from reads and events and the scope\'s refusal beyond them; each release is one trail line', async (t) => {
  const home = makeHome({ origins: { [clinic]: clinicScope, [desk]: deskScope } });
  t.after(() => home.remove());
  // The card comes a second after the start and stays.
  for (const file of fs.readdirSync(process.env.SAMPLE_CARD)) fs.copyFileSync(path.join(process.env.SAMPLE_CARD, file), path.join(home.home, file));
  const script = path.join(home.home, 'script.txt');
  fs.writeFileSync(script, 'at 0ms remove\nat 1000ms place card.txt\n');
  const host = startHost({ env: { ...home.env, KESTO_SIM_SCRIPT: windows ? 'Z:' + script.replaceAll('/', '\\') : script } });

  const [subscribed] = await ask(host, [{ id: 1, command: 'subscribe', origin: clinic }]);
  assert.deepEqual(subscribed, { id: 1, result: { subscribed: true } });
  const { event: placed } = await host.when((m) => m.event?.event === 'placed', 'a placed event');
  const exact = ['age', 'card_type', 'id_number_masked', 'name', 'port'];
  assert.deepEqual(sortedKeys(placed.card), exact, JSON.stringify(placed));

  const [read, photo, fingerprint, address, deskEvents, deskRead] = await ask(host, [
    { id: 2, command: 'read', origin: clinic },
    { id: 3, command: 'read', origin: clinic, options: { photo: 'jpg' } },
    { id: 4, command: 'read', origin: clinic, options: { fingerprint: true } },
    { id: 5, command: 'read', origin: clinic, options: { fields: ['name', 'address'] } },
    { id: 6, command: 'subscribe', origin: desk },
    { id: 7, command: 'read', origin: desk },
  ]);
  assert.deepEqual(sortedKeys(read.result), exact, JSON.stringify(read));
  assert.equal(read.result.name, '林晓梅');
  assert.equal(read.result.id_number_masked, '330106********0426');
  assert.equal(typeof read.result.age, 'number');
  refusedAs(photo, 'the photo', clinic);
  refusedAs(fingerprint, 'the fingerprint', clinic);
  refusedAs(address, '"address"', clinic);
  refusedAs(deskEvents, 'the event stream', desk);
  // Another origin in the same session gets its own cut.
  assert.deepEqual(sortedKeys(deskRead.result), ['card_type', 'name', 'photo_jpeg_base64', 'port', 'sex'], JSON.stringify(deskRead).slice(0, 300));

  await ask(host, [{ id: 8, command: 'unsubscribe', origin: clinic }]);
  host.child.stdin.end();
  assert.equal((await host.exited).code, 0, host.log);
  // The event, the clinic's read and the desk's: three releases; the refusals none.
  const lines = trailLines(home);
  assert.deepEqual(lines.map((l) => [l.who, l.route, l.keys, l.photo, l.fingerprint]), [
    [clinic, 'event', ['name', 'id_number_masked', 'age'], false, false],
    [clinic, 'read', ['name', 'id_number_masked', 'age'], false, false],
    [desk, 'read', ['name', 'sex'], true, false],
  ], JSON.stringify(lines));
  for (const line of lines) assert.match(line.holder, /^[0-9a-f]{64}$/);
  assert.ok(!fs.readFileSync(home.trail, 'utf8').includes('330106198307120426'), 'no ID number in clear in the trail');
});

// The machine's file is /etc/kesto/bridge.json; Windows' machine layers (the registry's HKLM keys)
// are the MSI's test's, with the installed host (dist/msi/msi_test.cmake).
const probeHome = makeHome([]);
const machineSkip = windows ? 'the machine layers of Windows are in HKLM: the MSI test tries them with the installed host'
  : machinePolicyUnavailable(probeHome);
probeHome.remove();

test('an origin the machine\'s layer alone allows is served with its scope, beside the user\'s', { skip: machineSkip }, async (t) => {
  const home = makeHome([desk]);
  t.after(() => home.remove());
  const machine = JSON.stringify({ origins: { [clinic]: { fields: ['name'], photo: false, events: false } } });
  const host = startHost({ env: home.env, wrapper: withMachinePolicy(machine, home) });
  const [read, user, other] = await ask(host, [
    { id: 1, command: 'read', origin: clinic },
    { id: 2, command: 'status', origin: desk },
    { id: 3, command: 'status', origin: 'http://127.0.0.1:9' },
  ]);
  assert.deepEqual(sortedKeys(read.result), ['card_type', 'name', 'port'], JSON.stringify(read) + host.log);
  assert.ok(user.result, JSON.stringify(user));
  assert.equal(other.error?.code, 'origin_not_allowed');
  host.child.stdin.end();
  assert.equal((await host.exited).code, 0, host.log);
  assert.deepEqual(trailLines(home).map((l) => [l.who, l.route, l.keys]), [[clinic, 'read', ['name']]]);
});

test('a locked machine layer leaves the user\'s origins out; a machine file others may write is refused', { skip: machineSkip }, async (t) => {
  const home = makeHome([desk]);
  t.after(() => home.remove());
  const locked = JSON.stringify({ locked: true, origins: { [clinic]: { fields: ['name'] } } });
  const host = startHost({ env: home.env, wrapper: withMachinePolicy(locked, home) });
  const [user, machine] = await ask(host, [{ id: 1, command: 'status', origin: desk }, { id: 2, command: 'status', origin: clinic }]);
  assert.equal(user.error?.code, 'origin_not_allowed', JSON.stringify(user));
  assert.ok(machine.result, JSON.stringify(machine) + host.log);
  host.child.stdin.end();
  assert.equal((await host.exited).code, 0, host.log);

  // Writable by others: no host serves under it.
  const wrapper = withMachinePolicy(locked, home);
  fs.chmodSync(path.join(home.home, 'machine-etc', 'kesto', 'bridge.json'), 0o666);
  const refused = startHost({ env: home.env, wrapper });
  refused.child.stdin.end(frame({ id: 1, command: 'status', origin: clinic }));
  assert.equal((await refused.exited).code, 1);
  assert.equal(refused.messages[0]?.error?.code, 'config_error', JSON.stringify(refused.messages));
  assert.match(refused.messages[0].error.message, /must be root's and writable by root alone/);
});
