// The extension's background (Chromium's service worker, Firefox's background script): one
// native messaging host for each page that asks, and the page's origin on each request, as the
// browser names the page's sender; the page itself can set neither the origin nor the host.
const api = globalThis.browser ?? globalThis.chrome;
const HOST = 'kesto.card_reader';

// The origin of the page a content script runs in, from the browser; null for anything else.
function senderOrigin(sender) {
  if (!sender?.tab || sender.frameId !== 0) return null;
  try {
    return sender.origin ?? new URL(sender.url).origin;
  } catch {
    return null;
  }
}

api.runtime.onConnect.addListener((page) => {
  const origin = senderOrigin(page.sender);
  if (page.name !== 'kesto-page' || !origin || origin === 'null') {
    page.disconnect();
    return;
  }
  let host = null;
  let pageOpen = true;
  const openHost = () => {
    host = api.runtime.connectNative(HOST);
    host.onMessage.addListener((message) => { if (pageOpen) page.postMessage(message); });
    host.onDisconnect.addListener((closed) => {
      const reason = api.runtime.lastError?.message ?? closed?.error?.message ?? 'kesto-native-host ended';
      host = null;
      if (pageOpen) page.postMessage({ closed: true, message: reason });
    });
  };
  page.onMessage.addListener((request) => {
    if (!request || typeof request !== 'object') return;
    if (!host) openHost();
    host.postMessage({ id: request.id, command: request.command, options: request.options ?? {}, origin });
  });
  page.onDisconnect.addListener(() => {
    pageOpen = false;
    host?.disconnect();
    host = null;
  });
});
