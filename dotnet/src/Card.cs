using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;
using System.Linq;

namespace Kesto
{
    /// <summary>
    /// One card as read: its type, its fields as text, its photo as bytes. Immutable. The fields
    /// are those of kesto read --json for the card's type; a field the type does not carry is
    /// null: a foreigner's card has <see cref="EnglishName"/> and <see cref="Nationality"/>, not
    /// <see cref="Name"/> and <see cref="Nation"/>.
    /// </summary>
    public sealed class Card : IEquatable<Card>
    {
        readonly ReadOnlyDictionary<string, string> fields;  // by kesto read --json's names
        readonly string[] order;                              // in its order
        readonly byte[] photo;
        readonly byte[] fingerprint;

        internal Card(int port, CardType cardType, IList<KeyValuePair<string, string>> fields, PhotoType photoType,
                      string photoFile, byte[] photo, string fingerprintFile, byte[] fingerprint, IEnumerable<CardWarning> warnings)
        {
            Port = port;
            CardType = cardType;
            var map = new Dictionary<string, string>();
            foreach (var field in fields) map[field.Key] = field.Value;
            this.fields = new ReadOnlyDictionary<string, string>(map);
            order = fields.Select(f => f.Key).ToArray();
            PhotoType = photoType;
            PhotoFile = photoFile;
            this.photo = photo == null ? null : (byte[])photo.Clone();
            FingerprintFile = fingerprintFile;
            this.fingerprint = fingerprint == null ? null : (byte[])fingerprint.Clone();
            Warnings = new ReadOnlyCollection<CardWarning>(warnings.ToList());
        }

        /// <summary>The same card without its photo: what a read gives whose photo was not produced.</summary>
        internal Card WithoutPhoto()
        {
            return new Card(Port, CardType, OrderedFields(), PhotoType, null, null, FingerprintFile, fingerprint, Warnings);
        }

        internal Card WithFiles(string photoFile, byte[] photoBytes, string fingerprintFile, byte[] fingerprintBytes)
        {
            return new Card(Port, CardType, OrderedFields(), PhotoType, photoFile, photoBytes, fingerprintFile, fingerprintBytes, Warnings);
        }

        IList<KeyValuePair<string, string>> OrderedFields()
        {
            return order.Select(k => new KeyValuePair<string, string>(k, fields[k])).ToList();
        }

        /// <summary>The reader port it was read on.</summary>
        public int Port { get; private set; }

        public CardType CardType { get; private set; }

        /// <summary>Every field the card's type carries, by kesto read --json's names (name, id_number, ...).</summary>
        public IReadOnlyDictionary<string, string> Fields { get { return fields; } }

        /// <summary>The fields' names in kesto read --json's order.</summary>
        public IReadOnlyList<string> FieldNames { get { return Array.AsReadOnly(order); } }

        string Field(string key)
        {
            string value;
            return fields.TryGetValue(key, out value) ? value : null;
        }

        /// <summary>The holder's name (resident card, residence permit).</summary>
        public string Name { get { return Field("name"); } }
        /// <summary>The sex as its code (1, 2) or word (男, 女), as the read's <see cref="SexStyle"/> asks.</summary>
        public string Sex { get { return Field("sex"); } }
        /// <summary>The nation's code or name (resident card).</summary>
        public string Nation { get { return Field("nation"); } }
        /// <summary>The date of birth in the read's <see cref="DateStyle"/>; the 2017 card always gives YYYYMMDD.</summary>
        public string Born { get { return Field("born"); } }
        public string Address { get { return Field("address"); } }
        /// <summary>The identity number (resident card, residence permit).</summary>
        public string IdNumber { get { return Field("id_number"); } }
        /// <summary>The issuing authority (resident card, residence permit).</summary>
        public string Authority { get { return Field("authority"); } }
        public string UserLifeBegin { get { return Field("user_life_begin"); } }
        /// <summary>The last day of validity, or the card's text for it (长期).</summary>
        public string UserLifeEnd { get { return Field("user_life_end"); } }
        /// <summary>The foreigner's name in Latin letters, surname first (2017 card).</summary>
        public string EnglishName { get { return Field("english_name"); } }
        public string ChineseName { get { return Field("chinese_name"); } }
        public string CardNumber { get { return Field("card_number"); } }
        /// <summary>ISO 3166-1 alpha-3, as on the card (2017 card).</summary>
        public string NationalityCode { get { return Field("nationality_code"); } }
        public string Nationality { get { return Field("nationality"); } }
        public string NationalityEnglish { get { return Field("nationality_english"); } }
        public string CardVersion { get { return Field("card_version"); } }
        public string AuthorityCode { get { return Field("authority_code"); } }
        /// <summary>The number of the travel permit to the mainland (residence permit).</summary>
        public string TravelPermitNumber { get { return Field("travel_permit_number"); } }
        public string IssueCount { get { return Field("issue_count"); } }
        /// <summary>The card's 256-byte text block in Base64, for a type whose fields are not decoded (2023 card).</summary>
        public string RawTextBase64 { get { return Field("raw_text_base64"); } }

        /// <summary>The text block itself (UCS-2 little endian), for a type whose fields are not decoded; else null.</summary>
        public byte[] RawText
        {
            get { return RawTextBase64 == null ? null : Convert.FromBase64String(RawTextBase64); }
        }

        /// <summary>The photo type the read asked for.</summary>
        public PhotoType PhotoType { get; private set; }

        /// <summary>The photo file the read wrote into the folder it was given; null when it wrote none, or into a private folder since removed.</summary>
        public string PhotoFile { get; private set; }

        /// <summary>The photo file's bytes, read at once: BMP, JPEG, Base64 text or the compressed photo; null without one.</summary>
        public byte[] Photo { get { return photo == null ? null : (byte[])photo.Clone(); } }

