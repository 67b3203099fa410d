using System;
using System.Collections.Generic;
using System.Linq;

namespace Kesto
{
    /// <summary>
    /// One watch's look at the reader, as kesto watch polls: what the reader showed at the last
    /// poll, and the events that changed it. Called with the library's lock held.
    /// </summary>
    sealed class CardWatcher
    {
        readonly WatchOptions options;
        int port;
        bool readerPresent = true;  // a reader missing at the start is reported lost
        byte[] cardText;            // the card on the reader; null for none
        readonly List<CardEvent> events = new List<CardEvent>();

        internal CardWatcher(WatchOptions options)
        {
            this.options = options;
            port = options.Port;
        }

        /// <summary>One look at the reader; the events it gave. PhotoException when the photo folder cannot be used.</summary>
        internal List<CardEvent> Poll()
        {
            events.Clear();
            KestoLibrary library = KestoLibrary.Get();
            if (port == 0) port = library.FindReader();
            if (port == 0 || library.Hold(port) != 0)
            {
                Lost();
                return new List<CardEvent>(events);
            }
            try
            {
                if (!readerPresent)
                {
                    readerPresent = true;
                    Emit(CardEventKind.ReaderBack);
                }
                LookForCard(library);
            }
            finally
            {
                library.Release(port);
            }
            return new List<CardEvent>(events);
        }

        /// <summary>The selected card's text block: a card's identity, so that one left on the reader is not read again.</summary>
        byte[] SelectedCardText(KestoLibrary library)
        {
            if (library.Api.SelectIDCard(port, new byte[64], CardReading.PortOpened) != 0) return null;
            try
            {
                return CardReading.ReadTextArea(library, port).Take(CardReading.TextBlock).ToArray();
            }
            catch (ReadException)
            {
                return null;
            }
        }

        void LookForCard(KestoLibrary library)
        {
            bool announced = library.Api.StartFindIDCard(port, new byte[64], CardReading.PortOpened) == 0;
            // Some readers stop announcing a card once it was read: a known card is looked at anyway.
            byte[] text = announced || cardText != null ? SelectedCardText(library) : null;
            if (text != null && cardText != null && text.SequenceEqual(cardText)) return;
            if (cardText != null)
            {
                cardText = null;
                Emit(CardEventKind.Removed);
            }
            if (text == null) return;
            DateTime seen = DateTime.UtcNow;
            Card card;
            try
            {
                card = CardReading.Read(library, port, options.Read);
            }
            catch (PhotoException e)
            {
                // Options the library refuses fail every read: the watch cannot go on. A card read
                // without its photo is placed as it was read.
                if (e.Card == null) throw;
                card = e.Card;
            }
            catch (KestoException)
            {
                return;  // a read that failed (the card half in the field) is tried again at the next poll
            }
            cardText = text;
            events.Add(new CardEvent(CardEventKind.Placed, seen, card));
        }

        /// <summary>The reader stopped answering: a card on it is gone with it, and discovery starts again.</summary>
        void Lost()
        {
            if (options.Port == 0) port = 0;
            if (!readerPresent) return;
            if (cardText != null)
            {
                cardText = null;
                Emit(CardEventKind.Removed);
            }
            readerPresent = false;
            Emit(CardEventKind.ReaderLost);
        }

        void Emit(CardEventKind kind)
        {
            events.Add(new CardEvent(kind, DateTime.UtcNow, null));
        }
    }
}
