// Starts kesto-native-host as a browser starts it (under Wine or qemu for a cross build) and
// speaks its framing: a 32-bit little-endian length (every target here is little-endian) and
// UTF-8 JSON, so that a test can send what no browser would.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const windows = process.env.KESTO_WINDOWS === '1';
const runner = (process.env.KESTO_RUNNER || '').split('|').filter(Boolean);
export const CHROMIUM_EXTENSION = 'chrome-extension://ndcbnoognejdchfmepfehomkidhdnbgf/';
export const FIREFOX_EXTENSION = 'card-reader@kesto.invalid';

// A home of its own for a host, as a user of its own has: the user's bridge configuration
// (a list of allowed origins, or a whole bridge.json's object), the folder its photo folders go
// in, and its audit trail ({home, env, runtime, trail, remove}). Wine gives a Windows program
// the profile of $USER whatever LOCALAPPDATA says: there the host gets a user of its own in the
// prefix, C:\users\NAME\AppData\Local\Kesto holding the file, the photo folders and the trail.
export function makeHome(config) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-native-home-'));
  const text = JSON.stringify(Array.isArray(config) ? { allow_origins: config } : config);
  let env, configFolder, runtime, state, profile;
  if (windows) {
    const user = 'kesto-host-' + path.basename(home).slice(-6).toLowerCase().replace(/[^a-z0-9]/g, 'x');
    profile = path.join(runner[1], 'drive_c', 'users', user);
    configFolder = runtime = state = path.join(profile, 'AppData', 'Local', 'Kesto');
    env = { USER: user, LOGNAME: user };
  } else {
    configFolder = path.join(home, 'config', 'kesto');
    runtime = path.join(home, 'run');
    state = path.join(home, 'state');
    env = { XDG_CONFIG_HOME: path.join(home, 'config'), XDG_RUNTIME_DIR: runtime, XDG_STATE_HOME: state };
    state = path.join(state, 'kesto');
  }
  fs.mkdirSync(configFolder, { recursive: true, mode: 0o700 });
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(configFolder, 'bridge.json'), text);
  const remove = () => {
    fs.rmSync(home, { recursive: true, force: true });
    if (profile) fs.rmSync(profile, { recursive: true, force: true });
  };
  return { home, env, runtime, trail: path.join(state, 'audit.jsonl'), remove };
}

// The lines of a home's audit trail, parsed.
export function trailLines(home) {
  return fs.existsSync(home.trail) ? fs.readFileSync(home.trail, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
}

// A command run with the machine's policy file /etc/kesto/bridge.json holding text, in a mount
// namespace of its own (/etc seen through an overlay with the file on top; the user mapped to
// root where the test is not root, as root owns the machine's file): POSIX only.
export function withMachinePolicy(text, home) {
  const upper = path.join(home.home, 'machine-etc');
  fs.mkdirSync(path.join(upper, 'kesto'), { recursive: true, mode: 0o755 });
  fs.writeFileSync(path.join(upper, 'kesto', 'bridge.json'), text, { mode: 0o644 });
  const asRoot = process.getuid() === 0 ? [] : ['--map-root-user'];
  return ['unshare', '--mount', '--propagation', 'private', ...asRoot, '--', 'sh', '-c',
    'mount -t overlay -o "lowerdir=$0:/etc" kesto-machine-policy /etc && exec "$@"', upper];
}

// Why withMachinePolicy cannot run here (no mount namespace, no overlay), or false when it can.
export function machinePolicyUnavailable(home) {
  const [command, ...args] = [...withMachinePolicy('{}', home), 'test', '-f', '/etc/kesto/bridge.json'];
  const probe = spawnSync(command, args, { encoding: 'utf8' });
  return probe.status === 0 ? false : `no /etc of the test's own here (${command}: ${(probe.stderr || probe.error?.message || '').trim()})`;
}

// Every host started and not yet ended: a failed test's is killed, or it would hold the
// suite open (its input never closed).
const running = new Set();
export function killHosts() {
  for (const child of running) child.kill('SIGKILL');
}

export const frame = (message) => {
  const body = Buffer.isBuffer(message) ? message : Buffer.from(typeof message === 'string' ? message : JSON.stringify(message));
  const length = Buffer.alloc(4);
  length.writeUInt32LE(body.length);
  return Buffer.concat([length, body]);
};

// The host, with args as the browser passes them (Chromium's by default), after wrapper's words.
export function startHost({ env = {}, args = [CHROMIUM_EXTENSION], wrapper = [] } = {}) {
  const command = [...wrapper, ...runner, process.env.KESTO_NATIVE_HOST];
  const child = spawn(command[0], [...command.slice(1), ...args], {
    env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'],
  });
  const host = { child, log: '', raw: Buffer.alloc(0), messages: [], waiters: [] };
  child.stderr.on('data', (d) => { host.log += d; });
  child.stdout.on('data', (d) => {
    host.raw = Buffer.concat([host.raw, d]);
    while (host.raw.length >= 4 && host.raw.length >= 4 + host.raw.readUInt32LE(0)) {
      const length = host.raw.readUInt32LE(0);
      host.messages.push(JSON.parse(host.raw.subarray(4, 4 + length).toString('utf8')));
      host.raw = host.raw.subarray(4 + length);
    }
    host.waiters = host.waiters.filter((w) => !w());
  });
  child.stdin.on('error', () => {});  // the host may end before it has read all that was sent
  running.add(child);
  host.exited = new Promise((resolve) => child.on('exit', (code, signal) => { running.delete(child); resolve({ code, signal }); }));
  // Resolves with the first message that found(message, index) takes, once it has come.
  const awaited = (found, what, ms = 60000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${what}; got ${JSON.stringify(host.messages).slice(0, 4000)}; log:\n${host.log}`)), ms);
    const check = () => {
      const message = host.messages.find(found);
      if (message === undefined) return false;
      clearTimeout(timer);
      resolve(message);
      return true;
    };
    if (!check()) host.waiters.push(check);
  });
  host.when = awaited;
  host.message = (n, ms) => awaited((m, i) => i === n, `message ${n}`, ms);
  host.answer = (id, ms) => awaited((m) => m.id === id, `answer to ${id}`, ms);
  host.send = (bytes) => new Promise((resolve) => child.stdin.write(bytes, () => resolve()));
  return host;
}

// The host's resident memory in KiB, now and at its peak (Linux's /proc; the runner execs it).
export function memoryOf(host) {
  const status = fs.readFileSync(`/proc/${host.child.pid}/status`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { now: kib('VmRSS'), peak: kib('VmHWM') };
}
