'use strict';
// kesto: second-generation resident identity cards through KestoIDCardAPI.
//   const kesto = require('kesto');
//   const reader = await kesto.open();                 // finds the reader; kesto.open(1001) for a known port
//   const card = await reader.read({ photo: 'jpg' });  // card.name, card.id_number, card.photoJpeg (a Buffer)
//   await reader.close();
//   const w = kesto.watch((e) => console.log(e.kind, e.card && e.card.name));  // placed, removed, reader-lost, reader-back
const library = require('./lib/library');
const reading = require('./lib/reading');
const { watch } = require('./lib/watch');
const errors = require('./lib/errors');

function checkPort(port) {
  if (!Number.isInteger(port) || !((port >= 1 && port <= 16) || (port >= 1001 && port <= 1016)))
    throw new RangeError(`port must be 1-16 (serial) or 1001-1016 (USB), not ${port}`);
}

// The port of the first reader that answers, USB first; NoReaderError when none does.
function findPort() {
  return library.exclusive(async (call) => {
    const port = await call('FindReader');
    if (port === 0) throw new errors.NoReaderError('no reader found on USB ports 1001-1016 or serial ports 1-16');
    return port;
  });
}

// Opens this port, or the reader's found; the reader holds it until close().
async function open(port) {
  if (port !== undefined) checkPort(port);
  return library.exclusive(async (call) => {
    if (port === undefined) {
      port = await call('FindReader');
      if (port === 0) throw new errors.NoReaderError('no reader found on USB ports 1001-1016 or serial ports 1-16');
    }
    const status = await library.hold(port);
    if (status !== 0) throw new errors.ReaderError(`open port ${port} failed`, status);
    let open = true;
    const inQueue = (fn) => library.exclusive(async (c) => {
      if (!open) throw new errors.ReaderError(`the reader on port ${port} is closed`);
      return fn(c);
    });
    return {
      port,
      // Finds, selects and reads the card; the blocking calls run on worker threads, one read at a time.
      read(options) {
        const o = reading.readOptions(options);
        return inQueue(async () => {
          await reading.select(port);
          return reading.read(port, o);
        });
      },
      // The security module's ID, 32 hexadecimal digits.
      samId() {
        return inQueue(async (c) => {
          let s = await c('GetSAMStatus', port, reading.PORT_OPENED);
          if (s !== 0) throw new errors.ReaderError('security module status', s);
          const text = Buffer.alloc(256);
          s = await c('GetSAMIDToStr', port, text, reading.PORT_OPENED);
          if (s !== 0) throw new errors.ReaderError('security module ID', s);
          return text.subarray(0, text.indexOf(0)).toString('ascii');
        });
      },
      // Watches this reader's port.
      watch(callback, options = {}) {
        return watch(callback, { ...options, port });
      },
      // Lets go of the port (a watch on it keeps it open); closing again does nothing.
      close() {
        return library.exclusive(async () => {
          if (!open) return;
          open = false;
          await library.release(port);
        });
      },
      toString() { return `Reader[port ${port}${open ? '' : ', closed'}]`; },
    };
  });
}

module.exports = { open, findPort, watch, ...errors };
