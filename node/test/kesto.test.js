'use strict';
// The package against the simulated reader: every card type, the options, each failure kind
// with its code and status, the files read as what the read wrote, the watch's events, reads at
// once, the current directory, the loader.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const Sim = require('./sim');
const kesto = require('..');
const reading = require('../lib/reading');
const { bitnessProblem } = require('../lib/loader');

test.beforeEach(() => Sim.reset());

async function readOnce(options, port) {
  const reader = await kesto.open(port);
  try { return await reader.read(options); } finally { await reader.close(); }
}

test('a read gives the text and each photo type', async () => {
  for (const [photo, suffix, magic] of [['jpg', '.Jpg', 'ffd8'], ['bmp', '.Bmp', '424d'], ['wlt', '.WLT', '4b535048'], ['base64', '.txt', '2f396a2f']]) {
    const dir = Sim.folder();
    const card = await readOnce({ photo, photoFolder: dir });
    assert.deepEqual([card.card_type, card.port, card.name, card.id_number, card.sex, card.nation, card.born],
      ['resident', 1001, '林晓梅', '330106198307120426', '2', '01', '19830712']);
    assert.equal(card.address, '浙江省杭州市西湖区梧桐路88号翠苑小区3幢2单元501室');
    assert.equal(card.photo_file, path.join(dir, 'tmp' + suffix));
    assert.deepEqual(card.photo, fs.readFileSync(card.photo_file));
    assert.equal(card.photo.subarray(0, magic.length / 2).toString('hex'), magic);
    assert.equal(card.photoJpeg === null, !['jpg', 'base64'].includes(photo));
    if (card.photoJpeg) assert.equal(card.photoJpeg.subarray(0, 2).toString('hex'), 'ffd8');
    assert.deepEqual(card.warnings, []);
    assert.ok(Object.isFrozen(card));
  }
});

test('without a photo folder the photo is kept in memory and nothing is left behind', async () => {
  const before = fs.readdirSync(os.tmpdir()).sort();
  const card = await readOnce({ photo: 'jpg', fingerprint: true });
  assert.equal(card.photoJpeg.subarray(0, 2).toString('hex'), 'ffd8');
  assert.equal(card.photo_file, null);
  assert.equal(card.fingerprint_file, null);
  assert.ok(card.fingerprint.length > 0);
  assert.deepEqual(fs.readdirSync(os.tmpdir()).sort(), before);
});

test('every card type gives its fields', async () => {
  const table = {
    'card.txt': ['resident', { name: '林晓梅', nation: '01', english_name: undefined }],
    'hk-macao-taiwan.txt': ['hk_macao_taiwan', { name: '陈嘉欣', nation: undefined, travel_permit_number: 'H60123456', issue_count: '01' }],
    'foreign-permanent-2017.txt': ['foreign_permanent_2017', { name: undefined, english_name: 'HALVORSEN INGRID MARIA', nationality: '挪威', card_number: 'NOR318502140270' }],
    'foreign-permanent-2023.txt': ['foreign_permanent_2023', { name: undefined, sex: undefined }],
  };
  for (const [fixture, [type, fields]] of Object.entries(table)) {
    Sim.load(path.join(Sim.SAMPLE_CARD, fixture));
    const card = await readOnce({ photo: 'jpg', photoFolder: Sim.folder() });
    assert.equal(card.card_type, type, fixture);
    for (const [key, value] of Object.entries(fields)) assert.equal(card[key], value, `${fixture} ${key}`);
    if (type === 'foreign_permanent_2023') assert.equal(Buffer.from(card.raw_text_base64, 'base64').length, 256);
    assert.equal(card.photoJpeg.subarray(0, 2).toString('hex'), 'ffd8');
  }
});

test('the options reach the record and do not linger; rare characters and warnings', async () => {
  const reader = await kesto.open(1001);
  try {
    const styled = await reader.read({ photo: 'none', sex: 'word', nation: 'name-zu', born: 'chinese', validFrom: 'dash', validTo: 'dot' });
    const plain = await reader.read({ photo: 'none' });
    assert.deepEqual([styled.sex, styled.nation, styled.born, styled.user_life_begin, styled.user_life_end],
      ['女', '汉族', '1983年07月12日', '2010-03-15', '2030.03.15']);
    assert.deepEqual([plain.sex, plain.nation, plain.born], ['2', '01', '19830712']);
    const dir = Sim.folder();
    const named = await reader.read({ photo: 'wlt', photoFolder: dir, photoNameText: 'holder', fingerprint: true });
    assert.equal(named.photo_file, path.join(dir, 'holder.WLT'));
    assert.equal(named.fingerprint_file, path.join(dir, 'holder_FP.WLT'));
    Sim.load(Sim.writeCard(Sim.folder(), { name: '林\ue000䶮', id_number: '330106198307120427', valid_to: '长期' }));
    const rare = await reader.read({ photo: 'none', validTo: 'chinese', longTerm: true });
    assert.equal(rare.name, '林\ue000䶮');
    assert.equal(rare.user_life_end, '2060年03月15日');
    assert.deepEqual(rare.warnings.map((w) => [w.field, w.code]), [['id_number', 'check_digit']]);
  } finally {
    await reader.close();
  }
  assert.throws(() => reading.readOptions({ photo: 'gif' }), /photo must be one of bmp\|jpg\|base64\|wlt\|none, not 'gif'/);
  for (const name of ['../x', 'a/b', 'a\\b', '..', '']) assert.throws(() => reading.readOptions({ photoNameText: name }), TypeError);
  assert.throws(() => reading.readOptions({ colour: 'red' }), /unknown read option/);
  await assert.rejects(kesto.open(17), RangeError);
});

