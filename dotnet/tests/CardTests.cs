using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text;
using NUnit.Framework;

namespace Kesto.Tests
{
    /// <summary>Every type of card, what does not check out, rare characters, and the record's code page.</summary>
    [TestFixture]
    public class CardTypesTests
    {
        string dir;

        [SetUp]
        public void SetUp()
        {
            Sim.Reset();
            dir = Sim.NewFolder();
        }

        static Card ReadOnce(ReadOptions options)
        {
            using (var reader = Reader.Open()) return reader.Read(options);
        }

        static IEnumerable<TestCaseData> Types()
        {
            yield return new TestCaseData("card.txt", CardType.Resident, new[] { "name", "林晓梅", "nation", "01", "id_number", "330106198307120426",
                                                                                  "english_name", null, "travel_permit_number", null, "raw_text_base64", null });
            yield return new TestCaseData("hk-macao-taiwan.txt", CardType.HkMacaoTaiwan, new[] { "name", "陈嘉欣", "nation", null, "sex", "2",
                "id_number", "810000199205080027", "authority", "深圳市公安局", "address", "广东省深圳市福田区莲花路1号莲花苑5栋1203室",
                "travel_permit_number", "H60123456", "issue_count", "01", "english_name", null });
            yield return new TestCaseData("foreign-permanent-2017.txt", CardType.ForeignPermanent2017, new[] { "name", null, "nation", null,
                "address", null, "id_number", null, "english_name", "HALVORSEN INGRID MARIA", "chinese_name", "英格丽", "sex", "2",
                "born", "19850214", "card_number", "NOR318502140270", "nationality_code", "NOR", "nationality", "挪威",
                "nationality_english", "Norway", "user_life_begin", "20180601", "user_life_end", "20280601", "card_version", "01", "authority_code", "3100" });
            yield return new TestCaseData("foreign-permanent-2023.txt", CardType.ForeignPermanent2023, new[] { "name", null, "sex", null, "english_name", null });
        }

        /// <summary>Each property by the name kesto read --json gives its field.</summary>
        static Dictionary<string, string> Properties(Card c)
        {
            return new Dictionary<string, string> {
                { "name", c.Name }, { "sex", c.Sex }, { "nation", c.Nation }, { "born", c.Born }, { "address", c.Address },
                { "id_number", c.IdNumber }, { "authority", c.Authority }, { "user_life_begin", c.UserLifeBegin },
                { "user_life_end", c.UserLifeEnd }, { "english_name", c.EnglishName }, { "chinese_name", c.ChineseName },
                { "card_number", c.CardNumber }, { "nationality_code", c.NationalityCode }, { "nationality", c.Nationality },
                { "nationality_english", c.NationalityEnglish }, { "card_version", c.CardVersion }, { "authority_code", c.AuthorityCode },
                { "travel_permit_number", c.TravelPermitNumber }, { "issue_count", c.IssueCount }, { "raw_text_base64", c.RawTextBase64 },
            };
        }

        [TestCaseSource("Types")]
        public void EachCardTypeGivesItsFields(string fixture, CardType type, string[] expected)
        {
            Sim.Load(Path.Combine(Sim.SampleCard, fixture));
            Card card = ReadOnce(new ReadOptions.Builder().Photo(PhotoType.Jpg).PhotoFolder(dir).Build());
            Assert.AreEqual(type, card.CardType);
            var values = Properties(card);
            for (int i = 0; i < expected.Length; i += 2) Assert.AreEqual(expected[i + 1], values[expected[i]], expected[i]);
            // The properties and the fields are the same: every field of the type, nothing else.
            CollectionAssert.AreEquivalent(values.Where(p => p.Value != null), card.Fields);
            CollectionAssert.AreEquivalent(card.Fields.Keys, card.FieldNames);
            Assert.IsEmpty(card.Warnings);
            Assert.AreEqual("ffd8", Sim.Hex(card.PhotoJpeg, 2));
            if (type == CardType.ForeignPermanent2023)
            {
                Assert.AreEqual(256, card.RawText.Length);
                Assert.AreEqual(card.RawTextBase64, Convert.ToBase64String(card.RawText));
            }
            else
            {
                Assert.IsNull(card.RawText);
            }
        }

        [Test]
        public void AWrongCheckCharacterIsAWarning()
        {
            Sim.Load(Sim.WriteCard(dir, Sim.Map("id_number", "330106198307120427")));
            Card card = ReadOnce(new ReadOptions.Builder().Photo(PhotoType.None).Build());
            Assert.AreEqual("330106198307120427", card.IdNumber);
            Assert.AreEqual(1, card.Warnings.Count);
            Assert.AreEqual(new[] { "id_number", "check_digit" }, new[] { card.Warnings[0].Field, card.Warnings[0].Code });
            StringAssert.Contains("should be 6", card.Warnings[0].Message);
        }

