// The browser side of kesto: one ES module, no dependencies. It goes through the Kesto browser
// extension (and kesto-native-host) when the page has it, else to the bridge, `kesto serve`.
//   import { read, onCard } from './kesto-bridge.js';
//   const card = await read();              // the card on the reader, photo as Base64 JPEG
//   onCard((event) => { ... });             // placed (with its card), removed, reader-lost, reader-back
//   connect().onCard(handler, { options: { sex: 'word' }, onOpen });  // placed cards read so; onOpen on each (re)open
//   connect(url, { route: 'bridge' });      // one route only: 'extension' or 'bridge' ('auto' by default)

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

// The bridge at url.
function bridgeRoute(url) {
  return {
    route: 'bridge',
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

// The HTTP status the bridge gives each of its codes, so that either route fails alike.
const STATUS_OF_CODE = { bad_request: 400, origin_not_allowed: 403, no_card: 409, file_error: 500,
  read_failed: 502, no_reader: 503, reader_error: 503 };

const extensionError = (error) => new BridgeError(error?.message ?? 'the extension gave no reason', {
  status: STATUS_OF_CODE[error?.code] ?? 0, code: error?.code ?? 'bad_answer', readerStatus: error?.reader_status ?? 'unknown',
});

// The page's one channel to the extension's content script: requests by id, and the host's
// events for whoever subscribed.
const channel = {
  nextId: 1,
  pending: new Map(),
  watchers: new Set(),
  listening: false,
  send(command, options) {
    if (!this.listening) {
      this.listening = true;
      window.addEventListener('message', (e) => {
        if (e.source !== window || e.data?.kesto !== 'answer') return;
        this.take(e.data.message);
      });
    }
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      window.postMessage({ kesto: 'request', id, command, options }, location.origin);
    });
  },
  take(message) {
    if (!message || typeof message !== 'object') return;
    if (message.event && typeof message.event.event === 'string') {
      for (const watcher of this.watchers) watcher.onEvent(message.event);
    } else if (message.closed || message.id === null) {
      // The host ended (or never started): every open request fails, every watcher reopens.
      const error = message.closed
        ? new BridgeError(`the Kesto extension cannot reach kesto-native-host: ${message.message}`)
        : extensionError(message.error);
      for (const { reject } of this.pending.values()) reject(error);
      this.pending.clear();
      for (const watcher of this.watchers) watcher.onClosed(error);
    } else if (this.pending.has(message.id)) {
      const { resolve, reject } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) reject(extensionError(message.error));
      else resolve(message.result);
    }
  },
};

// The extension, which asks kesto-native-host; url is the bridge's, for the messages only.
function extensionRoute(url) {
  return {
    route: 'extension',
    url,
    reader: () => channel.send('status', {}),
    read: (options = {}) => channel.send('read', options),
    onCard(handler, { options = {}, onOpen = () => {}, onError = () => {}, retryMs = 2000 } = {}) {
      let stopped = false;
      let timer = null;
      const retry = (error) => {
        if (stopped || timer) return;
        onError(error);
        timer = setTimeout(() => { timer = null; open(); }, retryMs);
      };
      const watcher = { onEvent: (event) => { if (!stopped) handler(event); }, onClosed: retry };
      const open = () => {
        if (stopped) return;
        channel.send('subscribe', options).then(() => { if (!stopped) onOpen(); }, retry);
      };
      channel.watchers.add(watcher);
      open();
      return () => {
        stopped = true;
        clearTimeout(timer);
        channel.watchers.delete(watcher);
        if (channel.watchers.size === 0) channel.send('unsubscribe', {}).catch(() => {});
      };
    },
  };
}

// Whether the page has the extension: its content script marks the document before any of
// the page's scripts runs.
export const extensionPresent = () => typeof document !== 'undefined' && document.documentElement.hasAttribute('data-kesto-extension');

// The reader, through the extension when the page has it, else through the bridge at url
// (default http://127.0.0.1:24010). route 'extension' or 'bridge' takes that one only.
export function connect(url = DEFAULT_URL, { route = 'auto' } = {}) {
  url = url.replace(/\/+$/, '');
  if (!['auto', 'extension', 'bridge'].includes(route)) throw new TypeError(`route must be 'auto', 'extension' or 'bridge', not ${route}`);
  const useExtension = route === 'extension' || (route === 'auto' && extensionPresent());
  return useExtension ? extensionRoute(url) : bridgeRoute(url);
}

export const read = (options = {}, url = DEFAULT_URL) => connect(url).read(options);
export const onCard = (handler, url = DEFAULT_URL, settings = {}) => connect(url).onCard(handler, settings);