test('each failure kind carries its code and status', async () => {
  const cases = [
    [() => Sim.load(Sim.writeCard(Sim.folder(), { ports: 'none' })), undefined, kesto.NoReaderError, 'no_reader', null],
    [() => {}, 5, kesto.ReaderError, 'reader_error', 0x01],
    [() => Sim.sim.force('SDT_StartFindIDCard', -1, 0x80), undefined, kesto.NoCardError, 'no_card', 0x80],
    [() => Sim.sim.force('SDT_SelectIDCard', -1, 0x81), undefined, kesto.NoCardError, 'no_card', 0x81],
    [() => Sim.sim.force('SDT_ReadBaseMsg', -1, 0x41), undefined, kesto.ReadError, 'read_failed', 0x41],
    [() => Sim.sim.force('SDT_ReadBaseMsg', -1, 1), undefined, kesto.ReadError, 'read_failed', 1],
    [() => Sim.sim.forceResult(1, 0), undefined, kesto.PhotoError, 'photo_failed', 1],
  ];
  for (const [arrange, port, type, code, status] of cases) {
    Sim.reset();
    arrange();
    const error = await readOnce({ photo: 'jpg', photoFolder: Sim.folder() }, port).then(() => null, (e) => e);
    assert.ok(error instanceof type, `${code}: ${error}`);
    assert.ok(error instanceof kesto.KestoError);
    assert.equal(error.code, code);
    assert.equal(error.status, status);
    if (status !== null) assert.match(error.message, new RegExp(`0x${status.toString(16).toUpperCase()}`));
    if (type === kesto.PhotoError) assert.equal(error.card.name, '林晓梅');
  }
  const file = path.join(Sim.folder(), 'a-file');
  fs.writeFileSync(file, 'x');
  const refused = await readOnce({ photoFolder: file }).then(() => null, (e) => e);
  assert.ok(refused instanceof kesto.PhotoError);
  assert.equal(refused.status, -1);
  assert.equal(refused.card, null);
});

test('the files are read only as what the read wrote', async () => {
  const dir = Sim.folder();
  const target = path.join(dir, 'precious');
  fs.writeFileSync(target, Buffer.from([7, 7, 7]));
  const photos = path.join(dir, 'photos');
  fs.mkdirSync(photos);
  fs.symlinkSync(target, path.join(photos, 'tmp.Jpg'));
  const card = await readOnce({ photo: 'jpg', photoFolder: photos });
  assert.ok(!fs.lstatSync(card.photo_file).isSymbolicLink());
  assert.deepEqual(fs.readFileSync(target), Buffer.from([7, 7, 7]));
  fs.symlinkSync(target, path.join(dir, 'link'));
  fs.writeFileSync(path.join(dir, 'big'), Buffer.alloc(reading.MAX_FILE_BYTES + 1));
  execFileSync('mkfifo', [path.join(dir, 'fifo')]);
  for (const name of ['link', 'big', 'fifo', '.'])
    assert.throws(() => reading.readFile(path.join(dir, name), 'photo', 0, null), /cannot be read/, name);
  assert.throws(() => reading.readFile(path.join(dir, 'none'), 'photo', 0, null), /was not written/);
});

test('the current directory is kept, a relative folder is made absolute at once, and a card shows no holder data', async () => {
  const before = process.cwd();
  const reader = await kesto.open();
  try {
    const card = await reader.read({ photo: 'jpg', photoFolder: Sim.folder(), photoName: 'name_id' });
    assert.match(card.photo_file, /林晓梅_330106198307120426/);
    assert.equal(fs.realpathSync('/proc/self/cwd'), fs.realpathSync(before));
    for (const personal of ['林', '330106', '浙江', 'Jpg']) assert.ok(!String(card).includes(personal), String(card));
  } finally {
    await reader.close();
  }
});

