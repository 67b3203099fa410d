// The page's side of the extension: window messages of the page's own origin go to the
// background and its answers come back the same way. The attribute tells the page's client
// that this route is there.
const api = globalThis.browser ?? globalThis.chrome;
document.documentElement.setAttribute('data-kesto-extension', api.runtime.getManifest().version);

let port = null;
const toPage = (message) => window.postMessage({ kesto: 'answer', message }, location.origin);

window.addEventListener('message', (e) => {
  if (e.source !== window || e.origin !== location.origin) return;
  const data = e.data;
  if (!data || data.kesto !== 'request') return;
  if (!port) {
    port = api.runtime.connect({ name: 'kesto-page' });
    port.onMessage.addListener(toPage);
    port.onDisconnect.addListener(() => {
      port = null;
      toPage({ closed: true, message: 'the extension closed the connection' });
    });
  }
  port.postMessage({ id: data.id, command: String(data.command), options: data.options ?? {} });
});
