'use strict';
// One read of the card on an open port, inside the library's queue: its options set, its text
// described, its files read at once, the current directory put back.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const text = require('./text');
const { KestoError, NoCardError, ReadError, PhotoError } = require('./errors');
const { call } = require('./library');

const PORT_OPENED = 0;
const GIVEN_FOLDER = 2;
const CUSTOM_NAME = 4;
const PHOTO_FAILED = 1;   // KESTO_PHOTO_FAILED: record filled, no photo
const NO_SOURCE = -9;     // KESTO_E_NO_SOURCE: record filled, no conversion
const DIRECTORY = -1;     // KESTO_E_DIRECTORY
const TEXT_BLOCK = 256;
const CARD_JSON_MAX = 4096;
const RECORD_BYTES = 547;
// The files a read writes are tens of KiB: anything far larger at their name is not ours.
const MAX_FILE_BYTES = 1 << 20;
const RECORD = [['name', 0, 32], ['sex', 32, 6], ['nation', 38, 20], ['born', 58, 18], ['address', 76, 72],
  ['id_number', 148, 38], ['authority', 186, 32], ['user_life_begin', 218, 18], ['user_life_end', 236, 18]];
// Fields no option styles come from the card's own text (UTF-8 from KestoCardText), which keeps
// every character the record's code page would lose.
const CARD_TEXT_FIELDS = new Set(['name', 'address', 'id_number', 'authority']);

const CHOICES = {
  photo: ['bmp', 'jpg', 'base64', 'wlt', 'none'],
  photoName: ['tmp', 'name', 'id', 'name_id'],
  sex: ['code', 'word'],
  nation: ['code', 'name', 'name-zu'],
  born: ['digits', 'chinese', 'dot', 'dash', 'slash'],
};
CHOICES.validFrom = CHOICES.born;
CHOICES.validTo = CHOICES.born;
const DEFAULTS = { photo: 'bmp', photoFolder: null, photoName: 'tmp', photoNameText: null, sex: 'code', nation: 'code',
  born: 'digits', validFrom: 'digits', validTo: 'digits', longTerm: false, fingerprint: false };

// The options checked and completed with kesto read's defaults; the photo folder made absolute now.
function readOptions(given = {}) {
  const o = { ...DEFAULTS };
  for (const [key, value] of Object.entries(given || {})) {
    if (!(key in DEFAULTS)) throw new TypeError(`unknown read option '${key}'`);
    if (value === undefined) continue;
    if (CHOICES[key] && !CHOICES[key].includes(value))
      throw new TypeError(`${key} must be one of ${CHOICES[key].join('|')}, not '${value}'`);
    o[key] = value;
  }
  if (o.photoFolder !== null) {
    if (typeof o.photoFolder !== 'string' || o.photoFolder === '') throw new TypeError('photoFolder: a folder name');
    o.photoFolder = path.resolve(o.photoFolder);  // the library makes it the current directory while it reads
    text.zeroTerminated(o.photoFolder, 'photo folder');
  }
  if (o.photoNameText !== null) {
    const t = o.photoNameText;
    if (typeof t !== 'string' || t === '' || t === '.' || t === '..' || /[/\\]/.test(t))
      throw new TypeError(`photoNameText: a name, not a path (not empty, no separator, not ".."): ${t}`);
    text.zeroTerminated(t, 'photo name text');
  }
  return Object.freeze(o);
}

async function select(port) {
  const manageInfo = Buffer.alloc(64);
  let status = await call('StartFindIDCard', port, manageInfo, PORT_OPENED);
  if (status !== 0) throw new NoCardError('no card found on the reader', status);
  status = await call('SelectIDCard', port, manageInfo, PORT_OPENED);
  if (status !== 0) throw new NoCardError('select card failed', status);
}

async function textArea(port) {
  const area = Buffer.alloc(512);
  const status = await call('ReadBaseMsg', port, area, Buffer.alloc(4), Buffer.alloc(1024), Buffer.alloc(4), PORT_OPENED);
  if (status !== 0) throw new ReadError('read card failed', status);
  return area;
}

