// The extension and kesto-native-host in Debian's headless chromium and firefox-esr, each with
// a fresh profile and the built host registered in it as the packages register it, no bridge
// running: the counter page of an allowed origin reads the sample card and gets a placed and a
// removed event from the simulator's script; a page of another origin is refused by the host;
// the host listens on no port.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchWithExtension, startPageServer } from './native_host_browsers.mjs';
import { makeHome } from './native_host_process.mjs';

// The card goes on and off the reader every 1.5 s for three minutes.
function writeScript(folder) {
  for (const file of fs.readdirSync(process.env.SAMPLE_CARD)) fs.copyFileSync(path.join(process.env.SAMPLE_CARD, file), path.join(folder, file));
  const steps = ['at 0ms place card.txt'];
  for (let s = 1; s < 120; s += 2) steps.push(`at ${s * 1500}ms remove`, `at ${(s + 1) * 1500}ms place card.txt`);
  fs.writeFileSync(path.join(folder, 'script.txt'), steps.join('\n') + '\n');
  return path.join(folder, 'script.txt');
}

// The pids of running kesto-native-host processes started from this build: by the program, or
// by a word of the command line where an emulator runs it.
function hostPids() {
  const host = fs.realpathSync(process.env.KESTO_NATIVE_HOST);
  return fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      return fs.readlinkSync(`/proc/${p}/exe`) === host || fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0').includes(host);
    } catch { return false; }
  }).map(Number);
}

const statusOf = (page) => page.evaluate(() => document.getElementById('status').textContent);

// The same checks in each browser.
function browserSuite(name) {
  describe(name, () => {
    let pages, refused, browser, home;
    before(async () => {
      pages = await startPageServer();
      refused = await startPageServer();
      home = makeHome([`http://127.0.0.1:${pages.address().port}`]);
      const env = { ...process.env, ...home.env, KESTO_SIM_SCRIPT: writeScript(home.home), HOME: home.home };
      browser = await launchWithExtension(name, env, home.home);
    });
    after(async () => {
      await browser?.close();
      pages?.close();
      refused?.close();
      home?.remove();
    });

    test('the counter page of an allowed origin reads the card through the extension, then gets placed and removed', async () => {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${pages.address().port}/examples/web/counter.html`);
      await page.waitForFunction(() => document.getElementById('name').value === '林晓梅', { timeout: 60000 });
      assert.equal(await page.evaluate(() => document.getElementById('id_number').value), '330106198307120426');
      assert.ok(await page.evaluate(() => document.getElementById('photo').naturalWidth > 0), 'the photo is shown');
      const route = await page.evaluate(async () => (await import('/clients/js/kesto-bridge.js')).connect().route);
      assert.equal(route, 'extension');
      // The page's own handler sees both kinds; the status line says removed in between.
      await page.waitForFunction(() => document.getElementById('status').textContent === 'Card removed.', { timeout: 20000 });
      const events = await page.evaluate(async () => {
        const { onCard } = await import('/clients/js/kesto-bridge.js');
        return new Promise((resolve) => {
          const got = [];
          const stop = onCard((event) => {
            got.push({ event: event.event, name: event.card?.name, sex: event.card?.sex, photo: Boolean(event.card?.photo_jpeg_base64) });
            if (got.some((e) => e.event === 'placed') && got.some((e) => e.event === 'removed')) { stop(); resolve(got); }
          }, undefined, { options: { sex: 'word' } });
        });
      });
      const placed = events.find((e) => e.event === 'placed');
      assert.deepEqual([placed.name, placed.sex, placed.photo], ['林晓梅', '女', true], JSON.stringify(events));
      // No port: the hosts serving this browser listen on nothing.
      const pids = hostPids();
      assert.ok(pids.length > 0, 'a host runs for the page');
      const listening = execFileSync('ss', ['-Hltunp'], { encoding: 'utf8' });
      for (const pid of pids) assert.ok(!listening.includes(`pid=${pid},`), `host ${pid} listens:\n${listening}`);
      await page.close();
    });

    test('a page of another origin is refused by the host', async () => {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${refused.address().port}/examples/web/counter.html`);
      const refusal = await page.evaluate(async () => {
        const { connect } = await import('/clients/js/kesto-bridge.js');
        return connect().read().then(() => 'read', (e) => ({ code: e.code, status: e.status, name: e.name }));
      });
      assert.deepEqual(refusal, { code: 'origin_not_allowed', status: 403, name: 'BridgeError' });
      await page.click('#read');
      await page.waitForFunction(() => /origin_not_allowed/.test(document.getElementById('status').textContent), { timeout: 20000 });
      assert.equal(await page.evaluate(() => document.getElementById('name').value), '');
      await page.close();
    });

    test('once the browser closes, no host is left', async () => {
      const before = hostPids();
      await browser.close();
      browser = null;
      for (let i = 0; i < 50 && hostPids().some((p) => before.includes(p)); i++) await new Promise((r) => setTimeout(r, 100));
      assert.deepEqual(hostPids().filter((p) => before.includes(p)), []);
      assert.deepEqual(fs.readdirSync(home.runtime).filter((n) => n.startsWith('kesto-bridge-')), [], 'no photo folder left');
    });
  });
}

browserSuite('chromium');
browserSuite('firefox-esr');
