// Starts `kesto serve` as a user starts it (under Wine or qemu for a cross build) and speaks raw
// HTTP to it, so that a test can send what no well-behaved client would.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

// KESTO: the program; KESTO_RUNNER: what runs it here ('|' between words), empty for a native
// build; KESTO_WINDOWS: 1 for the Windows build.
export const windows = process.env.KESTO_WINDOWS === '1';
const runner = (process.env.KESTO_RUNNER || '').split('|').filter(Boolean);

// A path of this machine as the program under test spells it.
export function programPath(p) {
  return windows ? 'Z:' + path.resolve(p).replaceAll('/', '\\') : path.resolve(p);
}

// With no --port among args, on any free port.
export async function startBridge(args, env = {}) {
  const command = [...runner, process.env.KESTO];
  const port = args.includes('--port') ? [] : ['--port', '0'];
  const child = spawn(command[0], [...command.slice(1), 'serve', ...port, ...args], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const bridge = { child, log: '', out: '', port: 0 };
  child.stderr.on('data', (d) => { bridge.log += String(d).replaceAll('\r', ''); });
  bridge.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no "listening on" line:\n' + bridge.log)), 120000);
    child.stdout.on('data', (d) => {
      bridge.out += d;
      const m = /^listening on http:\/\/127\.0\.0\.1:(\d+)\r?\n/.exec(bridge.out);
      if (m) {
        bridge.port = Number(m[1]);
        clearTimeout(timer);
        resolve();
      }
    });
    bridge.exited.then(() => {
      clearTimeout(timer);
      reject(new Error('kesto serve ended:\n' + bridge.log));
    });
  });
  return bridge;
}

// The first match of the pattern in the bridge's log (stderr), once the line is there: stderr
// and stdout are two pipes, so a start line of stderr may come after stdout's "listening on".
export async function waitForLog(bridge, pattern, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = pattern.exec(bridge.log);
    if (found) return found;
    if (Date.now() > end || bridge.child.exitCode !== null) throw new Error(`no ${pattern} in the log:\n${bridge.log}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// The photo folder the bridge names at start, as it spells it.
export async function namedPhotoFolder(bridge) {
  return (await waitForLog(bridge, /photo files in (.*)\n/))[1];
}

// Sends the bytes on a new connection; resolves with everything that came back once the
// server closes it or the answer is whole ({status, headers, body, raw}; status 0: closed
// with no answer).
export function rawRequest(port, bytes, { host = '127.0.0.1' } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host, port }, () => socket.write(bytes));
    let raw = Buffer.alloc(0);
    const finish = () => {
      socket.destroy();
      resolve(parseResponse(raw));
    };
    socket.on('data', (d) => {
      raw = Buffer.concat([raw, d]);
      const answer = parseResponse(raw);
      if (answer.whole) finish();
    });
    socket.on('end', finish);
    socket.on('error', (e) => (raw.length ? finish() : reject(e)));
  });
}

export function parseResponse(raw) {
  const text = raw.toString('latin1');
  const end = text.indexOf('\r\n\r\n');
  if (end < 0) return { status: 0, headers: {}, body: '', whole: false, raw: text };
  const lines = text.slice(0, end).split('\r\n');
  const status = Number(lines[0].split(' ')[1]);
  const headers = {};
  for (const line of lines.slice(1)) {
    const at = line.indexOf(':');
    const name = line.slice(0, at).toLowerCase();
    headers[name] = headers[name] ? headers[name] + ', ' + line.slice(at + 1).trim() : line.slice(at + 1).trim();
  }
  const length = Number(headers['content-length'] ?? 0);
  const bodyBytes = raw.subarray(Buffer.byteLength(text.slice(0, end + 4), 'latin1'));
  const whole = status === 101 || bodyBytes.length >= length;
  return { status, headers, body: bodyBytes.toString('utf8'), whole, raw: text };
}

export function request(port, { method = 'GET', target = '/v1/reader', host, headers = {}, body = '' }) {
  const lines = [`${method} ${target} HTTP/1.1`, `Host: ${host ?? '127.0.0.1:' + port}`];
  for (const [name, value] of Object.entries(headers)) lines.push(`${name}: ${value}`);
  if (body || method === 'POST') lines.push(`Content-Length: ${Buffer.byteLength(body)}`);
  if (!('Connection' in headers)) lines.push('Connection: close');
  return rawRequest(port, lines.join('\r\n') + '\r\n\r\n' + body);
}

export const websocketHeaders = {
  Upgrade: 'websocket',
  Connection: 'Upgrade',
  'Sec-WebSocket-Version': '13',
  'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
};

// Stops the bridge as a user does, and resolves with how it ended. Wine ends a program on
// SIGTERM at once, with no console event to catch: there Ctrl-C (SIGINT, which Wine passes on
// as the console's event) stops it.
export function stopBridge(bridge) {
  bridge.child.kill(windows ? 'SIGINT' : 'SIGTERM');
  return bridge.exited;
}

// The bridge's resident memory in KiB, now and at its peak since resetPeak: Linux's /proc,
// where the program under Wine or qemu is the process started (each runner execs it).
export function memoryOf(bridge) {
  const status = fs.readFileSync(`/proc/${bridge.child.pid}/status`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { now: kib('VmRSS'), peak: kib('VmHWM') };
}

export function resetPeak(bridge) {
  fs.writeFileSync(`/proc/${bridge.child.pid}/clear_refs`, '5');
}

// Sends head, then chunk again and again, until the bridge answers or closes the connection
// or limit bytes have gone: what a client that never stops sending gets ({status, ..., sent}).
export function flood(port, head, chunk, limit) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    let raw = Buffer.alloc(0);
    let sent = 0;
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      socket.destroy();
      resolve({ ...parseResponse(raw), sent });
    };
    const pump = () => {
      while (!done && sent < limit) {
        sent += chunk.length;
        if (!socket.write(chunk)) return socket.once('drain', pump);
      }
    };
    socket.on('connect', () => {
      socket.write(head);
      sent = Buffer.byteLength(head);
      pump();
    });
    socket.on('data', (d) => {
      raw = Buffer.concat([raw, d]);
      if (parseResponse(raw).whole) finish();
    });
    socket.on('close', finish);
    socket.on('error', finish);
  });
}
