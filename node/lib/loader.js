'use strict';
// Finds and loads KestoIDCardAPI and KestoCardText through koffi, both at once: from
// KESTO_LIBRARY (a file or a folder, and nowhere else), else beside the package
// (prebuilds/<platform>-<arch>/), else by name from the system's library path. Every path is made
// absolute when it is first given: a read changes the current directory.
const fs = require('node:fs');
const path = require('node:path');
const koffi = require('koffi');
const { LibraryNotFoundError } = require('./errors');

const windows = process.platform === 'win32';
const LIBRARY_FILE = windows ? 'KestoIDCardAPI.dll' : 'libKestoIDCardAPI.so.1';
const CARD_TEXT_FILE = windows ? 'KestoCardText.dll' : 'libKestoCardText.so.1';
const READER_FILES = windows ? 'sdtapi.dll and WltRS.dll' : 'libsdtapi.so and libWltRS.so';
// The 32-bit Windows DLL's exports are stdcall; everywhere else there is one convention.
const CALL = windows && process.arch === 'ia32' ? '__stdcall ' : '';

const PROTOTYPES = [
  'int Kesto_OpenPort(int port)',
  'int Kesto_ClosePort(int port)',
  'int Kesto_GetSAMStatus(int port, int openFlag)',
  'int Kesto_GetSAMIDToStr(int port, uint8_t *text, int openFlag)',
  'int Kesto_StartFindIDCard(int port, uint8_t *manageInfo, int openFlag)',
  'int Kesto_SelectIDCard(int port, uint8_t *manageInfo, int openFlag)',
  'int Kesto_ReadBaseMsg(int port, uint8_t *text, uint8_t *textLength, uint8_t *photo, uint8_t *photoLength, int openFlag)',
  'int Kesto_FindReader()',
  'int Kesto_ReadMsg(int port, int openFlag, uint8_t *record)',
  'int Kesto_ReadFPMsg(int port, int openFlag, uint8_t *record, uint8_t *fingerprintPath)',
  'int Kesto_SetSexType(int value)',
  'int Kesto_SetNationType(int value)',
  'int Kesto_SetBornType(int value)',
  'int Kesto_SetUserLifeBType(int value)',
  'int Kesto_SetUserLifeEType(int value, int longTerm)',
  'int Kesto_SetPhotoType(int value)',
  'int Kesto_SetPhotoNameEx(int nameType, uint8_t *customName)',
  'int Kesto_SetPhotoPath(int mode, uint8_t *path)',
];

// What is tried, in order: the path given, or the package's prebuilt library and the name.
function candidates(given = process.env.KESTO_LIBRARY, packageFolder = path.join(__dirname, '..')) {
  if (given) {
    const absolute = path.resolve(given);
    let folder = false;
    try { folder = fs.statSync(absolute).isDirectory(); } catch { /* tried as a file, and named so */ }
    return [folder ? path.join(absolute, LIBRARY_FILE) : absolute];  // a path given is the one meant
  }
  const list = [];
  const prebuilt = path.join(packageFolder, 'prebuilds', `${process.platform}-${process.arch}`, LIBRARY_FILE);
  if (fs.existsSync(prebuilt)) list.push(prebuilt);
  list.push(LIBRARY_FILE);
  return list;
}

function oneLine(error) {
  return String(error && error.message || error).trim().replace(/\s*\n\s*/g, ' ');
}

// Why a Windows DLL cannot load into a process of this many bits, from its PE header; null when no such mismatch.
function bitnessProblem(file, processBits) {
  let head;
  try {
    const fd = fs.openSync(file, 'r');
    try {
      head = Buffer.alloc(4096);
      head = head.subarray(0, fs.readSync(fd, head, 0, head.length, 0));
    } finally {
      fs.closeSync(fd);
    }
  } catch {
    return null;
  }
  if (head.length < 0x40 || head.readUInt16LE(0) !== 0x5a4d) return null;
  const pe = head.readInt32LE(0x3c);
  if (pe < 0 || pe > head.length - 6 || head.readUInt32LE(pe) !== 0x00004550) return null;
  const machine = head.readUInt16LE(pe + 4);
  const bits = machine === 0x14c ? 32 : machine === 0x8664 || machine === 0xaa64 ? 64 : 0;
  if (bits === 0 || bits === processBits) return null;
  return `a ${bits}-bit DLL, and this Node.js is ${processBits}-bit: a ${bits}-bit DLL needs a ${bits}-bit Node.js` +
    ` (or use the ${processBits === 64 ? 'win64' : 'win32'} package's DLL)`;
}

function explain(candidate, error) {
  const where = path.isAbsolute(candidate) ? candidate
    : `${candidate} in the system's ${windows ? 'DLL search path (PATH)' : 'library path (LD_LIBRARY_PATH, the loader\'s cache)'}`;
  const bits = process.arch === 'ia32' ? 32 : 64;
  const problem = fs.existsSync(candidate) ? bitnessProblem(candidate, bits) : null;
  return `${where}: ${problem || oneLine(error)}`;
}

function bind(library, cardText) {
  const api = {};
  for (const prototype of PROTOTYPES) {
    const name = prototype.match(/ (\w+)\(/)[1];
    api[name.replace('Kesto_', '')] = library.func(CALL + prototype);
  }
  api.DescribeJson = cardText.func(CALL + 'int KestoCard_DescribeJson(uint8_t *text, int textBytes, uint8_t *json, int jsonBytes)');
  return api;
}

function load() {
  const tried = [];
  for (const candidate of candidates()) {
    let library;
    try {
      library = koffi.load(candidate);
    } catch (error) {
      tried.push(explain(candidate, error));
      continue;
    }
    const cardTextPath = path.isAbsolute(candidate) ? path.join(path.dirname(candidate), CARD_TEXT_FILE) : CARD_TEXT_FILE;
    let cardText;
    try {
      cardText = koffi.load(cardTextPath);
    } catch (error) {
      throw new LibraryNotFoundError(`${cardTextPath} cannot be loaded (${oneLine(error)}); it is installed with ${LIBRARY_FILE}`);
    }
    try {
      return { api: bind(library, cardText), path: candidate };
    } catch (error) {
      throw new LibraryNotFoundError(`${candidate} lacks an export (${oneLine(error)}): a library of another version`);
    }
  }
  throw new LibraryNotFoundError(`${LIBRARY_FILE} cannot be loaded: ${tried.join('; ')}. It needs the reader's libraries ` +
    `${READER_FILES} (the reader vendor's, or the simulator's for tests) where the system's loader finds them` +
    `${windows ? ' (beside the DLL)' : ''}; set KESTO_LIBRARY to the folder that holds ${LIBRARY_FILE}.`);
}

module.exports = { load, candidates, bitnessProblem, LIBRARY_FILE };
