'use strict';
// Watches a reader as kesto watch does, polling the library: each card placed is read once, and
// every change is an event {kind, time, card}: placed (with the card), removed, reader-lost, reader-back.
const library = require('./library');
const reading = require('./reading');
const { KestoError, PhotoError } = require('./errors');

const MIN_INTERVAL = 10;
const MAX_INTERVAL = 60000;

function event(kind, card = null) {
  return Object.freeze({ kind, time: new Date(), card });
}

// One watch's look at the reader, inside the library's queue; the events it gave.
class CardWatcher {
  constructor(port, options) {
    this.fixed = port;
    this.port = port;
    this.options = options;
    this.readerPresent = true;  // a reader missing at the start is reported lost
    this.cardText = null;       // the card on the reader; null for none
  }

  async poll(call) {
    const events = [];
    if (this.port === 0) this.port = await call('FindReader');
    if (this.port === 0 || (await library.hold(this.port)) !== 0) {
      this.lost(events);
      return events;
    }
    try {
      if (!this.readerPresent) {
        this.readerPresent = true;
        events.push(event('reader-back'));
      }
      await this.lookForCard(call, events);
    } finally {
      await library.release(this.port);
    }
    return events;
  }

  async selectedCardText(call) {
    if ((await call('SelectIDCard', this.port, Buffer.alloc(64), reading.PORT_OPENED)) !== 0) return null;
    try {
      return (await reading.textArea(this.port)).subarray(0, reading.TEXT_BLOCK);
    } catch (error) {
      if (error instanceof KestoError) return null;
      throw error;
    }
  }

  async lookForCard(call, events) {
    const announced = (await call('StartFindIDCard', this.port, Buffer.alloc(64), reading.PORT_OPENED)) === 0;
    // Some readers stop announcing a card once it was read: a known card is looked at anyway.
    const text = announced || this.cardText ? await this.selectedCardText(call) : null;
    if (text && this.cardText && text.equals(this.cardText)) return;
    if (this.cardText) {
      this.cardText = null;
      events.push(event('removed'));
    }
    if (!text) return;
    let card;
    try {
      card = await reading.read(this.port, this.options);
    } catch (error) {
      // A photo folder the library refuses fails every read: the watch cannot go on. A card
      // read without its photo is placed as it was read; another failure is tried again.
      if (error instanceof PhotoError && error.card) card = error.card;
      else if (error instanceof PhotoError || !(error instanceof KestoError)) throw error;
      else return;
    }
    this.cardText = text;
    events.push(event('placed', card));
  }

  lost(events) {
    if (this.fixed === 0) this.port = 0;
    if (!this.readerPresent) return;
    if (this.cardText) {
      this.cardText = null;
      events.push(event('removed'));
    }
    this.readerPresent = false;
    events.push(event('reader-lost'));
  }
}

// Starts a watch: callback(event) for each event, or none and take them with for await.
function watch(callback, { port = 0, interval = 300, read = {}, onError } = {}) {
  if (callback !== null && callback !== undefined && typeof callback !== 'function') throw new TypeError('callback: a function');
  if (!Number.isInteger(interval) || interval < MIN_INTERVAL || interval > MAX_INTERVAL)
    throw new RangeError(`interval must be 10 ms to 60 s, not ${interval} ms`);
  const options = reading.readOptions(read);
  library.api();  // a library that cannot be loaded fails here, not in the polls
  const watcher = new CardWatcher(port, options);
  const queue = [];
  const waiting = [];
  let stopped = false;
  let failure = null;
  let timer = null;
  let wake = null;
  let polling = null;

  function deliver(e) {
    if (stopped) return;
    if (callback) return callback(e);
    if (waiting.length) waiting.shift().resolve({ value: e, done: false });
    else queue.push(e);
  }

  function fail(error) {
    failure = error;
    stopped = true;
    while (waiting.length) waiting.shift().reject(error);
    if (onError) onError(error);
  }

  async function loop() {
    while (!stopped) {
      const next = Date.now() + interval;
      let events;
      try {
        polling = library.exclusive((call) => watcher.poll(call));
        events = await polling;
      } catch (error) {
        return fail(error);
      } finally {
        polling = null;
      }
      // Events go out after the reader is let go: a slow callback never holds up another read.
      for (const e of events) deliver(e);
      if (stopped) break;
      await new Promise((resolve) => {
        wake = resolve;
        timer = setTimeout(resolve, Math.max(0, next - Date.now()));
      });
    }
    while (waiting.length) waiting.shift().resolve({ value: undefined, done: true });
  }
  loop();

  // Stops the watch: no further poll, no further event. Resolves when the poll under way has ended.
  async function stop() {
    stopped = true;
    queue.length = 0;
    if (timer) clearTimeout(timer);
    if (wake) wake();
    while (waiting.length) waiting.shift().resolve({ value: undefined, done: true });
    if (polling) await polling.catch(() => {});
  }

  return {
    stop,
    get running() { return !stopped; },
    get failure() { return failure; },
    [Symbol.asyncIterator]() {
      if (callback) throw new TypeError('this watch hands its events to its callback');
      return {
        next: () => {
          if (queue.length) return Promise.resolve({ value: queue.shift(), done: false });
          if (failure) return Promise.reject(failure);
          if (stopped) return Promise.resolve({ value: undefined, done: true });
          return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
        },
        // Leaving a for await loop (break, return, a throw) stops the watch, as the loop's end is the watch's.
        return: async () => { await stop(); return { value: undefined, done: true }; },
      };
    },
  };
}

module.exports = { watch, MIN_INTERVAL };
