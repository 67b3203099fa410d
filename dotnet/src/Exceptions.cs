using System;

namespace Kesto
{
    /// <summary>
    /// Base of every failure of the library. <see cref="Status"/> is the reader's status (0x80,
    /// shown in hex) or the library's result (negative, or 1 for a photo that was not produced),
    /// when the failure has one.
    /// </summary>
    public class KestoException : Exception
    {
        internal KestoException(string message, int? status)
            : base(status == null ? message : message + ": " + StatusText(status.Value))
        {
            Status = status;
            Detail = message;
        }

        /// <summary>The message without the status.</summary>
        internal string Detail { get; private set; }

        /// <summary>The reader's status or the library's result; null when neither tells of this failure.</summary>
        public int? Status { get; private set; }

        internal static string StatusText(int status)
        {
            // Reader statuses are read in hex (0x80), the library's own codes are negative.
            return status > 0 ? string.Format("reader status 0x{0:X}", status) : "result " + status;
        }
    }

    /// <summary>No reader answers on any port.</summary>
    public class NoReaderException : KestoException
    {
        internal NoReaderException(string message) : base(message, null) {}
    }

    /// <summary>The reader's port cannot be opened, or its security module does not answer.</summary>
    public class ReaderException : KestoException
    {
        internal ReaderException(string message, int? status) : base(message, status) {}
    }

    /// <summary>No card on the reader, or it could not be selected.</summary>
    public class NoCardException : KestoException
    {
        internal NoCardException(string message, int status) : base(message, status) {}
    }

    /// <summary>The reader failed the read: nothing was read.</summary>
    public class ReadException : KestoException
    {
        internal ReadException(string message, int? status) : base(message, status) {}
    }

    /// <summary>
    /// The photo that was asked for is not there: the card was read, and <see cref="Card"/>
    /// holds it without a photo; or the photo folder cannot be used, and nothing was read
    /// (<see cref="Card"/> is null, the status -1).
    /// </summary>
    public class PhotoException : KestoException
    {
        internal PhotoException(string message, int status, Card card) : base(message, status)
        {
            Card = card;
        }

        /// <summary>The card as read, without its photo; null when nothing was read.</summary>
        public Card Card { get; private set; }
    }

    /// <summary>KestoIDCardAPI, KestoCardText or a reader library they need cannot be loaded: the message says what was tried.</summary>
    public class LibraryNotFoundException : KestoException
    {
        internal LibraryNotFoundException(string message) : base(message, null) {}
    }
}
