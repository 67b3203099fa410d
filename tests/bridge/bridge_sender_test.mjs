// Who may use the bridge and its files, tried as another account and a crash would: a second
// uid with an allowed Origin or the token, token files that are empty or in a folder others
// may write, and the photo folder of a bridge killed with SIGKILL.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import {
  namedPhotoFolder, parseResponse, programPath, request, startBridge, websocketHeaders, windows,
} from './bridge_process.mjs';

const allowed = 'http://localhost:8123';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-bridge-sender-'));
const root = !windows && process.getuid() === 0;
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
// Linux: the bridges' photo folders go in a runtime folder of this test's own.
const runtime = path.join(scratch, 'runtime');
fs.mkdirSync(runtime, { mode: 0o700 });
const bridgeEnv = windows ? {} : { XDG_RUNTIME_DIR: runtime };
const started = [];

after(() => {
  for (const bridge of started) if (bridge.child.exitCode === null) bridge.child.kill('SIGKILL');
  fs.rmSync(scratch, { recursive: true, force: true });
});

async function start(tokenFile, args = []) {
  const bridge = await startBridge(['--allow-origin', allowed, '--token-file', programPath(tokenFile), ...args], bridgeEnv);
  started.push(bridge);
  // The photo folder's line comes on stderr, which a loaded machine may deliver after stdout's
  // "listening on": photoFolder reads it.
  for (let i = 0; i < 1000 && !/photo files in /.test(bridge.log) && bridge.child.exitCode === null; ++i)
    await new Promise((resolve) => setTimeout(resolve, 10));
  return bridge;
}

async function stop(bridge) {
  bridge.child.kill(windows ? 'SIGINT' : 'SIGTERM');
  return bridge.exited;
}

function privateFolder(name) {
  const folder = path.join(scratch, name);
  fs.mkdirSync(folder, { mode: 0o700 });
  return folder;
}

// The bridge's photo folder as this machine spells it: the Windows build's C: is the
// prefix's drive_c (KESTO_RUNNER is the wine-run script, then the prefix).
async function photoFolder(bridge) {
  const folder = await namedPhotoFolder(bridge);
  if (!windows) return folder;
  const prefix = (process.env.KESTO_RUNNER || '').split('|')[1];
  return path.join(prefix, 'drive_c', ...folder.replace(/^[Cc]:\\/, '').split('\\'));
}

// Runs curl as uid 65534 (nobody) with no groups; the answer parsed as rawRequest's.
function curlAsNobody(args) {
  return new Promise((resolve, reject) => {
    execFile('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'curl', '-q', '-sS', '-i', '--max-time', '60', ...args],
      { encoding: 'latin1' }, (error, stdout, stderr) => {
        if (error && !stdout) return reject(new Error(`curl as nobody: ${stderr || error.message}`));
        resolve(parseResponse(Buffer.from(stdout, 'latin1')));
      });
  });
}

function haveProgram(name) {
  return (process.env.PATH || '').split(':').some((dir) => fs.existsSync(path.join(dir, name)));
}

