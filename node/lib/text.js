'use strict';
// The encodings of the library's texts: the record is code page 936 (GBK as Windows maps it) on
// Linux and the ANSI code page on Windows; paths are UTF-8 on Linux and the ANSI code page on Windows.
const windows = process.platform === 'win32';
let kernel32 = null;

function ansiCodePage() {
  const koffi = require('koffi');
  kernel32 = kernel32 || koffi.load('kernel32.dll');
  return kernel32.func('__stdcall', 'GetACP', 'uint32_t', [])();
}

const codePage = windows ? ansiCodePage() : 936;
const recordDecoder = new TextDecoder(codePage === 936 ? 'gbk' : codePage === 65001 ? 'utf-8' : `windows-${codePage}`);
// Windows and the library give the single byte 0xFF of code page 936 as U+F8F5 (never part of a pair).
const SINGLE = codePage === 936 ? { 0xff: '\uf8f5', 0x80: '\u20ac' } : {};

function zeroAt(bytes, offset, length) {
  const at = bytes.subarray(offset, offset + length).indexOf(0);
  return at < 0 ? offset + length : offset + at;
}

// The record text in bytes[offset, offset + length) up to its first zero byte.
function record(bytes, offset, length) {
  const end = zeroAt(bytes, offset, length);
  let text = '';
  let start = offset;
  for (let i = offset; i <= end; i++) {
    if (i < end && SINGLE[bytes[i]] === undefined) continue;
    text += recordDecoder.decode(bytes.subarray(start, i));
    if (i < end) text += SINGLE[bytes[i]];
    start = i + 1;
  }
  return text;
}

// A path the library wrote, up to its first zero byte.
function pathText(bytes, offset = 0, length = bytes.length) {
  const slice = bytes.subarray(offset, zeroAt(bytes, offset, length));
  return windows ? recordDecoder.decode(slice) : slice.toString('utf8');
}

// A path or name for the library, zero-terminated; refused when the encoding cannot hold it.
function zeroTerminated(text, what) {
  if (text.includes('\0')) throw new TypeError(`${what} holds a zero character: ${text}`);
  if (!windows) {
    if (/[\ud800-\udfff]/.test(text.replace(/[\ud800-\udbff][\udc00-\udfff]/g, '')))
      throw new TypeError(`${what} cannot be written in UTF-8, the encoding the library takes paths in: ${text}`);
    return Buffer.concat([Buffer.from(text, 'utf8'), Buffer.alloc(1)]);
  }
  const convert = kernel32.func('int __stdcall WideCharToMultiByte(uint32_t codePage, uint32_t flags, str16 text, int n, ' +
    'uint8_t *out, int size, void *defaultChar, _Out_ int *usedDefault)');
  const out = Buffer.alloc(text.length * 4 + 1);
  const usedDefault = [0];
  const n = convert(0, 0x400 /* WC_NO_BEST_FIT_CHARS */, text, -1, out, out.length, null, usedDefault);
  if (n <= 0 || usedDefault[0]) throw new TypeError(`${what} cannot be written in code page ${codePage}, the encoding the library takes paths in: ${text}`);
  return out.subarray(0, n);
}

module.exports = { record, pathText, zeroTerminated };
