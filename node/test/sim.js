'use strict';
// The simulated reader and decoder beside the library under test: the same instances the
// library binds (loaded after it), their control functions, fixtures from the sample card.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const koffi = require('koffi');
const library = require('../lib/library');

const BIN = process.env.KESTO_TEST_BIN;
const SAMPLE_CARD = path.join(BIN, 'sample-card');
library.api();
const reader = koffi.load(path.join(BIN, 'libsdtapi.so'));
const decoder = koffi.load(path.join(BIN, 'libWltRS.so'));
const sim = {
  loadCard: reader.func('int Sim_LoadCard(const char *path)'),
  loadScript: reader.func('int Sim_LoadScript(const char *path)'),
  lastError: reader.func('const char *Sim_LastError()'),
  removeCard: reader.func('void Sim_RemoveCard()'),
  reset: reader.func('void Sim_Reset()'),
  force: reader.func('void Sim_ForceStatus(const char *function, int port, int status)'),
  decoderReset: decoder.func('void WltSim_Reset()'),
  forceResult: decoder.func('void WltSim_ForceResult(int enabled, int result)'),
};

function reset() { sim.reset(); sim.decoderReset(); }
function load(file) { if (sim.loadCard(file) !== 0) throw new Error(sim.lastError()); }
function folder() { return fs.mkdtempSync(path.join(process.env.KESTO_TEST_SCRATCH || os.tmpdir(), 't-')); }
function copySampleCard(dir) { for (const f of fs.readdirSync(SAMPLE_CARD)) fs.copyFileSync(path.join(SAMPLE_CARD, f), path.join(dir, f)); }
function script(dir, steps) {
  copySampleCard(dir);
  fs.writeFileSync(path.join(dir, 'script.txt'), steps);
  if (sim.loadScript(path.join(dir, 'script.txt')) !== 0) throw new Error(sim.lastError());
}
// card.txt with these keys replaced or added.
function writeCard(dir, changes) {
  copySampleCard(dir);
  const left = { ...changes };
  const lines = fs.readFileSync(path.join(SAMPLE_CARD, 'card.txt'), 'utf8').split('\n').map((line) => {
    const key = line.includes('=') ? line.slice(0, line.indexOf('=')).trim() : null;
    if (key === null || !(key in left)) return line;
    const value = left[key];
    delete left[key];
    return `${key} = ${value}`;
  });
  for (const [key, value] of Object.entries(left)) lines.push(`${key} = ${value}`);
  fs.writeFileSync(path.join(dir, 'card.txt'), lines.filter((l) => l).join('\n') + '\n');
  return path.join(dir, 'card.txt');
}

module.exports = { BIN, SAMPLE_CARD, sim, reset, load, folder, script, writeCard };
