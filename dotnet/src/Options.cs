using System;

namespace Kesto
{
    /// <summary>The four types of card the reader reads (kesto read --json's card_type).</summary>
    public enum CardType
    {
        /// <summary>the resident identity card, "resident"</summary>
        Resident,
        /// <summary>the residence permit for Hong Kong, Macao and Taiwan residents, "hk_macao_taiwan"</summary>
        HkMacaoTaiwan,
        /// <summary>the foreigner's permanent residence card of 2017, "foreign_permanent_2017"</summary>
        ForeignPermanent2017,
        /// <summary>the foreigner's permanent residence card of 2023, whose fields are not decoded: see <see cref="Card.RawText"/></summary>
        ForeignPermanent2023,
    }

    /// <summary>The photo file a read writes (Kesto_SetPhotoType), as kesto read's --photo.</summary>
    public enum PhotoType
    {
        /// <summary>102 x 126 BMP, .Bmp</summary>
        Bmp = 0,
        /// <summary>JPEG, .Jpg</summary>
        Jpg = 1,
        /// <summary>the JPEG as Base64 text, .txt</summary>
        Base64 = 2,
        /// <summary>only the card's compressed photo, .WLT</summary>
        Wlt = 3,
        /// <summary>no photo file</summary>
        None = 4,
    }

    /// <summary>The photo file's base name (Kesto_SetPhotoNameEx), as kesto read's --photo-name.</summary>
    public enum PhotoName
    {
        /// <summary>"tmp"</summary>
        Tmp = 0,
        /// <summary>the holder's name</summary>
        Name = 1,
        /// <summary>the identity number</summary>
        Id = 2,
        /// <summary>name_number</summary>
        NameId = 3,
    }

    /// <summary>Sex as its code or as a word, 男 or 女 (Kesto_SetSexType).</summary>
    public enum SexStyle
    {
        Code = 0,
        Word = 1,
    }

    /// <summary>Nation as its code, its name, or its name with 族 (Kesto_SetNationType).</summary>
    public enum NationStyle
    {
        Code = 0,
        Name = 1,
        NameZu = 2,
    }

    /// <summary>The style of a date (Kesto_SetBornType and the validity setters).</summary>
    public enum DateStyle
    {
        /// <summary>19830712</summary>
        Digits = 0,
        /// <summary>1983年07月12日</summary>
        Chinese = 1,
        /// <summary>1983.07.12</summary>
        Dot = 2,
        /// <summary>1983-07-12</summary>
        Dash = 3,
        /// <summary>1983/07/12</summary>
        Slash = 4,
    }

    /// <summary>kesto's spellings of the card types and options ("hk_macao_taiwan", "name-zu").</summary>
    public static class OptionNames
    {
        static readonly string[] CardTypes = { "resident", "hk_macao_taiwan", "foreign_permanent_2017", "foreign_permanent_2023" };
        static readonly string[] PhotoTypes = { "bmp", "jpg", "base64", "wlt", "none" };
        static readonly string[] PhotoNames = { "tmp", "name", "id", "name_id" };
        static readonly string[] SexStyles = { "code", "word" };
        static readonly string[] NationStyles = { "code", "name", "name-zu" };
        static readonly string[] DateStyles = { "digits", "chinese", "dot", "dash", "slash" };

        public static string Spelling(this CardType value) { return CardTypes[(int)value]; }
        public static string Spelling(this PhotoType value) { return PhotoTypes[(int)value]; }
        public static string Spelling(this PhotoName value) { return PhotoNames[(int)value]; }
        public static string Spelling(this SexStyle value) { return SexStyles[(int)value]; }
        public static string Spelling(this NationStyle value) { return NationStyles[(int)value]; }
        public static string Spelling(this DateStyle value) { return DateStyles[(int)value]; }

        public static CardType CardType(string name) { return (CardType)Of(CardTypes, name, "card type"); }
        public static PhotoType PhotoType(string name) { return (PhotoType)Of(PhotoTypes, name, "photo"); }
        public static PhotoName PhotoName(string name) { return (PhotoName)Of(PhotoNames, name, "photo name"); }
        public static SexStyle SexStyle(string name) { return (SexStyle)Of(SexStyles, name, "sex"); }
        public static NationStyle NationStyle(string name) { return (NationStyle)Of(NationStyles, name, "nation"); }
        public static DateStyle DateStyle(string name) { return (DateStyle)Of(DateStyles, name, "date style"); }

        static int Of(string[] names, string name, string what)
        {
            int index = Array.IndexOf(names, name);
            if (index < 0) throw new ArgumentException(what + " must be one of " + string.Join("|", names) + ", not '" + name + "'");
            return index;
        }
    }
}
