using System;
using System.IO;

namespace Kesto
{
    /// <summary>
    /// How a card is read: the photo's type, folder and name, and the styles of the fields, with
    /// the values and defaults of kesto read. Immutable; made with a <see cref="Builder"/>:
    /// <code>
    /// var options = new ReadOptions.Builder().Photo(PhotoType.Jpg).PhotoFolder("photos").Sex(SexStyle.Word).Build();
    /// </code>
    /// Every read sets every option (the library keeps them process-wide), so exactly these are in force.
    /// </summary>
    public sealed class ReadOptions : IEquatable<ReadOptions>
    {
        /// <summary>A BMP photo, held in memory only, named tmp; codes and digits: kesto read's defaults.</summary>
        public static readonly ReadOptions Defaults = new Builder().Build();

        ReadOptions(Builder b)
        {
            Photo = b.photo;
            PhotoFolder = b.photoFolder;
            PhotoName = b.photoName;
            PhotoNameText = b.photoNameText;
            Sex = b.sex;
            Nation = b.nation;
            Born = b.born;
            ValidFrom = b.validFrom;
            ValidTo = b.validTo;
            LongTerm = b.longTerm;
            Fingerprint = b.fingerprint;
        }

        public PhotoType Photo { get; private set; }

        /// <summary>
        /// The photo folder, absolute; null when none was named: then the read writes into a
        /// private folder of its own and removes the files, and the card holds the photo in memory only.
        /// </summary>
        public string PhotoFolder { get; private set; }

        public PhotoName PhotoName { get; private set; }

        /// <summary>The photo's base name given as text; null when <see cref="PhotoName"/> names it.</summary>
        public string PhotoNameText { get; private set; }

        public SexStyle Sex { get; private set; }
        public NationStyle Nation { get; private set; }
        public DateStyle Born { get; private set; }
        public DateStyle ValidFrom { get; private set; }
        public DateStyle ValidTo { get; private set; }

        /// <summary>A validity end that is not a date (长期) becomes the first day of validity plus 50 years.</summary>
        public bool LongTerm { get; private set; }

        /// <summary>Read the fingerprint data too, into &lt;photo base name&gt;_FP.WLT (Kesto_ReadFPMsg).</summary>
        public bool Fingerprint { get; private set; }

        /// <summary>A builder that starts from these options.</summary>
        public Builder ToBuilder()
        {
            return new Builder(this);
        }

        public bool Equals(ReadOptions r)
        {
            return r != null && Photo == r.Photo && PhotoFolder == r.PhotoFolder && PhotoName == r.PhotoName
                && PhotoNameText == r.PhotoNameText && Sex == r.Sex && Nation == r.Nation && Born == r.Born
                && ValidFrom == r.ValidFrom && ValidTo == r.ValidTo && LongTerm == r.LongTerm && Fingerprint == r.Fingerprint;
        }

        public override bool Equals(object o) { return Equals(o as ReadOptions); }

        public override int GetHashCode() { return ToString().GetHashCode(); }

        public override string ToString()
        {
            return "ReadOptions[photo=" + Photo.Spelling() + ", photoFolder=" + (PhotoFolder ?? "(private)") + ", photoName="
                + (PhotoNameText != null ? "'" + PhotoNameText + "'" : PhotoName.Spelling()) + ", sex=" + Sex.Spelling()
                + ", nation=" + Nation.Spelling() + ", born=" + Born.Spelling() + ", validFrom=" + ValidFrom.Spelling()
                + ", validTo=" + ValidTo.Spelling() + ", longTerm=" + LongTerm + ", fingerprint=" + Fingerprint + "]";
        }

        /// <summary>Each setter checks its value at once; <see cref="Build"/> gives the options.</summary>
        public sealed class Builder
        {
            internal PhotoType photo = PhotoType.Bmp;
            internal string photoFolder;
            internal PhotoName photoName = Kesto.PhotoName.Tmp;
            internal string photoNameText;
            internal SexStyle sex = SexStyle.Code;
            internal NationStyle nation = NationStyle.Code;
            internal DateStyle born = DateStyle.Digits;
            internal DateStyle validFrom = DateStyle.Digits;
            internal DateStyle validTo = DateStyle.Digits;
            internal bool longTerm;
            internal bool fingerprint;

            public Builder() {}

            internal Builder(ReadOptions o)
            {
                photo = o.Photo;
                photoFolder = o.PhotoFolder;
                photoName = o.PhotoName;
                photoNameText = o.PhotoNameText;
                sex = o.Sex;
                nation = o.Nation;
                born = o.Born;
                validFrom = o.ValidFrom;
                validTo = o.ValidTo;
                longTerm = o.LongTerm;
                fingerprint = o.Fingerprint;
            }

