// The bridge asked by the user's own programs as their languages' own HTTP clients open
// connections: the JDK's java.net.http.HttpClient and every JVM's dual-stack IPv6 socket,
// mono's HttpClient and WebClient and a .NET dual-mode socket, and a Python AF_INET6 socket.
// Each connects to 127.0.0.1 as ::ffff:127.0.0.1, and must be served as its user's own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { programPath, startBridge } from './bridge_process.mjs';

const clients = path.join(path.dirname(new URL(import.meta.url).pathname), 'clients');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-bridge-clients-'));
let bridge;
let token;

before(async () => {
  bridge = await startBridge(['--token-file', programPath(path.join(scratch, 'token'))]);
  token = fs.readFileSync(path.join(scratch, 'token'), 'utf8').trim();
});

after(() => {
  if (bridge.child.exitCode === null) bridge.child.kill('SIGKILL');
  fs.rmSync(scratch, { recursive: true, force: true });
});

// The statuses a client printed, one a line.
const run = (command, args) => execFileSync(command, args, { encoding: 'utf8', timeout: 120000 }).trim().split('\n');

test('the JDK\'s own HttpClient is served', () => {
  assert.deepEqual(run('java', [path.join(clients, 'BridgeClient.java'), String(bridge.port), token]), ['200'], bridge.log);
});

test('mono\'s HttpClient and WebClient, and a .NET dual-mode socket, are served', () => {
  const program = path.join(scratch, 'BridgeClient.exe');
  execFileSync('mcs', ['-nologo', `-out:${program}`, '-r:System.Net.Http.dll', path.join(clients, 'BridgeClient.cs')]);
  assert.deepEqual(run('mono', [program, String(bridge.port), token]), ['200', '200', '200'], bridge.log);
});

test('a Python AF_INET6 socket to ::ffff:127.0.0.1 is served', () => {
  assert.deepEqual(run('python3', [path.join(clients, 'bridge_client.py'), String(bridge.port), token]), ['200'], bridge.log);
});
