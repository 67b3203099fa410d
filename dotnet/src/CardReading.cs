using System;
using System.Collections.Generic;
using System.IO;
using System.Text;

namespace Kesto
{
    /// <summary>One read of the card on an open port, with the library's lock held: its options set, its text described, its files read.</summary>
    static class CardReading
    {
        internal const int PortOpened = 0;  // the open flag: the assembly opened the port itself
        const int GivenFolder = 2;
        const int CustomName = 4;
        const int PhotoFailed = 1;     // KESTO_PHOTO_FAILED: record filled, no photo
        const int NoSource = -9;       // KESTO_E_NO_SOURCE: record filled, no conversion
        internal const int DirectoryResult = -1;  // KESTO_E_DIRECTORY
        const int TextArea = 512;      // the reader's areas for Kesto_ReadBaseMsg
        const int PhotoArea = 1024;
        internal const int TextBlock = 256;
        const int CardJsonMax = 4096;  // KESTO_CARD_JSON_MAX: always holds the answer
        const int FingerprintPath = 512;  // at least 258, zero-filled
        const int RecordBytes = 547;
        const int PhotoFileNameOffset = 292, PhotoFileNameLength = 255;

        // The record's text slots by kesto read --json's names.
        static readonly string[] RecordKeys = { "name", "sex", "nation", "born", "address", "id_number", "authority", "user_life_begin", "user_life_end" };
        static readonly int[] RecordOffsets = { 0, 32, 38, 58, 76, 148, 186, 218, 236 };
        static readonly int[] RecordLengths = { 32, 6, 20, 18, 72, 38, 32, 18, 18 };
        // Fields the card holds as text that no option styles: taken from the card's own text
        // (UTF-8 from KestoCardText), which keeps every character the record's code page would lose.
        static readonly HashSet<string> CardTextFields = new HashSet<string> { "name", "address", "id_number", "authority" };

        /// <summary>Finds and selects the card on an open port.</summary>
        internal static void Select(KestoLibrary library, int port)
        {
            var manageInfo = new byte[64];
            int status = library.Api.StartFindIDCard(port, manageInfo, PortOpened);
            if (status != 0) throw new NoCardException("no card found on the reader", status);
            status = library.Api.SelectIDCard(port, manageInfo, PortOpened);
            if (status != 0) throw new NoCardException("select card failed", status);
        }

        /// <summary>The selected card's 512-byte text area (its 256-byte text block, then zeros).</summary>
        internal static byte[] ReadTextArea(KestoLibrary library, int port)
        {
            var text = new byte[TextArea];
            var photo = new byte[PhotoArea];
            int textLength = 0, photoLength = 0;
            int status = library.Api.ReadBaseMsg(port, text, ref textLength, photo, ref photoLength, PortOpened);
            if (status != 0) throw new ReadException("read card failed", status);
            return text;
        }

        /// <summary>Reads the card selected on the port; the current directory is as it was afterwards.</summary>
        internal static Card Read(KestoLibrary library, int port, ReadOptions options)
        {
            string current = CurrentDirectory();
            string privateFolder = null;
            try
            {
                if (options.PhotoFolder == null)
                {
                    try
                    {
                        privateFolder = PhotoFiles.MakePrivateFolder();
                    }
                    catch (IOException e)
                    {
                        throw new PhotoException(e.Message, DirectoryResult, null);
                    }
                }
                Apply(library, options, privateFolder);
                // The text block first, for the card's type: then a reader failure leaves no photo file behind.
                var described = Describe(library, ReadTextArea(library, port));
                Card card = ReadRecord(library, port, options, described);
                // Files in the private folder go with it: the card keeps their bytes only.
                return privateFolder == null ? card : card.WithFiles(null, card.Photo, null, card.Fingerprint);
            }
            catch (PhotoException e) when (privateFolder != null && e.Card != null)
            {
                throw new PhotoException(e.Detail, e.Status ?? PhotoFailed, e.Card.WithoutPhoto().WithFiles(null, null, null, e.Card.Fingerprint));
            }
            finally
            {
                if (current != null)
                {
                    try
                    {
                        Directory.SetCurrentDirectory(current);
                    }
                    catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
                    {
                        // a directory removed meanwhile is left as it is
                    }
                }
                if (privateFolder != null) PhotoFiles.RemovePrivateFolder(privateFolder);
            }
        }