test('two reads at once each get their own options, and the main thread is not blocked', async () => {
  const reader = await kesto.open();
  try {
    let ticks = 0;
    const timer = setInterval(() => ticks++, 1);
    const reads = [];
    for (let i = 0; i < 20; i++) reads.push(reader.read({ photo: 'none', nation: i % 2 ? 'name' : 'name-zu', sex: i % 2 ? 'code' : 'word' }));
    const cards = await Promise.all(reads);
    clearInterval(timer);
    cards.forEach((card, i) => assert.deepEqual([card.nation, card.sex], i % 2 ? ['汉', '2'] : ['汉族', '女']));
    assert.ok(ticks > 0);
  } finally {
    await reader.close();
  }
});

test('the watch gives its events in order, a placed card as a read gives it, and stops', async () => {
  const dir = Sim.folder();
  Sim.script(dir, 'at 0ms remove\nat 300ms place card.txt\nat 1000ms remove\nat 1500ms unplug\nat 2000ms plug\n');
  const read = { photo: 'jpg', photoFolder: path.join(dir, 'photos') };
  const watch = kesto.watch(null, { interval: 20, read });
  const seen = [];
  for await (const event of watch) {
    seen.push(event);
    if (seen.length === 4) break;
  }
  await watch.stop();
  assert.deepEqual(seen.map((e) => e.kind), ['placed', 'removed', 'reader-lost', 'reader-back']);
  assert.deepEqual(seen.map((e) => e.card === null), [false, true, true, true]);
  Sim.reset();
  assert.deepEqual(seen[0].card, await readOnce(read));
  assert.equal(watch.running, false);
});

test('leaving a for await loop over a watch stops it', async () => {
  const watch = kesto.watch(null, { interval: 10, read: { photo: 'none' } });
  for await (const event of watch) {
    assert.equal(event.kind, 'placed');
    break;
  }
  assert.equal(watch.running, false);
});

test('a reader open beside a watch keeps its port; a watch that cannot go on fails', async () => {
  const events = [];
  const reader = await kesto.open(1001);
  const watch = reader.watch((e) => events.push(e), { interval: 10, read: { photo: 'none' } });
  for (let i = 0; i < 30; i++) assert.equal((await reader.read({ photo: 'none' })).name, '林晓梅');
  await watch.stop();
  await reader.close();
  assert.deepEqual(events.map((e) => e.kind), ['placed']);
  const file = path.join(Sim.folder(), 'a-file');
  fs.writeFileSync(file, 'x');
  const failing = kesto.watch(null, { interval: 10, read: { photoFolder: file } });
  await assert.rejects(failing[Symbol.asyncIterator]().next(), (e) => e instanceof kesto.PhotoError && e.status === -1);
  assert.throws(() => kesto.watch(null, { interval: 9 }), RangeError);
});

test('the loader: a path given is the one meant, a relative one resolved when given, failures name what was tried', () => {
  // The folder with its separator: require then never takes a file or a .json beside it for the package.
  const probe = (env, cwd) => execFileSync(process.execPath, ['-e',
    "require(process.argv[1]).findPort().then((p) => console.log('port ' + p), (e) => console.log(e.name + ': ' + e.message))",
    path.join(__dirname, '..') + path.sep], { env: { PATH: process.env.PATH, LD_PRELOAD: process.env.LD_PRELOAD ?? '', ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? '', ...env }, cwd }).toString();
  assert.match(probe({ KESTO_LIBRARY: '/nonexistent/libKestoIDCardAPI.so.1' }), /^LibraryNotFoundError: .*\/nonexistent\/libKestoIDCardAPI\.so\.1: .*libsdtapi\.so/);
  assert.equal(probe({ KESTO_LIBRARY: Sim.BIN }), 'port 1001\n');
  assert.equal(probe({ KESTO_LIBRARY: '.' }, Sim.BIN), 'port 1001\n');
  assert.match(probe({}), /^LibraryNotFoundError: libKestoIDCardAPI\.so\.1 cannot be loaded: .*in the system's library path/);
  const dir = Sim.folder();
  const pe = (machine) => {
    const head = Buffer.alloc(512);
    head.writeUInt16LE(0x5a4d, 0); head.writeInt32LE(0x80, 0x3c); head.writeUInt32LE(0x4550, 0x80); head.writeUInt16LE(machine, 0x84);
    const file = path.join(dir, `dll-${machine}`);
    fs.writeFileSync(file, head);
    return file;
  };
  assert.match(bitnessProblem(pe(0x14c), 64), /a 32-bit DLL needs a 32-bit Node\.js/);
  assert.match(bitnessProblem(pe(0x8664), 32), /a 64-bit DLL needs a 64-bit Node\.js/);
  assert.equal(bitnessProblem(pe(0x8664), 64), null);
  assert.equal(bitnessProblem(path.join(dir, 'missing'), 64), null);
});
