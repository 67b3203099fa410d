// The packages alone on a fresh Debian root, as a new user meets them: `apt install ./*.deb`
// in a root that mmdebstrap made from this machine's Debian mirror, the user unit's command as
// the installed unit has it, then `kesto serve --demo`, whose printed address this machine's
// chromium opens to find the holder's name and photo. Nothing of the source tree goes into the
// root: only the packages cpack makes of this build.
//
// Environment: CPACK, CPACK_CONFIG (this build's), LIBRARY (the built libKestoIDCardAPI.so.1),
// SCRATCH (a folder of the build; the base root is kept there for the next run),
// KESTO_NODE_MODULES (puppeteer-core). Exit status 77: skipped, the reason on stdout.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fresh_root.sh');
const scratch = process.env.SCRATCH;
const chromium = '/usr/bin/chromium';

function skip(reason) {
  console.log(`SKIP: ${reason}`);
  process.exit(77);
}
const onPath = (name) => spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;
if (process.getuid() !== 0) skip('needs root: mmdebstrap\'s root mode, chroot, mounts in a namespace of its own');
if (!onPath('mmdebstrap')) skip('mmdebstrap is not installed (tools/setup-debian.sh installs it)');
for (const tool of ['unshare', 'setpriv', chromium]) assert.ok(onPath(tool), `${tool} is missing`);

const started = Date.now();
const timings = [];
let last = started;
const lap = (what) => {
  const now = Date.now();
  timings.push(`${what} ${((now - last) / 1000).toFixed(1)} s`);
  last = now;
};

// This machine's Debian mirror: the apt lines of its own release, main alone.
function debianSources() {
  const release = /^VERSION_CODENAME=(\S+)$/m.exec(fs.readFileSync('/etc/os-release', 'utf8'))?.[1];
  assert.ok(release, 'no VERSION_CODENAME in /etc/os-release');
  const suites = [release, `${release}-updates`, `${release}-security`];
  const lines = [];
  const add = (uris, suitesHere, components) => {
    if (!components.includes('main')) return;
    for (const uri of uris) for (const suite of suitesHere) if (suites.includes(suite)) lines.push(`deb ${uri} ${suite} main`);
  };
  const folder = '/etc/apt/sources.list.d';
  const files = ['/etc/apt/sources.list', ...(fs.existsSync(folder) ? fs.readdirSync(folder).map((f) => path.join(folder, f)) : [])];
  for (const file of files.filter((f) => fs.existsSync(f))) {
    const text = fs.readFileSync(file, 'utf8');
    if (file.endsWith('.sources')) {
      for (const stanza of text.split(/\n\s*\n/)) {
        const field = (name) => new RegExp(`^${name}:\\s*(.*)$`, 'mi').exec(stanza)?.[1].trim().split(/\s+/) ?? [];
        if (field('Types').includes('deb') && field('Enabled')[0] !== 'no') add(field('URIs'), field('Suites'), field('Components'));
      }
    } else if (file.endsWith('.list')) {
      for (const line of text.split('\n')) {
        const words = line.replace(/#.*/, '').replace(/\[[^\]]*\]/, '').trim().split(/\s+/);
        if (words[0] === 'deb') add([words[1]], [words[2]], words.slice(3));
      }
    }
  }
  assert.ok(lines.length > 0, `no apt line of ${release} main in /etc/apt/sources.list*`);
  return { release, lines: [...new Set(lines)] };
}

// Runs fresh_root.sh in a mount and PID namespace of its own; if this process dies, however,
// so does the namespace (setpriv's parent-death signal, unshare's --kill-child).
function inNamespace(args, stdio) {
  return spawn('setpriv', ['--pdeathsig', 'KILL', 'unshare', '--mount', '--pid', '--fork', '--kill-child',
    'bash', script, ...args], { stdio });
}

let child = null;
let browser = null;
const end = () => child?.kill('SIGKILL');
process.on('exit', end);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => { end(); process.exit(1); });