            public Builder Photo(PhotoType value) { photo = Checked(value); return this; }

            /// <summary>
            /// The folder the photo (and fingerprint) files go to, made absolute now: the library
            /// makes it the current directory while it reads. It is made if it does not exist;
            /// null gives a private folder whose files are removed after the read.
            /// </summary>
            public Builder PhotoFolder(string folder)
            {
                if (folder != null && folder.Length == 0) throw new ArgumentException("photo folder: empty folder name");
                string absolute = folder == null ? null : Path.GetFullPath(folder);
                if (absolute != null) SystemText.ZeroTerminated(absolute, "photo folder");
                photoFolder = absolute;
                return this;
            }

            /// <summary>The base name by the card's fields; undoes <see cref="PhotoNameText"/>.</summary>
            public Builder PhotoName(PhotoName value)
            {
                photoName = Checked(value);
                photoNameText = null;
                return this;
            }

            /// <summary>This text as the base name (Kesto_SetPhotoNameEx 4): a name, not a path.</summary>
            public Builder PhotoNameText(string text)
            {
                if (text == null) throw new ArgumentNullException("text");
                if (text.Length == 0 || text == ".." || text == "." || text.IndexOf('/') >= 0 || text.IndexOf('\\') >= 0)
                    throw new ArgumentException("photo name text: a name, not a path (not empty, no separator, not \"..\"): " + text);
                SystemText.ZeroTerminated(text, "photo name text");  // refused now if the library cannot take it
                photoNameText = text;
                return this;
            }

            public Builder Sex(SexStyle value) { sex = Checked(value); return this; }
            public Builder Nation(NationStyle value) { nation = Checked(value); return this; }
            public Builder Born(DateStyle value) { born = Checked(value); return this; }
            public Builder ValidFrom(DateStyle value) { validFrom = Checked(value); return this; }
            public Builder ValidTo(DateStyle value) { validTo = Checked(value); return this; }
            public Builder LongTerm(bool value) { longTerm = value; return this; }
            public Builder Fingerprint(bool value) { fingerprint = value; return this; }

            public ReadOptions Build() { return new ReadOptions(this); }

            static T Checked<T>(T value) where T : struct
            {
                if (!Enum.IsDefined(typeof(T), value)) throw new ArgumentException(typeof(T).Name + ": no such value " + value);
                return value;
            }
        }
    }

    /// <summary>How a <see cref="Watch"/> polls: its port (any reader by default), how often, and how it reads a card placed.</summary>
    public sealed class WatchOptions
    {
        /// <summary>Any reader, every 300 ms, read with <see cref="ReadOptions.Defaults"/>: kesto watch's defaults.</summary>
        public static readonly WatchOptions Defaults = new Builder().Build();
        internal static readonly TimeSpan MinInterval = TimeSpan.FromMilliseconds(10);
        internal static readonly TimeSpan MaxInterval = TimeSpan.FromMilliseconds(60000);

        WatchOptions(Builder b)
        {
            Port = b.port;
            Interval = b.interval;
            Read = b.read;
        }

        /// <summary>The port; 0 to find the reader (and find it again after it was lost).</summary>
        public int Port { get; private set; }
        public TimeSpan Interval { get; private set; }
        public ReadOptions Read { get; private set; }

        public override string ToString()
        {
            return "WatchOptions[port=" + (Port == 0 ? "any" : Port.ToString()) + ", interval=" + (long)Interval.TotalMilliseconds + "ms, " + Read + "]";
        }

        public sealed class Builder
        {
            internal int port;
            internal TimeSpan interval = TimeSpan.FromMilliseconds(300);
            internal ReadOptions read = ReadOptions.Defaults;

            /// <summary>Watch this port only (1-16, 1001-1016); 0, the default, finds the reader.</summary>
            public Builder Port(int value)
            {
                if (value != 0) Reader.CheckPort(value);
                port = value;
                return this;
            }

            /// <summary>The time between two looks at the reader: 10 ms to 60 s, 300 ms by default.</summary>
            public Builder Interval(TimeSpan value)
            {
                if (value < MinInterval || value > MaxInterval)
                    throw new ArgumentOutOfRangeException("interval", "interval must be 10 ms to 60 s, not " + (long)value.TotalMilliseconds + " ms");
                interval = value;
                return this;
            }

            /// <summary>How a card placed is read.</summary>
            public Builder Read(ReadOptions value)
            {
                if (value == null) throw new ArgumentNullException("read");
                read = value;
                return this;
            }

            public WatchOptions Build() { return new WatchOptions(this); }
        }
    }
}
