// A page opened as a file has the origin "null", which the bridge never allows, and a browser
// does not even load its module scripts: this classic script says so where the status goes.
if (location.protocol === 'file:') {
  document.getElementById('status').textContent = 'This page was opened as a file, and the bridge answers no such page. '
    + 'Run "kesto serve --demo" and open the address it prints, or serve the page from a web server '
    + 'whose origin the bridge allows (kesto serve --allow-origin ORIGIN).';
}
