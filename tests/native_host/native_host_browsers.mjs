// Debian's headless chromium and firefox-esr, each with a fresh profile in a home of its own,
// the unpacked extension loaded and the built host registered as the packages register it;
// and the page server for the counter page. For the browser test and the benchmark.
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { CHROMIUM_EXTENSION, FIREFOX_EXTENSION } from './native_host_process.mjs';

const require = createRequire(path.join(process.env.KESTO_NODE_MODULES, 'x.js'));
const puppeteer = require('puppeteer-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const extension = path.join(root, 'clients/extension');
const hostName = 'kesto.card_reader';

// The page and the client, from a loopback origin.
export function startPageServer() {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };
  const server = http.createServer((req, res) => {
    const file = path.join(root, path.normalize(new URL(req.url, 'http://x').pathname));
    const served = ['examples/web/', 'clients/js/'].some((dir) => file.startsWith(path.join(root, dir)));
    if (!served || !fs.existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// What the manifests name: the built host, or for a cross build a script in homeDir that runs
// it through its emulator (KESTO_RUNNER, '|' between words), as a manifest's path takes no
// arguments.
function hostPath(homeDir) {
  const runner = (process.env.KESTO_RUNNER || '').split('|').filter(Boolean);
  if (runner.length === 0) return process.env.KESTO_NATIVE_HOST;
  const script = path.join(homeDir, 'kesto-native-host');
  const quoted = [...runner, process.env.KESTO_NATIVE_HOST].map((w) => `'${w.replaceAll("'", "'\\''")}'`);
  fs.writeFileSync(script, `#!/bin/sh\nexec ${quoted.join(' ')} "$@"\n`, { mode: 0o755 });
  return script;
}

// The host manifest as the packages install it, with an absolute path.
const hostManifest = (allowed, homeDir) => JSON.stringify({
  name: hostName, description: 'Kesto ID card reader', path: hostPath(homeDir), type: 'stdio', ...allowed,
}, null, 2);

async function launchChromium(env, homeDir) {
  const profile = path.join(homeDir, 'chromium-profile');
  fs.mkdirSync(path.join(profile, 'NativeMessagingHosts'), { recursive: true });
  fs.writeFileSync(path.join(profile, 'NativeMessagingHosts', `${hostName}.json`), hostManifest({ allowed_origins: [CHROMIUM_EXTENSION] }, homeDir));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.KESTO_CHROMIUM ?? '/usr/bin/chromium', headless: true, pipe: true, enableExtensions: [extension],
    args, userDataDir: profile, env,
  });
}

async function launchFirefox(env, homeDir) {
  const hosts = path.join(homeDir, '.mozilla', 'native-messaging-hosts');
  fs.mkdirSync(hosts, { recursive: true });
  fs.writeFileSync(path.join(hosts, `${hostName}.json`), hostManifest({ allowed_extensions: [FIREFOX_EXTENSION] }, homeDir));
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: process.env.KESTO_FIREFOX ?? '/usr/bin/firefox-esr', headless: true,
    userDataDir: path.join(homeDir, 'firefox-profile'), env: { ...env, MOZ_HEADLESS: '1' },
  });
  await browser.installExtension(extension);
  return browser;
}

// name: 'chromium' or 'firefox-esr'; env: the browser's (and so the host's) environment.
export const launchWithExtension = (name, env, homeDir) => (name === 'chromium' ? launchChromium : launchFirefox)(env, homeDir);