// The whole regular file the read just wrote, never through a link nor a FIFO, of a photo's size.
function readFile(file, what, result, card) {
  const c = fs.constants;
  let fd;
  try {
    if (process.platform === 'win32' && fs.lstatSync(file).isSymbolicLink()) throw new Error('a link');
    fd = fs.openSync(file, c.O_RDONLY | (c.O_NOFOLLOW || 0) | (c.O_NONBLOCK || 0));
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) throw new Error('not a regular file');
    if (stat.size > MAX_FILE_BYTES) throw new Error(`larger than ${MAX_FILE_BYTES} bytes`);
    const bytes = Buffer.alloc(stat.size + 1);
    let n = 0;
    for (let got; n < bytes.length && (got = fs.readSync(fd, bytes, n, bytes.length - n, null)) > 0;) n += got;
    if (n > stat.size) throw new Error('it grew while it was read');
    return bytes.subarray(0, n);
  } catch (error) {
    if (error.code === 'ENOENT') throw new PhotoError(`card read, but its ${what} file ${file} was not written`, result, card);
    const why = error.code === 'ELOOP' ? 'a link' : error.message;
    throw new PhotoError(`card read, but its ${what} file ${file} cannot be read (${why})`, result, card);
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

function shown(card) {
  return `Card[${card.card_type}, port ${card.port}, photo ${card.photo ? card.photo.length + ' bytes' : 'none'}]`;
}

// The card as a plain object: kesto read --json's keys, the photo's bytes, photoJpeg as a Buffer.
function makeCard(port, type, fields, o, warnings, files = {}) {
  const photo = files.photo || null;
  let photoJpeg = null;
  if (photo && o.photo === 'jpg') photoJpeg = photo;
  if (photo && o.photo === 'base64') photoJpeg = Buffer.from(photo.toString('ascii'), 'base64');
  const card = { card_type: type, port, ...fields, warnings, photo_type: o.photo, photo_file: files.photoFile || null,
    photo, photoJpeg, fingerprint_file: files.fingerprintFile || null, fingerprint: files.fingerprint || null };
  // In a log line: the type, the port and the size, never the holder's data or a file named after them.
  Object.defineProperty(card, 'toString', { value: () => shown(card), enumerable: false });
  return Object.freeze(card);
}

async function describe(area) {
  const json = Buffer.alloc(CARD_JSON_MAX);
  const length = await call('DescribeJson', area, area.length, json, json.length);
  if (length < 0 || length >= json.length) throw new ReadError("the card's text could not be described", length);
  try {
    const described = JSON.parse(json.subarray(0, length).toString('utf8'));
    if (!['resident', 'hk_macao_taiwan', 'foreign_permanent_2017', 'foreign_permanent_2023'].includes(described.card_type))
      throw new Error(`unknown card type ${described.card_type}`);
    return described;
  } catch (error) {
    throw new ReadError(`the card text library's answer is not understood (${error.message})`);
  }
}

function fieldsOf(type, record, described) {
  const fields = {};
  if (type === 'resident' || type === 'hk_macao_taiwan') {
    for (const [key, offset, length] of RECORD) {
      if (key === 'nation' && type === 'hk_macao_taiwan') continue;
      const own = CARD_TEXT_FIELDS.has(key) && typeof described[key] === 'string' ? described[key] : null;
      fields[key] = own !== null ? own : text.record(record, offset, length).replace(/[ \t\n\v\f\r]+$/, '');
    }
    if (type === 'hk_macao_taiwan') {
      for (const key of ['travel_permit_number', 'issue_count']) if (typeof described[key] === 'string') fields[key] = described[key];
    }
  } else {
    // The 2017 card's fields as the card holds them; the 2023 card's block whole.
    for (const [key, value] of Object.entries(described)) if (key !== 'card_type' && typeof value === 'string') fields[key] = value;
  }
  return fields;
}

async function apply(o, folder) {
  await call('SetPhotoType', CHOICES.photo.indexOf(o.photo));
  if (await call('SetPhotoPath', GIVEN_FOLDER, text.zeroTerminated(folder, 'photo folder')) !== 0)
    throw new PhotoError(`photo folder ${folder} cannot be used`, DIRECTORY);
  if (o.photoNameText !== null) await call('SetPhotoNameEx', CUSTOM_NAME, text.zeroTerminated(o.photoNameText, 'photo name text'));
  else await call('SetPhotoNameEx', CHOICES.photoName.indexOf(o.photoName), null);
  await call('SetSexType', CHOICES.sex.indexOf(o.sex));
  await call('SetNationType', CHOICES.nation.indexOf(o.nation));
  await call('SetBornType', CHOICES.born.indexOf(o.born));
  await call('SetUserLifeBType', CHOICES.born.indexOf(o.validFrom));
  await call('SetUserLifeEType', CHOICES.born.indexOf(o.validTo), o.longTerm ? 1 : 0);
}

async function readRecord(port, o, described, keepFiles) {
  const record = Buffer.alloc(RECORD_BYTES);
  const fingerprintPath = o.fingerprint ? Buffer.alloc(512) : null;
  const result = o.fingerprint ? await call('ReadFPMsg', port, PORT_OPENED, record, fingerprintPath)
    : await call('ReadMsg', port, PORT_OPENED, record);
  // A reader status of 1 leaves the record untouched: the empty record tells it from a photo failure.
  const written = result === 0 || result === NO_SOURCE || (result === PHOTO_FAILED && record.some((b) => b !== 0));
  if (!written) throw new ReadError('read card failed', result);
  const type = described.card_type;
  const warnings = (described.warnings || []).map(({ field, code, message }) => Object.freeze({ field, code, message }));
  const fields = fieldsOf(type, record, described);
  const files = {};
  let card = makeCard(port, type, fields, o, warnings);
  if (fingerprintPath) {
    const file = text.pathText(fingerprintPath);
    if (file) {
      files.fingerprint = readFile(file, 'fingerprint', result, card);
      if (keepFiles) files.fingerprintFile = file;
      card = makeCard(port, type, fields, o, warnings, files);
    }
  }
  if (result === PHOTO_FAILED) throw new PhotoError('card read, but its photo file could not be produced', result, card);
  if (result === NO_SOURCE) throw new PhotoError('card read, but the decoded photo could not be converted', result, card);
  if (o.photo === 'none') return card;
  const photoFile = text.pathText(record, 292, 255);
  if (!photoFile) throw new PhotoError('card read, but the read named no photo file', result, card);
  files.photo = readFile(photoFile, 'photo', result, card);
  if (keepFiles) files.photoFile = photoFile;
  return makeCard(port, type, fields, o, warnings, files);
}

// Reads the card selected on the port (inside the library's queue); the current directory is as it was afterwards.
async function read(port, o) {
  const current = process.cwd();
  // No folder named: a private folder of the read's own, removed with its files; the card keeps the bytes.
  let folder = o.photoFolder;
  let own = null;
  try {
    if (folder === null) {
      own = fs.mkdtempSync(path.join(os.tmpdir(), 'kesto-'));
      folder = own;
    } else {
      try {
        fs.mkdirSync(folder, { recursive: true });
      } catch (error) {
        throw new PhotoError(`photo folder ${folder} cannot be made (${error.message})`, DIRECTORY);
      }
    }
    await apply(o, folder);
    // The text block first, for the card's type: then a reader failure leaves no photo file behind.
    const described = await describe(await textArea(port));
    return await readRecord(port, o, described, own === null);
  } finally {
    try { process.chdir(current); } catch { /* a directory removed meanwhile is left as it is */ }
    if (own) fs.rmSync(own, { recursive: true, force: true });
  }
}

module.exports = { readOptions, select, textArea, read, readFile, TEXT_BLOCK, PORT_OPENED, MAX_FILE_BYTES, KestoError };
