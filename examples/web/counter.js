// The counter page: fills the check-in form from the card, on the button or when a card is placed.
import { connect } from '../../clients/js/kesto-bridge.js';

const bridge = connect(new URLSearchParams(location.search).get('bridge') ?? undefined);
const status = document.getElementById('status');

function show(card) {
  for (const key of ['name', 'sex', 'nation', 'born', 'address', 'id_number', 'authority'])
    document.getElementById(key).value = card[key] ?? '';
  document.getElementById('valid').value = `${card.user_life_begin} – ${card.user_life_end}`;
  document.getElementById('photo').src = card.photo_jpeg_base64 ? 'data:image/jpeg;base64,' + card.photo_jpeg_base64 : '';
  status.textContent = 'Card read.';
}

async function readNow() {
  status.textContent = 'Reading…';
  try {
    show(await bridge.read({ sex: 'word', nation: 'name', born: 'dash' }));
  } catch (e) {
    status.textContent = `No card read: ${e.message} (${e.code})`;
  }
}

document.getElementById('read').addEventListener('click', readNow);
bridge.onCard((event) => {
  if (event.event === 'placed' && event.card) show(event.card);
  if (event.event === 'removed') status.textContent = 'Card removed.';
  if (event.event === 'reader-lost') status.textContent = 'Reader disconnected.';
  if (event.event === 'reader-back') status.textContent = 'Reader connected.';
});
