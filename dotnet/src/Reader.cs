using System;
using System.Text;
using System.Threading;

namespace Kesto
{
    /// <summary>
    /// A reader port, open until <see cref="Dispose"/>:
    /// <code>
    /// using (var reader = Reader.Open())
    /// {
    ///     Card card = reader.Read(new ReadOptions.Builder().Photo(PhotoType.Jpg).Build());
    /// }
    /// </code>
    /// Safe to use from several threads: each call runs whole under one process-wide lock, as
    /// the library keeps its options for the whole process.
    /// </summary>
    public sealed class Reader : IDisposable
    {
        bool open;  // guarded by KestoLibrary.Lock

        Reader(int port)
        {
            Port = port;
            open = true;
        }

        /// <summary>Finds the reader (USB ports 1001-1016 first, then serial ports 1-16) and opens its port.</summary>
        public static Reader Open()
        {
            lock (KestoLibrary.Lock) return OpenPort(FindPort());
        }

        /// <summary>Opens this port: 1-16 serial, 1001-1016 USB.</summary>
        public static Reader Open(int port)
        {
            CheckPort(port);
            lock (KestoLibrary.Lock) return OpenPort(port);
        }

        /// <summary>The port of the first reader that answers, USB first; NoReaderException when none does.</summary>
        public static int FindPort()
        {
            lock (KestoLibrary.Lock)
            {
                int port = KestoLibrary.Get().FindReader();
                if (port == 0) throw new NoReaderException("no reader found on USB ports 1001-1016 or serial ports 1-16");
                return port;
            }
        }

        internal static void CheckPort(int port)
        {
            if (!((port >= 1 && port <= 16) || (port >= 1001 && port <= 1016)))
                throw new ArgumentOutOfRangeException("port", "port must be 1-16 (serial) or 1001-1016 (USB), not " + port);
        }

        static Reader OpenPort(int port)
        {
            int status = KestoLibrary.Get().Hold(port);
            if (status != 0) throw new ReaderException("open port " + port + " failed", status);
            return new Reader(port);
        }

        public int Port { get; private set; }

        /// <summary>Reads the card with kesto read's defaults: a BMP photo, held in memory only.</summary>
        public Card Read()
        {
            return Read(ReadOptions.Defaults);
        }

        /// <summary>
        /// Finds, selects and reads the card. Throws NoCardException, ReadException, or
        /// PhotoException (holding the card) when the card was read but the photo asked for was not produced.
        /// </summary>
        public Card Read(ReadOptions options)
        {
            if (options == null) throw new ArgumentNullException("options");
            lock (KestoLibrary.Lock)
            {
                KestoLibrary library = OpenLibrary();
                CardReading.Select(library, Port);
                return CardReading.Read(library, Port, options);
            }
        }

        /// <summary>The security module's ID, 32 hexadecimal digits; ReaderException when it does not answer.</summary>
        public string SamId()
        {
            lock (KestoLibrary.Lock)
            {
                KestoLibrary library = OpenLibrary();
                int status = library.Api.GetSAMStatus(Port, CardReading.PortOpened);
                if (status != 0) throw new ReaderException("security module status", status);
                var text = new byte[256];
                status = library.Api.GetSAMIDToStr(Port, text, CardReading.PortOpened);
                if (status != 0) throw new ReaderException("security module ID", status);
                int n = Array.IndexOf(text, (byte)0);
                return Encoding.ASCII.GetString(text, 0, n < 0 ? text.Length : n);
            }
        }

        KestoLibrary OpenLibrary()
        {
            if (!open) throw new ReaderException("the reader on port " + Port + " is closed", null);
            return KestoLibrary.Get();
        }

        /// <summary>Closes the port (unless a Watch polls it at this moment); closing again does nothing.</summary>
        public void Dispose()
        {
            lock (KestoLibrary.Lock)
            {
                if (!open) return;
                open = false;
                KestoLibrary.Get().Release(Port);
            }
        }

        public override string ToString()
        {
            return "Reader[port " + Port + (open ? "" : ", closed") + "]";
        }
    }
}
