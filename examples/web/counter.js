// The counter page: fills the check-in form from the card that is on the reader when the page
// opens, on the button, and whenever a card is placed.
import { connect } from '../../clients/js/kesto-bridge.js';

// How the form wants the card, for a read and for the cards of the event stream alike.
const options = { sex: 'word', nation: 'name', born: 'dash' };
const bridge = connect(new URLSearchParams(location.search).get('bridge') ?? undefined);
const status = document.getElementById('status');
// A page of an origin the bridge refuses learns no more than that the bridge is not there.
const unreachable = `The bridge at ${bridge.url} does not answer this page: it is not running, or this page's `
  + `origin ${location.origin} is not among those it allows (kesto serve --allow-origin ${location.origin}).`;

function show(card) {
  for (const key of ['name', 'sex', 'nation', 'born', 'address', 'id_number', 'authority'])
    document.getElementById(key).value = card[key] ?? '';
  document.getElementById('valid').value = `${card.user_life_begin} – ${card.user_life_end}`;
  document.getElementById('photo').src = card.photo_jpeg_base64 ? 'data:image/jpeg;base64,' + card.photo_jpeg_base64 : '';
  status.textContent = 'Card read.';
}

// onOpen: the card may be on the reader already, which is then no failure if it is not.
async function readNow({ onOpen = false } = {}) {
  if (!onOpen) status.textContent = 'Reading…';
  try {
    show(await bridge.read(options));
  } catch (e) {
    if (e.code === 'unreachable') status.textContent = unreachable;
    else if (onOpen && e.code === 'no_card') status.textContent = 'Place the card on the reader.';
    else status.textContent = `No card read: ${e.message} (${e.code})`;
  }
}

if (location.protocol !== 'file:') {  // opened-as-file.js has said why nothing happens
  document.getElementById('read').addEventListener('click', () => readNow());
  bridge.onCard((event) => {
    if (event.event === 'placed' && event.card) show(event.card);
    if (event.event === 'removed') status.textContent = 'Card removed.';
    if (event.event === 'reader-lost') status.textContent = 'Reader disconnected.';
    if (event.event === 'reader-back') status.textContent = 'Reader connected.';
  }, {
    options,
    onOpen: () => readNow({ onOpen: true }),
    onError: () => { status.textContent = unreachable; },
  });
}
