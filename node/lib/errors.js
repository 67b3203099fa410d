'use strict';
// The failures of the package, one family: code is a stable name (the bridge's where it has one),
// status the reader's status (0x80, shown in hex) or the library's result (negative, or 1 for a
// photo that was not produced), null when neither tells of this failure.

function statusText(status) {
  return status > 0 ? `reader status 0x${status.toString(16).toUpperCase()}` : `result ${status}`;
}

class KestoError extends Error {
  constructor(message, { code = 'kesto_error', status = null } = {}) {
    super(status === null ? message : `${message}: ${statusText(status)}`);
    this.name = new.target.name;
    this.code = code;
    this.status = status;
  }
}

class NoReaderError extends KestoError {
  constructor(message) { super(message, { code: 'no_reader' }); }
}

class ReaderError extends KestoError {
  constructor(message, status = null) { super(message, { code: 'reader_error', status }); }
}

class NoCardError extends KestoError {
  constructor(message, status) { super(message, { code: 'no_card', status }); }
}

class ReadError extends KestoError {
  constructor(message, status = null) { super(message, { code: 'read_failed', status }); }
}

// The photo asked for is not there: card holds the card read without it; or the photo folder
// cannot be used (card null, status -1) and nothing was read.
class PhotoError extends KestoError {
  constructor(message, status, card = null) {
    super(message, { code: 'photo_failed', status });
    this.card = card;
  }
}

class LibraryNotFoundError extends KestoError {
  constructor(message) { super(message, { code: 'library_not_found' }); }
}

module.exports = { KestoError, NoReaderError, ReaderError, NoCardError, ReadError, PhotoError, LibraryNotFoundError };
