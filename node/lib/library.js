'use strict';
// The loaded library, shared by the process: its exports called off the main thread, the one
// queue every use of it waits in, and which ports the package holds open.
const { load } = require('./loader');

let loaded = null;
// The library keeps its options process-wide: a read's setters and calls run whole, one read
// (or watch poll) after the other, so another read never changes them half way.
let tail = Promise.resolve();
// Kesto_ClosePort closes a port for the whole process: a reader and a watch's poll on the same
// port each hold it, and the last one to let go closes it.
const holders = new Map();

// The exports, loaded at the first call that needs them (tried again after a failure).
function api() {
  if (!loaded) loaded = load();
  return loaded.api;
}

// fn(call) run when the calls before it have ended; call(name, ...args) runs the export on a worker thread.
function exclusive(fn) {
  const run = tail.then(() => fn(call));
  tail = run.catch(() => {});
  return run;
}

function call(name, ...args) {
  const f = api()[name];
  return new Promise((resolve, reject) => f.async(...args, (error, result) => (error ? reject(error) : resolve(result))));
}

// Kesto_OpenPort, the port then held until release: the reader's status, 0 when open.
async function hold(port) {
  const status = await call('OpenPort', port);
  if (status === 0) holders.set(port, (holders.get(port) || 0) + 1);
  return status;
}

async function release(port) {
  const count = holders.get(port);
  if (count === undefined) return;
  if (count > 1) {
    holders.set(port, count - 1);
    return;
  }
  holders.delete(port);
  await call('ClosePort', port);
}

module.exports = { api, exclusive, call, hold, release };