test('another uid is refused whatever it sends, before the reader; the own user is served', async (t) => {
  if (!asRoot) return t.skip('needs root, to send as uid 65534 with setpriv');
  if (!haveProgram('setpriv') || !haveProgram('curl')) return t.skip('needs setpriv (util-linux) and curl');
  const tokenFile = path.join(privateFolder('uid'), 'token');
  const bridge = await start(tokenFile);
  const token = fs.readFileSync(tokenFile, 'utf8').trim();
  const url = (target, host = '127.0.0.1') => `http://${host}:${bridge.port}${target}`;
  const json = ['-H', 'Content-Type: application/json', '--data', '{}'];
  const upgrade = Object.entries(websocketHeaders).flatMap(([name, value]) => ['-H', `${name}: ${value}`]);
  const cases = [
    ['an allowed page\'s read', ['-H', `Origin: ${allowed}`, ...json, url('/v1/read')]],
    ['a read with the token', ['-H', `Authorization: Bearer ${token}`, ...json, url('/v1/read')]],
    ['the reader state with the token', ['-H', `Authorization: Bearer ${token}`, url('/v1/reader')]],
    ['an allowed page\'s preflight', ['-X', 'OPTIONS', '-H', `Origin: ${allowed}`, '-H', 'Access-Control-Request-Method: POST', url('/v1/read')]],
    ['the event stream from an allowed page', ['-H', `Origin: ${allowed}`, ...upgrade, url('/v1/events')]],
  ];
  const v6 = await request(bridge.port, { host: `[::1]:${bridge.port}`, headers: { Authorization: `Bearer ${token}` } })
    .catch(() => null);
  if (v6) cases.push(['an allowed page\'s read over ::1', ['-H', `Origin: ${allowed}`, ...json, url('/v1/read', '[::1]')]]);
  // The probe's own log line comes through the bridge's stderr after its answer: awaited, so it
  // is not taken for one of the refused requests'.
  for (let i = 0; v6 && i < 200 && !/^GET \/v1\/reader 200/m.test(bridge.log); i++) await new Promise((r) => setTimeout(r, 10));
  const logged = bridge.log.length;
  for (const [name, args] of cases) {
    const answer = await curlAsNobody(args);
    assert.equal(answer.status, 403, `${name}: ${answer.raw}`);
    const body = JSON.parse(answer.body);
    assert.equal(body.code, 'user_not_allowed', name);
    assert.equal(body.reader_status, 'not_asked', name);
    assert.equal(answer.headers['access-control-allow-origin'], undefined, name);
    assert.equal(answer.headers['sec-websocket-accept'], undefined, name);
  }
  assert.doesNotMatch(bridge.log.slice(logged), /^(POST \/v1\/read|GET \/v1\/reader|GET \/v1\/events) (200|101)/m, 'nothing reached the reader');
  const own = await request(bridge.port, { method: 'POST', target: '/v1/read', body: '{}',
    headers: { Origin: allowed, 'Content-Type': 'application/json' } });
  assert.equal(own.status, 200, `the bridge's own user reads: ${own.raw.slice(0, 300)}`);
  assert.equal(JSON.parse(own.body).name, '林晓梅');
  await stop(bridge);
});

