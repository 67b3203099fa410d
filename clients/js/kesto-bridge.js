// The browser side of `kesto serve`: one ES module, no dependencies.
//   import { read, onCard } from './kesto-bridge.js';
//   const card = await read();              // the card on the reader, photo as Base64 JPEG
//   onCard((event) => { ... });             // placed (with its card), removed, reader-lost, reader-back
//   connect().onCard(handler, { options: { sex: 'word' }, onOpen });  // placed cards read so; onOpen on each (re)open

const DEFAULT_URL = 'http://127.0.0.1:24010';

// A refusal or failure of the bridge: status is the HTTP status (0: the bridge was not reached),
// code the bridge's stable code, readerStatus what it knows of the reader.
export class BridgeError extends Error {
  constructor(message, { status = 0, code = 'unreachable', readerStatus = 'unknown' } = {}) {
    super(message);
    this.name = 'BridgeError';
    this.status = status;
    this.code = code;
    this.readerStatus = readerStatus;
  }
}

async function call(url, path, init) {
  let response;
  try {
    response = await fetch(url + path, { ...init, cache: 'no-store', credentials: 'omit' });
  } catch (e) {
    throw new BridgeError(`the bridge at ${url} cannot be reached (not running, this page's origin not allowed, or local network access not granted)`);
  }
  const body = await response.json().catch(() => null);
  if (!response.ok) {
    throw new BridgeError(body?.message ?? `HTTP ${response.status}`,
      { status: response.status, code: body?.code ?? 'bad_answer', readerStatus: body?.reader_status ?? 'unknown' });
  }
  return body;
}

// A bridge at url (default http://127.0.0.1:24010).
export function connect(url = DEFAULT_URL) {
  url = url.replace(/\/+$/, '');
  return {
    url,
    // {port, sam_id, simulator}
    reader: () => call(url, '/v1/reader', { method: 'GET' }),
    // options as `kesto read --json` takes them, e.g. {sex: 'word', nation: 'name', born: 'dash'}
    read: (options = {}) => call(url, '/v1/read', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(options),
    }),
    // Calls handler with each event object; reconnects when the stream drops. options: the
    // read's, for the cards of placed events (an option the bridge does not know refuses the
    // stream, as it refuses a read). onOpen: called each time the stream opens, the moment to
    // read a card that is on the reader already. onError: called each time it closes or cannot
    // open (a refused origin looks the same as no bridge). Returns a stop function.
    onCard(handler, { options = {}, onOpen = () => {}, onError = () => {}, retryMs = 2000 } = {}) {
      const query = new URLSearchParams(Object.entries(options).map(([name, value]) => [name, String(value)])).toString();
      let socket = null;
      let stopped = false;
      const open = () => {
        socket = new WebSocket(url.replace(/^http/, 'ws') + '/v1/events' + (query ? '?' + query : ''));
        socket.onopen = () => { if (!stopped) onOpen(); };
        socket.onmessage = (message) => {
          let event;
          try { event = JSON.parse(message.data); } catch { return; }
          if (event && typeof event.event === 'string') handler(event);
        };
        socket.onclose = () => {
          if (stopped) return;
          onError(new BridgeError(`the event stream of ${url} closed`));
          setTimeout(() => { if (!stopped) open(); }, retryMs);
        };
      };
      open();
      return () => { stopped = true; socket?.close(); };
    },
  };
}

export const read = (options = {}, url = DEFAULT_URL) => connect(url).read(options);
export const onCard = (handler, url = DEFAULT_URL, settings = {}) => connect(url).onCard(handler, settings);
