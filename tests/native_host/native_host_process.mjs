// Starts kesto-native-host as a browser starts it (under Wine or qemu for a cross build) and
// speaks its framing: a 32-bit little-endian length (every target here is little-endian) and
// UTF-8 JSON, so that a test can send what no browser would.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const windows = process.env.KESTO_WINDOWS === '1';
const runner = (process.env.KESTO_RUNNER || '').split('|').filter(Boolean);
export const CHROMIUM_EXTENSION = 'chrome-extension://ndcbnoognejdchfmepfehomkidhdnbgf/';
export const FIREFOX_EXTENSION = 'card-reader@kesto.invalid';

// A home of its own for a host: the user's bridge configuration allowing origins, and the
// runtime folder its photo folder goes in ({env, runtime}).
export function makeHome(origins) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-native-home-'));
  const config = windows ? path.join(home, 'local', 'Kesto') : path.join(home, 'config', 'kesto');
  fs.mkdirSync(config, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(config, 'bridge.json'), JSON.stringify({ allow_origins: origins }));
  const runtime = path.join(home, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = windows
    ? { LOCALAPPDATA: 'Z:' + path.join(home, 'local').replaceAll('/', '\\'), TMP: 'Z:' + runtime.replaceAll('/', '\\') }
    : { XDG_CONFIG_HOME: path.join(home, 'config'), XDG_RUNTIME_DIR: runtime };
  return { home, env, runtime };
}

export const frame = (message) => {
  const body = Buffer.isBuffer(message) ? message : Buffer.from(typeof message === 'string' ? message : JSON.stringify(message));
  const length = Buffer.alloc(4);
  length.writeUInt32LE(body.length);
  return Buffer.concat([length, body]);
};

// The host, with args as the browser passes them (Chromium's by default).
export function startHost({ env = {}, args = [CHROMIUM_EXTENSION] } = {}) {
  const command = [...runner, process.env.KESTO_NATIVE_HOST];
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
  host.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // Resolves with the message of index n once it has come.
  host.message = (n, ms = 60000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no message ${n}; got ${JSON.stringify(host.messages)}; log:\n${host.log}`)), ms);
    const check = () => {
      if (host.messages.length <= n) return false;
      clearTimeout(timer);
      resolve(host.messages[n]);
      return true;
    };
    if (!check()) host.waiters.push(check);
  });
  host.send = (bytes) => new Promise((resolve) => child.stdin.write(bytes, () => resolve()));
  return host;
}

// The host's resident memory in KiB, now and at its peak (Linux's /proc; the runner execs it).
export function memoryOf(host) {
  const status = fs.readFileSync(`/proc/${host.child.pid}/status`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { now: kib('VmRSS'), peak: kib('VmHWM') };
}