        static string CurrentDirectory()
        {
            try
            {
                return Directory.GetCurrentDirectory();
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
            {
                return null;
            }
        }

        /// <summary>Every setter, so that exactly these options are in force.</summary>
        static void Apply(KestoLibrary library, ReadOptions o, string privateFolder)
        {
            KestoApi api = library.Api;
            api.SetPhotoType((int)o.Photo);
            string folder = o.PhotoFolder ?? privateFolder;
            if (o.PhotoFolder != null)
            {
                try
                {
                    Directory.CreateDirectory(folder);
                }
                catch (Exception e) when (e is IOException || e is UnauthorizedAccessException || e is NotSupportedException)
                {
                    throw new PhotoException("photo folder " + folder + " cannot be made (" + e.Message + ")", DirectoryResult, null);
                }
            }
            if (api.SetPhotoPath(GivenFolder, SystemText.ZeroTerminated(folder, "photo folder")) != 0)
                throw new PhotoException("photo folder " + folder + " cannot be used", DirectoryResult, null);
            if (o.PhotoNameText != null)
                api.SetPhotoNameEx(CustomName, SystemText.ZeroTerminated(o.PhotoNameText, "photo name text"));
            else
                api.SetPhotoNameEx((int)o.PhotoName, null);
            api.SetSexType((int)o.Sex);
            api.SetNationType((int)o.Nation);
            api.SetBornType((int)o.Born);
            api.SetUserLifeBType((int)o.ValidFrom);
            api.SetUserLifeEType((int)o.ValidTo, o.LongTerm ? 1 : 0);
        }

        sealed class Described
        {
            internal CardType Type;
            internal Json.JsonObject Fields;
            internal List<CardWarning> Warnings;
        }

        /// <summary>KestoCardText's description of a text area: card_type, the type's fields, warnings.</summary>
        static Described Describe(KestoLibrary library, byte[] textArea)
        {
            var json = new byte[CardJsonMax];
            int length = library.Api.DescribeJson(textArea, textArea.Length, json, json.Length);
            if (length < 0 || length >= json.Length) throw new ReadException("the card's text could not be described", length);
            try
            {
                var fields = Json.ParseObject(Encoding.UTF8.GetString(json, 0, length));
                return new Described { Type = OptionNames.CardType(Text(fields, "card_type")), Fields = fields, Warnings = Warnings(fields) };
            }
            catch (Exception e) when (e is FormatException || e is ArgumentException)
            {
                throw new ReadException("the card text library's answer is not understood (" + e.Message + ")", null);
            }
        }

        static Card ReadRecord(KestoLibrary library, int port, ReadOptions o, Described described)
        {
            var record = new byte[RecordBytes];
            byte[] fingerprintPath = o.Fingerprint ? new byte[FingerprintPath] : null;
            int result = o.Fingerprint ? library.Api.ReadFPMsg(port, PortOpened, record, fingerprintPath)
                                       : library.Api.ReadMsg(port, PortOpened, record);
            // A reader status of 1 leaves the record untouched: the empty record tells it from a photo failure.
            bool written = result == 0 || result == NoSource || (result == PhotoFailed && !AllZero(record));
            if (!written) throw new ReadException("read card failed", result);

            var card = new Card(port, described.Type, Fields(described.Type, record, described.Fields), o.Photo, null, null, null, null, described.Warnings);
            string fingerprintFile = null;
            byte[] fingerprint = null;
            if (fingerprintPath != null)
            {
                string path = SystemText.PathText(fingerprintPath, 0, fingerprintPath.Length);
                if (path.Length > 0)
                {
                    fingerprintFile = path;
                    fingerprint = ReadFile(path, "fingerprint", result, card);
                    card = card.WithFiles(null, null, fingerprintFile, fingerprint);
                }
            }
            string photoPath = SystemText.PathText(record, PhotoFileNameOffset, PhotoFileNameLength);
            if (result == PhotoFailed) throw new PhotoException("card read, but its photo file could not be produced", result, card);
            if (result == NoSource) throw new PhotoException("card read, but the decoded photo could not be converted", result, card);
            if (o.Photo == PhotoType.None) return card;
            if (photoPath.Length == 0) throw new PhotoException("card read, but the read named no photo file", result, card);
            byte[] photo = ReadFile(photoPath, "photo", result, card);
            return card.WithFiles(photoPath, photo, fingerprintFile, fingerprint);
        }

        /// <summary>The fields of kesto read --json for the card's type, in its order.</summary>
        static List<KeyValuePair<string, string>> Fields(CardType type, byte[] record, Json.JsonObject described)
        {
            var fields = new List<KeyValuePair<string, string>>();
            switch (type)
            {
                case CardType.Resident:
                case CardType.HkMacaoTaiwan:
                    for (int i = 0; i < RecordKeys.Length; i++)
                    {
                        string key = RecordKeys[i];
                        if (key == "nation" && type == CardType.HkMacaoTaiwan) continue;
                        string text = CardTextFields.Contains(key) ? described.Get(key) as string : null;
                        fields.Add(new KeyValuePair<string, string>(key, text ?? SystemText.RecordText(record, RecordOffsets[i], RecordLengths[i]).TrimEnd(' ', '\t', '\n', '\v', '\f', '\r')));
                    }
                    if (type == CardType.HkMacaoTaiwan)
                    {
                        foreach (string key in new[] { "travel_permit_number", "issue_count" })
                        {
                            var value = described.Get(key) as string;
                            if (value != null) fields.Add(new KeyValuePair<string, string>(key, value));
                        }
                    }
                    break;
                default:
                    // The 2017 card's fields are given as the card holds them; the 2023 card's block whole.
                    foreach (var pair in described)
                    {
                        var value = pair.Value as string;
                        if (pair.Key != "card_type" && value != null) fields.Add(new KeyValuePair<string, string>(pair.Key, value));
                    }
                    break;
            }
            return fields;
        }

        static List<CardWarning> Warnings(Json.JsonObject described)
        {
            var warnings = new List<CardWarning>();
            object list = described.Get("warnings");
            if (list == null) return warnings;
            var items = list as List<object>;
            if (items == null) throw new FormatException("warnings: not a list");
            foreach (object item in items)
            {
                var warning = item as Json.JsonObject;
                if (warning == null) throw new FormatException("a warning: not an object");
                warnings.Add(new CardWarning(Text(warning, "field"), Text(warning, "code"), Text(warning, "message")));
            }
            return warnings;
        }

        static string Text(Json.JsonObject o, string key)
        {
            var value = o.Get(key) as string;
            if (value == null) throw new FormatException("no text '" + key + "'");
            return value;
        }

        static bool AllZero(byte[] bytes)
        {
            foreach (byte b in bytes)
                if (b != 0) return false;
            return true;
        }

        /// <summary>The whole file the read just wrote, never through a link, and only a regular file of a photo's size.</summary>
        internal static byte[] ReadFile(string file, string what, int result, Card card)
        {
            try
            {
                return PhotoFiles.ReadRegularFile(file);
            }
            catch (FileNotFoundException)
            {
                throw new PhotoException("card read, but its " + what + " file " + file + " was not written", result, card);
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
            {
                throw new PhotoException("card read, but its " + what + " file " + file + " cannot be read (" + e.Message + ")", result, card);
            }
        }
    }
}