// 1. The packages of this build.
const debs = path.join(scratch, 'debs');
fs.rmSync(debs, { recursive: true, force: true });
const packed = spawnSync(process.env.CPACK, ['-G', 'DEB', '--config', process.env.CPACK_CONFIG, '-B', debs], { encoding: 'utf8' });
assert.equal(packed.status, 0, packed.stdout + packed.stderr);
fs.rmSync(path.join(debs, '_CPack_Packages'), { recursive: true, force: true });
assert.ok(fs.readdirSync(debs).filter((f) => f.endsWith('.deb')).length >= 5, 'cpack made the packages');
lap('cpack');

// 2. The base root: made once for these apt lines, then kept.
const { release, lines } = debianSources();
const key = crypto.createHash('sha256').update(lines.join('\n')).digest('hex').slice(0, 12);
const base = path.join(scratch, `base-${release}-${key}.tar`);
if (!fs.existsSync(base)) {
  for (const old of fs.readdirSync(scratch).filter((f) => /^base-.*\.tar(\.part)?$/.test(f))) fs.rmSync(path.join(scratch, old));
  console.log(`making the base root from ${lines.join(', ')}`);
  const made = await new Promise((resolve) => {
    child = inNamespace(['base', base, release, ...lines], ['ignore', 'inherit', 'inherit']);
    child.on('exit', (code) => resolve(code));
  });
  assert.equal(made, 0, 'mmdebstrap made the base root');
  lap('mmdebstrap (once)');
} else {
  lap('base root kept from an earlier run');
}

// Whether the library still links the reader's libraries: then neither the unit's environment
// nor kesto serve --demo can bring the simulator in, and both get it on the loader's path.
const linksReader = /\(NEEDED\)\s+Shared library: \[libsdtapi\.so\]/.test(execFileSync('readelf', ['-d', process.env.LIBRARY], { encoding: 'utf8' }));

// 3. The root, the install, the unit and the demo, in the namespace.
const mountpoint = path.join(scratch, 'root');
fs.mkdirSync(mountpoint, { recursive: true });
child = inNamespace(['serve', base, debs, mountpoint, linksReader ? '1' : '0'], ['pipe', 'pipe', 'pipe']);
let log = '';
child.stderr.on('data', (d) => { log += d; });
const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
const lineQueue = [];
let wake = null;
readline.createInterface({ input: child.stdout }).on('line', (line) => { lineQueue.push(line); wake?.(); });
async function nextLine(what, seconds) {
  let timer;
  const timedOut = new Promise((resolve) => { timer = setTimeout(() => resolve('timed out'), seconds * 1000); });
  while (lineQueue.length === 0) {
    const state = await Promise.race([
      new Promise((resolve) => { wake = () => resolve('line'); }),
      exited.then(() => 'ended'),
      timedOut,
    ]);
    if (state !== 'line' && lineQueue.length === 0) {
      clearTimeout(timer);
      assert.fail(`waiting for ${what}: the root's script ${state}:\n${log}`);
    }
  }
  clearTimeout(timer);
  return lineQueue.shift();
}
// The bridge serves its own user alone: each request is sent as the user the bridge runs as
// (fresh_root.sh: the unit's 1001, the demo's 1000), by a node of this machine under setpriv.
const unitUid = 1001;
const demoUid = 1000;
const asUser = (uid) => ['--reuid', String(uid), '--regid', String(uid), '--clear-groups'];
const get = (uid, port, target, headers) => new Promise((resolve, reject) => {
  const send = `require('http').get(${JSON.stringify({ host: '127.0.0.1', port, path: target, headers })}, (res) => {
    let body = ''; res.on('data', (d) => { body += d; });
    res.on('end', () => process.stdout.write(JSON.stringify({ status: res.statusCode, body })));
  }).on('error', (e) => { console.error(e.message); process.exit(1); });`;
  const sender = spawn('setpriv', [...asUser(uid), process.execPath, '-e', send], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  sender.stdout.on('data', (d) => { out += d; });
  sender.on('exit', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`the request as uid ${uid} failed`))));
});