        // Names of rare characters: in GBK (堃), in its user-defined area as the card carries them,
        // and beyond code page 936 (䶮, CJK extension A).
        [TestCase("堃")]
        [TestCase("\uE000")]
        [TestCase("\uE4C6")]
        [TestCase("\uE766")]
        [TestCase("\uE815")]
        [TestCase("䶮")]
        public void RareCharactersComeOutAsTheCardHasThem(string character)
        {
            string name = "林" + character + "梅", address = "浙江省杭州市" + character + "路88号";
            Sim.Load(Sim.WriteCard(dir, Sim.Map("name", name, "address", address)));
            Card card = ReadOnce(new ReadOptions.Builder().Photo(PhotoType.None).Sex(SexStyle.Word).Build());
            Assert.AreEqual(name, card.Name);
            Assert.AreEqual(address, card.Address);
            Assert.AreEqual("女", card.Sex);
        }

        // The record's own code page as Windows' 936 gives it, where the record's text is all there is.
        [TestCase("C1D6CFFEC3B7", "林晓梅")]
        [TestCase("80", "€")]
        [TestCase("FF", "\uF8F5")]
        [TestCase("41FF42", "A\uF8F5B")]
        [TestCase("C4EAD4C2C8D5", "年月日")]
        [TestCase("BABAD7E5", "汉族")]
        public void TheRecordIsDecodedAsCodePage936(string gbk, string expected)
        {
            var slot = new byte[32];
            for (int i = 0; i < gbk.Length / 2; i++) slot[i] = Convert.ToByte(gbk.Substring(2 * i, 2), 16);
            Assert.AreEqual(expected, SystemText.RecordText(slot, 0, slot.Length));
        }

        // Whatever the reader hands out as its text area, a read gives a card of the type its type character says, or a KestoException.
        [Test]
        public void AnyTextBlockGivesACardOrAKestoException()
        {
            var types = new Dictionary<char, CardType> { { 'I', CardType.ForeignPermanent2017 }, { 'J', CardType.HkMacaoTaiwan }, { 'Y', CardType.ForeignPermanent2023 } };
            var random = new Random(20);
            using (var reader = Reader.Open())
            {
                for (int i = 0; i < 200; i++)
                {
                    var area = new byte[512];
                    random.NextBytes(area);
                    char type = "IJY"[i % 3];
                    area[248] = (byte)type;  // UCS-2 little endian
                    area[249] = 0;
                    Sim.SetRawTextArea(area);
                    try
                    {
                        Assert.AreEqual(types[type], reader.Read(new ReadOptions.Builder().Photo(PhotoType.None).Build()).CardType);
                    }
                    catch (KestoException)
                    {
                        // refused, which is all else that may happen
                    }
                }
            }
        }
    }

    /// <summary>The files a read hands back are read at once and only as what the read wrote: never through a link, a FIFO or a file far larger than a photo.</summary>
    [TestFixture]
    public class PhotoFilesTests
    {
        string dir;

        [SetUp]
        public void SetUp()
        {
            Sim.Reset();
            dir = Sim.NewFolder();
        }

        static void Run(string program, params string[] arguments)
        {
            using (var process = Process.Start(new ProcessStartInfo(program, string.Join(" ", arguments)) { UseShellExecute = false }))
            {
                process.WaitForExit();
                Assert.AreEqual(0, process.ExitCode, program);
            }
        }

        [Test]
        public void ALinkAtThePhotosNameIsReplacedNotFollowed()
        {
            string target = Path.Combine(dir, "precious");
            File.WriteAllBytes(target, new byte[] { 7, 7, 7 });
            string photos = Path.Combine(dir, "photos");
            Directory.CreateDirectory(photos);
            Run("ln", "-s", target, Path.Combine(photos, "tmp.Jpg"));
            Card card;
            using (var reader = Reader.Open()) card = reader.Read(new ReadOptions.Builder().Photo(PhotoType.Jpg).PhotoFolder(photos).Build());
            Assert.IsFalse(File.GetAttributes(card.PhotoFile).HasFlag(FileAttributes.ReparsePoint));
            Assert.AreEqual("ffd8", Sim.Hex(card.Photo, 2));
            CollectionAssert.AreEqual(new byte[] { 7, 7, 7 }, File.ReadAllBytes(target));
        }

        [Test]
        public void OnlyARegularFileOfAPhotosSizeIsRead()
        {
            string target = Path.Combine(dir, "target"), link = Path.Combine(dir, "link"), big = Path.Combine(dir, "big"), fifo = Path.Combine(dir, "fifo");
            File.WriteAllBytes(target, new byte[] { 1 });
            Run("ln", "-s", target, link);
            File.WriteAllBytes(big, new byte[PhotoFiles.MaxFileBytes + 1]);
            Run("mkfifo", fifo);
            foreach (string file in new[] { link, big, fifo, dir, "/dev/zero" })
            {
                var e = Assert.Throws<PhotoException>(() => CardReading.ReadFile(file, "photo", 0, null), file);
                StringAssert.Contains("cannot be read", e.Message);
            }
            StringAssert.Contains("was not written", Assert.Throws<PhotoException>(() => CardReading.ReadFile(Path.Combine(dir, "none"), "photo", 0, null)).Message);
            string largest = Path.Combine(dir, "largest");
            File.WriteAllBytes(largest, new byte[PhotoFiles.MaxFileBytes]);
            Assert.AreEqual(PhotoFiles.MaxFileBytes, CardReading.ReadFile(largest, "photo", 0, null).Length);
        }
    }
}