test('the own user is served over both loopbacks, by a page and by a program', async () => {
  const tokenFile = path.join(privateFolder('own'), 'token');
  const bridge = await start(tokenFile);
  const token = fs.readFileSync(tokenFile, 'utf8').trim();
  const page = await request(bridge.port, { headers: { Origin: allowed } });
  assert.equal(page.status, 200, page.raw);
  const program = await request(bridge.port, { method: 'POST', target: '/v1/read', body: '{}',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' } });
  assert.equal(program.status, 200, program.raw.slice(0, 300));
  assert.equal(JSON.parse(program.body).id_number, '330106198307120426');
  const v6 = await request(bridge.port, { host: `[::1]:${bridge.port}`, headers: { Authorization: `Bearer ${token}` } })
    .catch((e) => e);
  if (!(v6 instanceof Error)) assert.equal(v6.status, 200, 'the IPv6 loopback is served');
  await stop(bridge);
});

test('an empty token file of the user\'s is made anew, whole', async () => {
  const tokenFile = path.join(privateFolder('empty'), 'token');
  fs.writeFileSync(tokenFile, '', { mode: 0o600 });
  const bridge = await start(tokenFile);
  const token = fs.readFileSync(tokenFile, 'utf8').trim();
  assert.match(token, /^[0-9a-f]{64}$/);
  if (!windows) assert.equal(fs.statSync(tokenFile).mode & 0o777, 0o600);
  assert.deepEqual(fs.readdirSync(path.dirname(tokenFile)), ['token'], 'no draft is left beside it');
  const answer = await request(bridge.port, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(answer.status, 200, answer.raw);
  await stop(bridge);
  // Made once: the next start takes the same token.
  await stop(await start(tokenFile));
  assert.equal(fs.readFileSync(tokenFile, 'utf8').trim(), token);
});

test('a token file others may open, swap or own is refused at the start, and kept as it is', async (t) => {
  const cases = [];
  const readable = path.join(privateFolder('readable'), 'token');
  fs.writeFileSync(readable, 'f'.repeat(64));
  fs.chmodSync(readable, 0o644);
  // Windows: the file's access list, which Wine makes from the mode, lets everyone read it.
  cases.push(['a file others may read', readable, /readable by no one else|no one else may open/]);
  if (!windows) {
    // Anyone may replace a file in a 0777 folder between two starts, though not read it.
    const open = path.join(scratch, 'open');
    fs.mkdirSync(open);
    fs.chmodSync(open, 0o777);
    fs.writeFileSync(path.join(open, 'token'), 'f'.repeat(64), { mode: 0o600 });
    cases.push(['a file in a folder all may write', path.join(open, 'token'), /folder .* writable by no one else/]);
    const group = path.join(scratch, 'group');
    fs.mkdirSync(group);
    fs.chmodSync(group, 0o770);
    cases.push(['a folder its group may write, no file yet', path.join(group, 'token'), /folder .* writable by no one else/]);
    // A link to a good token file of the user's own, and a FIFO that would hold an open forever.
    const odd = privateFolder('odd');
    fs.writeFileSync(path.join(odd, 'real'), 'f'.repeat(64), { mode: 0o600 });
    fs.symlinkSync(path.join(odd, 'real'), path.join(odd, 'link'));
    cases.push(['a link at the name', path.join(odd, 'link'), /cannot open the token file/]);
    execFileSync('mkfifo', ['-m', '600', path.join(odd, 'fifo')]);
    cases.push(['a FIFO at the name', path.join(odd, 'fifo'), /must be a file of this user's/]);
  }
  if (asRoot) {
    // An empty file is made anew only when it is the user's own.
    const foreign = path.join(privateFolder('foreign'), 'token');
    fs.writeFileSync(foreign, '', { mode: 0o600 });
    fs.chownSync(foreign, 65534, 65534);
    cases.push(['another user\'s empty file', foreign, /must be a (plain )?file of this user's/]);
  } else {
    t.diagnostic('another user\'s file needs root to make: not tried');
  }
  for (const [name, file, message] of cases) {
    const before = fs.lstatSync(file, { throwIfNoEntry: false });
    const content = before?.isFile() ? fs.readFileSync(file) : null;
    await assert.rejects(start(file), message, name);
    if (content) assert.deepEqual(fs.readFileSync(file), content, `${name}: left as it was`);
    else if (before) assert.equal(fs.lstatSync(file).mode, before.mode, `${name}: left as it was`);
    else assert.ok(!fs.existsSync(file), `${name}: nothing made`);
  }
});

test('a killed bridge\'s photo folder goes at the next start; a live one\'s, links and others\' stay', async () => {
  const tokenFile = path.join(privateFolder('killed'), 'token');
  const live = await start(tokenFile);
  const killed = await start(tokenFile);
  const liveFolder = await photoFolder(live);
  const killedFolder = await photoFolder(killed);
  killed.child.kill('SIGKILL');
  await killed.exited;
  assert.ok(fs.existsSync(killedFolder), 'SIGKILL leaves the folder');
  const base = path.dirname(killedFolder);
  const [, prefix, pid] = /^(.*-)(\d+)-[^-]+$/.exec(path.basename(killedFolder));
  // What a kill half way through a read leaves: the photo files, the library's temporary
  // files, and an earlier version's work folder.
  const made = ['tmp.Jpg', 'tmp.WLT', 'tmp_FP.WLT', `.kesto-${pid}-0d14d2b702e02b6f.Bmp`, `.kesto-${pid}-66c266f9b98c6046.tmp`];
  for (const name of made) fs.writeFileSync(path.join(killedFolder, name), 'made');
  fs.mkdirSync(path.join(killedFolder, `.kesto-${pid}-3.d`));
  fs.writeFileSync(path.join(killedFolder, `.kesto-${pid}-3.d`, 'p.WLT'), 'wlt');
  // Another dead bridge's folder that holds a file no read makes: only the read's files go.
  const holding = path.join(base, `${prefix}${pid}-holding`);
  fs.mkdirSync(holding);
  fs.writeFileSync(path.join(holding, 'tmp.Jpg'), 'photo');
  fs.writeFileSync(path.join(holding, 'letter.txt'), 'keep');
  // A link under a dead bridge's name, to a folder with a file: neither is touched.
  const victim = privateFolder('victim');
  fs.writeFileSync(path.join(victim, 'keep'), 'keep');
  const link = path.join(base, `${prefix}${pid}-link`);
  fs.symlinkSync(victim, link);
  // A folder of the old naming, which carries no process: it cannot be told, so it stays.
  const unnamed = path.join(base, `${prefix}q1w2e3`);
  fs.mkdirSync(unnamed);
  const kept = [liveFolder, unnamed, path.join(victim, 'keep'), path.join(holding, 'letter.txt')];
  if (asRoot) {
    const others = path.join(base, `${prefix}${pid}-others`);
    fs.mkdirSync(others);
    fs.chownSync(others, 65534, 65534);
    kept.push(others);
  }
  // A token draft the killed bridge would have left had it been writing its token then.
  const draftedToken = path.join(path.dirname(tokenFile), 'second-token');
  const draft = path.join(path.dirname(tokenFile), `.second-token.${pid}.tmp`);
  fs.writeFileSync(draft, 'half', { mode: 0o600 });

  const next = await start(draftedToken);
  assert.ok(!fs.existsSync(killedFolder), `the killed bridge's folder is removed:\n${next.log}`);
  assert.ok(!fs.existsSync(draft), 'the killed bridge\'s token draft is removed');
  for (const file of kept) assert.ok(fs.existsSync(file), `${file} stays`);
  assert.ok(fs.lstatSync(link).isSymbolicLink(), 'the link stays');
  assert.deepEqual(fs.readdirSync(holding), ['letter.txt'], 'only the files a read makes go');
  assert.ok(fs.existsSync(await photoFolder(next)));

  await stop(next);
  await stop(live);
  assert.ok(!fs.existsSync(liveFolder), 'a bridge stopped cleanly removes its own folder');
  for (const file of [link, unnamed, holding, ...kept.slice(4)]) fs.rmSync(file, { recursive: true, force: true });
});

// In a folder that others may write and that is not sticky, another user can rename any entry:
// a second uid renames a folder of the bridge's user to a dead bridge's name, and the next
// start must leave it and what it holds alone (it emptied it).
test('in a shared folder that is not sticky no leftover name is trusted: a folder renamed to one stays whole', async (t) => {
  if (windows) return t.skip('a second uid renaming entries is the POSIX layer\'s case; Windows checks the folder\'s access list');
  if (!asRoot) return t.skip('needs root, to rename as uid 65534 with setpriv');
  if (!haveProgram('setpriv')) return t.skip('needs setpriv (util-linux)');
  const shared = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-bridge-shared-'));  // the second uid may reach it
  fs.chmodSync(shared, 0o777);
  const own = path.join(shared, 'letters');
  fs.mkdirSync(own, { mode: 0o700 });
  for (const name of ['tmp.Jpg', 'letter.txt']) fs.writeFileSync(path.join(own, name), 'mine');
  const ended = spawnSync('true').pid;  // a process that no longer runs
  const renamed = path.join(shared, `kesto-bridge-${ended}-a1b2c3`);
  execFileSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'mv', own, renamed]);
  assert.ok(fs.existsSync(renamed), 'the second uid renamed the folder');
  const tokenFile = path.join(privateFolder('shared-token'), 'token');
  const bridge = await startBridge(['--token-file', tokenFile], { XDG_RUNTIME_DIR: '', TMPDIR: shared });
  started.push(bridge);
  try {
    assert.equal(path.dirname(await photoFolder(bridge)), shared, 'the bridge makes its folder in TMPDIR');
    assert.deepEqual(fs.readdirSync(renamed).sort(), ['letter.txt', 'tmp.Jpg']);
  } finally {
    await stop(bridge);
    fs.rmSync(shared, { recursive: true, force: true });
  }
});