        /// <summary>The photo as JPEG: the <see cref="Kesto.PhotoType.Jpg"/> file, or the <see cref="Kesto.PhotoType.Base64"/> text decoded; else null.</summary>
        public byte[] PhotoJpeg
        {
            get
            {
                if (photo == null) return null;
                if (PhotoType == PhotoType.Jpg) return (byte[])photo.Clone();
                if (PhotoType != PhotoType.Base64) return null;
                try
                {
                    return Convert.FromBase64String(System.Text.Encoding.ASCII.GetString(photo));
                }
                catch (FormatException)
                {
                    return null;
                }
            }
        }

        /// <summary>The photo as BMP, for a <see cref="Kesto.PhotoType.Bmp"/> read; else null.</summary>
        public byte[] PhotoBmp { get { return photo != null && PhotoType == PhotoType.Bmp ? (byte[])photo.Clone() : null; } }

        /// <summary>The fingerprint data's file (<see cref="ReadOptions.Fingerprint"/>); null when none is kept.</summary>
        public string FingerprintFile { get; private set; }

        /// <summary>The fingerprint data as written (1024 bytes); null without it.</summary>
        public byte[] Fingerprint { get { return fingerprint == null ? null : (byte[])fingerprint.Clone(); } }

        /// <summary>What does not check out on the card; empty for most cards.</summary>
        public IReadOnlyList<CardWarning> Warnings { get; private set; }

        public bool Equals(Card c)
        {
            return c != null && Port == c.Port && CardType == c.CardType && order.SequenceEqual(c.order)
                && order.All(k => fields[k] == c.fields[k]) && PhotoType == c.PhotoType && PhotoFile == c.PhotoFile
                && SameBytes(photo, c.photo) && FingerprintFile == c.FingerprintFile && SameBytes(fingerprint, c.fingerprint)
                && Warnings.SequenceEqual(c.Warnings);
        }

        static bool SameBytes(byte[] a, byte[] b)
        {
            return a == null ? b == null : b != null && a.SequenceEqual(b);
        }

        public override bool Equals(object o) { return Equals(o as Card); }

        public override int GetHashCode()
        {
            int hash = Port * 31 + (int)CardType;
            foreach (var key in order) hash = hash * 31 + (fields[key] ?? "").GetHashCode();
            return hash * 31 + (photo == null ? 0 : photo.Length);
        }

        /// <summary>
        /// The type, the port and the sizes: never the holder's fields, photo or the files' names
        /// (a photo may be named after the holder), so that a log line of a card holds no personal data.
        /// </summary>
        public override string ToString()
        {
            return "Card[" + CardType.Spelling() + ", port " + Port + ", " + order.Length + " fields, photo "
                + (photo != null ? photo.Length + " bytes" + (PhotoFile != null ? " in a file" : "") : "none")
                + (fingerprint != null ? ", fingerprint " + fingerprint.Length + " bytes" : "")
                + (Warnings.Count == 0 ? "" : ", " + Warnings.Count + " warnings") + "]";
        }
    }

    /// <summary>
    /// Something on the card that does not check out (a check character, a date that does not
    /// exist): the card is still read. Field and Code are those of kesto read --json.
    /// </summary>
    public sealed class CardWarning : IEquatable<CardWarning>
    {
        internal CardWarning(string field, string code, string message)
        {
            Field = field;
            Code = code;
            Message = message;
        }

        /// <summary>The field's name, e.g. "id_number".</summary>
        public string Field { get; private set; }
        /// <summary>What is wrong, e.g. "check_digit".</summary>
        public string Code { get; private set; }
        public string Message { get; private set; }

        public bool Equals(CardWarning w) { return w != null && Field == w.Field && Code == w.Code && Message == w.Message; }
        public override bool Equals(object o) { return Equals(o as CardWarning); }
        public override int GetHashCode() { return (Field + "\0" + Code + "\0" + Message).GetHashCode(); }
        /// <summary>The field and the code; the message may quote the card.</summary>
        public override string ToString() { return Field + ": " + Code; }
    }

    /// <summary>What changed at the reader, as kesto watch names it.</summary>
    public enum CardEventKind
    {
        /// <summary>a card was put on the reader, and read once: <see cref="CardEvent.Card"/></summary>
        Placed,
        /// <summary>the card was taken off (or its reader was lost with it on)</summary>
        Removed,
        /// <summary>the reader was unplugged or stopped answering; also at the start when there is none</summary>
        ReaderLost,
        /// <summary>the reader answers again</summary>
        ReaderBack,
    }

    /// <summary>One change at the reader: when it was seen, and the card when one was placed.</summary>
    public sealed class CardEvent
    {
        internal CardEvent(CardEventKind kind, DateTime time, Card card)
        {
            Kind = kind;
            Time = time;
            Card = card;
        }

        public CardEventKind Kind { get; private set; }

        /// <summary>When the watch saw it (UTC).</summary>
        public DateTime Time { get; private set; }

        /// <summary>The card placed, as <see cref="Reader.Read(ReadOptions)"/> gives it with the watch's options; null for the other kinds.</summary>
        public Card Card { get; private set; }

        /// <summary>kesto watch's name of the kind: placed, removed, reader-lost, reader-back.</summary>
        public static string Spelling(CardEventKind kind)
        {
            switch (kind)
            {
                case CardEventKind.Placed: return "placed";
                case CardEventKind.Removed: return "removed";
                case CardEventKind.ReaderLost: return "reader-lost";
                default: return "reader-back";
            }
        }

        public override string ToString()
        {
            return Spelling(Kind) + " at " + Time.ToString("o") + (Card != null ? ": " + Card : "");
        }
    }
}