try {
  assert.equal(await nextLine('the install', 600), 'installed');
  lap('apt install ./*.deb');

  // The user unit's command, started as the unit starts it: no bridge.json yet.
  const unit = /^unit (\d+) ([0-9a-f]{64})$/.exec(await nextLine('the unit\'s command', 120));
  assert.ok(unit, 'the unit\'s command listens and made its token');
  const reader = await get(unitUid, Number(unit[1]), '/v1/reader', { Authorization: `Bearer ${unit[2]}` });
  assert.equal(reader.status, 200, `the unit's bridge finds the reader: ${reader.body}`);
  assert.equal(JSON.parse(reader.body).simulator, true);
  if (linksReader) console.log('the library links libsdtapi.so: LD_LIBRARY_PATH, not KESTO_READER_LIBRARY_DIR, brings in the simulator');
  const page = await get(unitUid, Number(unit[1]), '/v1/reader', { Origin: `http://127.0.0.1:${unit[1]}` });
  assert.equal(JSON.parse(page.body).code, 'origin_not_allowed', 'no web origin until one is configured');
  child.stdin.write('next\n');
  const unitLog = [];
  let line;
  while ((line = await nextLine('the demo', 120)).startsWith('unit log: ')) unitLog.push(line.slice(10));
  assert.equal(unitLog.filter((l) => /does not exist: no web origin is allowed/.test(l)).length, 1, unitLog.join('\n'));
  lap('the unit\'s command');

  // The demo, and the address it prints.
  assert.match(line, /^listening on http:\/\/127\.0\.0\.1:\d+$/);
  let address;
  for (let i = 0; i < 100 && !address; i++) {
    address = /kesto serve: the counter page is at (http:\/\/127\.0\.0\.1:\d+\/) /.exec(log)?.[1];
    if (!address) await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(address, `kesto serve --demo printed the page's address:\n${log}`);

  const require = createRequire(path.join(process.env.KESTO_NODE_MODULES, 'x.js'));
  const puppeteer = require('puppeteer-core');
  const profile = path.join(scratch, 'profile');
  fs.rmSync(profile, { recursive: true, force: true });
  fs.mkdirSync(profile, { mode: 0o700 });
  fs.chownSync(profile, demoUid, demoUid);
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid() === 0) args.push('--no-sandbox');
  // These flags alone, and chromium ends with this process however it ends (puppeteer adds
  // only its debugging port). It runs as the demo's user, whose bridge serves no one else.
  browser = await puppeteer.launch({ executablePath: '/usr/bin/setpriv', ignoreDefaultArgs: true,
    args: ['--pdeathsig', 'KILL', ...asUser(demoUid), chromium, ...args], env: { ...process.env, HOME: profile } });
  const tab = await browser.newPage();
  await tab.setViewport({ width: 900, height: 520 });
  await tab.goto(address);
  await tab.waitForFunction(() => document.getElementById('status').textContent === 'Card read.', { timeout: 60000 })
    .catch(async (e) => assert.fail(`${e.message}; the page says: ${await tab.evaluate(() => document.getElementById('status').textContent)}`));
  const shown = await tab.evaluate(() => ({
    name: document.getElementById('name').value,
    idNumber: document.getElementById('id_number').value,
    photoWidth: document.getElementById('photo').naturalWidth,
  }));
  assert.deepEqual([shown.name, shown.idNumber], ['林晓梅', '330106198307120426']);
  assert.ok(shown.photoWidth > 0, 'the photo is shown');
  await tab.screenshot({ path: path.join(scratch, 'counter.png') });
  lap('chromium shows the card');
} finally {
  await browser?.close();
  fs.rmSync(path.join(scratch, 'profile'), { recursive: true, force: true });
  child.kill('SIGKILL');
  await exited;
}
// The root lived in the namespace's memory: nothing of it is left on this machine's disk.
assert.deepEqual(fs.readdirSync(mountpoint), [], 'the mount point stays empty');
fs.rmSync(debs, { recursive: true, force: true });
console.log(`fresh root: ${timings.join(', ')}; ${((Date.now() - started) / 1000).toFixed(1)} s in all`);
