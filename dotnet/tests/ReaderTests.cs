using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using NUnit.Framework;

namespace Kesto.Tests
{
    /// <summary>Reads of the sample card against the simulated reader: text and photo, the options, the failures with their statuses, the port's life.</summary>
    [TestFixture]
    public class ReaderTests
    {
        string dir;

        [SetUp]
        public void SetUp()
        {
            Sim.Reset();
            dir = Sim.NewFolder();
        }

        ReadOptions.Builder Into(string folder) { return new ReadOptions.Builder().PhotoFolder(folder); }

        static Card ReadOnce(ReadOptions options)
        {
            using (var reader = Reader.Open()) return reader.Read(options);
        }

        [TestCase("jpg", ".Jpg", "ffd8")]
        [TestCase("bmp", ".Bmp", "424d")]
        [TestCase("wlt", ".WLT", "4b535048")]
        [TestCase("base64", ".txt", "2f396a2f")]
        public void ReadGivesTextAndPhoto(string photo, string suffix, string magic)
        {
            Card card = ReadOnce(Into(dir).Photo(OptionNames.PhotoType(photo)).Build());
            Assert.AreEqual(1001, card.Port);
            Assert.AreEqual(CardType.Resident, card.CardType);
            Assert.AreEqual("林晓梅", card.Name);
            Assert.AreEqual("浙江省杭州市西湖区梧桐路88号翠苑小区3幢2单元501室", card.Address);
            Assert.AreEqual("330106198307120426", card.IdNumber);
            Assert.AreEqual("杭州市公安局西湖分局", card.Authority);
            CollectionAssert.AreEqual(new[] { "2", "01", "19830712", "20100315", "20300315" },
                                      new[] { card.Sex, card.Nation, card.Born, card.UserLifeBegin, card.UserLifeEnd });
            Assert.AreEqual(Path.Combine(dir, "tmp" + suffix), card.PhotoFile);
            CollectionAssert.AreEqual(File.ReadAllBytes(card.PhotoFile), card.Photo);
            Assert.AreEqual(magic, Sim.Hex(card.Photo, magic.Length / 2));
            Assert.AreEqual(photo == "jpg" || photo == "base64", card.PhotoJpeg != null);
            if (card.PhotoJpeg != null) Assert.AreEqual("ffd8", Sim.Hex(card.PhotoJpeg, 2));
            Assert.AreEqual(photo == "bmp", card.PhotoBmp != null);
            Assert.IsNull(card.EnglishName);
            Assert.IsEmpty(card.Warnings);
        }

        // No folder named: the read writes into a private folder of its own, keeps the bytes and removes the files.
        [TestCase(false)]
        [TestCase(true)]
        public void WithoutAPhotoFolderThePhotoIsKeptInMemoryOnly(bool fingerprint)
        {
            string temp = Path.GetTempPath();
            var before = Directory.GetFileSystemEntries(temp);
            Card card = ReadOnce(new ReadOptions.Builder().Photo(PhotoType.Jpg).Fingerprint(fingerprint).Build());
            Assert.AreEqual("ffd8", Sim.Hex(card.PhotoJpeg, 2));
            Assert.IsNull(card.PhotoFile);
            Assert.IsNull(card.FingerprintFile);
            Assert.AreEqual(fingerprint, card.Fingerprint != null);
            CollectionAssert.AreEquivalent(before, Directory.GetFileSystemEntries(temp));
            StringAssert.DoesNotContain("kesto-", string.Join(" ", Directory.GetFileSystemEntries(temp)));
        }

        [Test]
        public void NoPhoto()
        {
            Card card = ReadOnce(Into(dir).Photo(PhotoType.None).Build());
            Assert.IsNull(card.Photo);
            Assert.IsNull(card.PhotoFile);
            Assert.IsEmpty(Directory.GetFileSystemEntries(dir));
        }

        [Test]
        public void OptionsReachTheRecordAndDoNotLinger()
        {
            Card styled, plain, named;
            using (var reader = Reader.Open(1001))
            {
                styled = reader.Read(new ReadOptions.Builder().Photo(PhotoType.None).Sex(SexStyle.Word).Nation(NationStyle.NameZu)
                                         .Born(DateStyle.Chinese).ValidFrom(DateStyle.Dash).ValidTo(DateStyle.Dot).PhotoName(PhotoName.Id).Build());
                plain = reader.Read(new ReadOptions.Builder().Photo(PhotoType.None).Build());
                named = reader.Read(Into(dir).Photo(PhotoType.Wlt).PhotoNameText("holder").Fingerprint(true).Build());
            }
            CollectionAssert.AreEqual(new[] { "女", "汉族", "1983年07月12日", "2010-03-15", "2030.03.15" },
                                      new[] { styled.Sex, styled.Nation, styled.Born, styled.UserLifeBegin, styled.UserLifeEnd });
            CollectionAssert.AreEqual(new[] { "2", "01", "19830712" }, new[] { plain.Sex, plain.Nation, plain.Born });
            Assert.AreEqual(Path.Combine(dir, "holder.WLT"), named.PhotoFile);
            Assert.AreEqual(Path.Combine(dir, "holder_FP.WLT"), named.FingerprintFile);
            CollectionAssert.AreEqual(File.ReadAllBytes(named.FingerprintFile), named.Fingerprint);
            byte[] sample = File.ReadAllBytes(Path.Combine(Sim.SampleCard, "fingerprint.bin"));
            CollectionAssert.AreEqual(sample, named.Fingerprint.Take(sample.Length));
            Assert.IsNull(plain.FingerprintFile);
            Assert.AreEqual(named, named);
            Assert.AreNotEqual(plain, styled);
        }

        [TestCase("digits", false, "长期")]
        [TestCase("digits", true, "20600315")]
        [TestCase("chinese", true, "2060年03月15日")]
        public void AValidityWithoutEndDate(string style, bool longTerm, string expected)
        {
            Sim.Load(Sim.WriteCard(dir, Sim.Map("valid_to", "长期")));
            Card card = ReadOnce(new ReadOptions.Builder().Photo(PhotoType.None).ValidTo(OptionNames.DateStyle(style)).LongTerm(longTerm).Build());
            Assert.AreEqual(expected, card.UserLifeEnd);
        }

        // Each failure kind through the simulator's faults: its exception, and the status it carries.
        static IEnumerable<TestCaseData> Failures()
        {
            yield return new TestCaseData("no reader", 0, typeof(NoReaderException), null);
            yield return new TestCaseData("nothing on port 5", 5, typeof(ReaderException), 0x01);
            yield return new TestCaseData("SDT_StartFindIDCard", 0, typeof(NoCardException), 0x80);
            yield return new TestCaseData("SDT_SelectIDCard", 0, typeof(NoCardException), 0x81);
            yield return new TestCaseData("SDT_ReadBaseMsg", 0, typeof(ReadException), 0x41);
            // 1 from the reader reads like the library's "photo failed": the untouched record tells them apart.
            yield return new TestCaseData("SDT_ReadBaseMsg", 0, typeof(ReadException), 1);
            yield return new TestCaseData("photo rejected", 0, typeof(PhotoException), 1);
        }

        [TestCaseSource("Failures")]
        public void FailuresCarryTheStatus(string fault, int port, Type expected, int? status)
        {
            if (fault == "no reader") Sim.Load(Sim.WriteCard(dir, Sim.Map("ports", "none")));
            else if (fault == "photo rejected") Sim.RejectPhoto();
            else if (fault.StartsWith("SDT_")) Sim.Force(fault, status.Value);
            KestoException e = null;
            try
            {
                using (var reader = port == 0 ? Reader.Open() : Reader.Open(port)) reader.Read(Into(Path.Combine(dir, "photos")).Build());
            }
            catch (KestoException caught)
            {
                e = caught;
            }
            Assert.IsNotNull(e, "no exception");
            Assert.AreEqual(expected, e.GetType(), e.Message);
            Assert.AreEqual(status, e.Status);
            if (status != null) StringAssert.Contains(string.Format("0x{0:X}", status), e.Message);
        }

        [Test]
        public void PhotoExceptionKeepsTheCard()
        {
            Sim.RejectPhoto();
            using (var reader = Reader.Open())
            {
                var e = Assert.Throws<PhotoException>(() => reader.Read(Into(dir).Photo(PhotoType.Jpg).Build()));
                Assert.AreEqual("林晓梅", e.Card.Name);
                Assert.IsNull(e.Card.Photo);
                Assert.IsNull(e.Card.PhotoFile);
            }
        }

        [Test]
        public void APhotoFolderIsMadeAndOneThatCannotBeIsRefused()
        {
            string folder = Path.Combine(dir, "made", "here");
            using (var reader = Reader.Open())
            {
                Assert.AreEqual(Path.Combine(folder, "tmp.Jpg"), reader.Read(Into(folder).Photo(PhotoType.Jpg).Build()).PhotoFile);
                string file = Path.Combine(dir, "a-file");
                File.WriteAllBytes(file, new byte[] { 1 });
                var e = Assert.Throws<PhotoException>(() => reader.Read(Into(file).Build()));
                Assert.IsNull(e.Card);
                Assert.AreEqual(-1, e.Status);
                StringAssert.Contains(file, e.Message);
            }
        }

        [Test]
        public void PortIsClosedAfterUsingAlsoOnFailure()
        {
            Sim.Force("SDT_ReadBaseMsg", 0x41);
            Reader kept = null;
            Assert.Throws<ReadException>(() =>
            {
                using (var reader = Reader.Open())
                {
                    kept = reader;
                    reader.Read(Into(dir).Build());
                }
            });
            var calls = Sim.Calls();
            Assert.AreEqual("SDT_ClosePort", calls.Last());
            Assert.AreEqual(calls.Count(c => c == "SDT_OpenPort"), calls.Count(c => c == "SDT_ClosePort"));
            Assert.Throws<ReaderException>(() => kept.Read());
            kept.Dispose();  // again: nothing
        }

        [Test]
        public void SamIdAndBadOptions()
        {
            using (var reader = Reader.Open()) Assert.AreEqual("53494D0100000001000000000000002A", reader.SamId());
            StringAssert.Contains("photo must be one of bmp|jpg|base64|wlt|none, not 'gif'",
                                  Assert.Throws<ArgumentException>(() => OptionNames.PhotoType("gif")).Message);
            foreach (string name in new[] { "../x", "a/b", "a\\b", "..", "" })
                Assert.Throws<ArgumentException>(() => new ReadOptions.Builder().PhotoNameText(name), name);
            Assert.Throws<ArgumentOutOfRangeException>(() => Reader.Open(17));
            Assert.Throws<ArgumentException>(() => new ReadOptions.Builder().PhotoFolder(""));
            Assert.Throws<ArgumentException>(() => new ReadOptions.Builder().Photo((PhotoType)9));
            Assert.Throws<ArgumentException>(() => new ReadOptions.Builder().PhotoFolder(dir + "/\uD800"));
        }

        [Test]
        public void TheCurrentDirectoryIsKeptAndARelativeFolderIsMadeAbsoluteAtOnce()
        {
            string before = Directory.GetCurrentDirectory();
            var options = new ReadOptions.Builder().PhotoFolder("relative-photos").Photo(PhotoType.Jpg).Build();
            Assert.AreEqual(Path.Combine(before, "relative-photos"), options.PhotoFolder);
            using (var reader = Reader.Open())
            {
                reader.Read(Into(dir).Photo(PhotoType.Jpg).Build());
                Assert.AreEqual(before, Directory.GetCurrentDirectory());
                Assert.AreEqual(Path.Combine(before, "relative-photos", "tmp.Jpg"), reader.Read(options).PhotoFile);
                Assert.AreEqual(Path.Combine(before, "relative-photos", "tmp.Jpg"), reader.Read(options).PhotoFile);
            }
            Assert.AreEqual(before, Directory.GetCurrentDirectory());
        }

        // A card in a log line: its type and sizes, nothing of the holder, not even a photo named after them.
        [Test]
        public void ACardShowsNoHolderData()
        {
            Card card = ReadOnce(Into(dir).Photo(PhotoType.Jpg).PhotoName(PhotoName.NameId).Build());
            StringAssert.Contains("林晓梅_330106198307120426", card.PhotoFile);
            string shown = card + " " + new CardEvent(CardEventKind.Placed, DateTime.UtcNow, card);
            foreach (string personal in new[] { "林", "330106", "浙江", "1983", dir })
                StringAssert.DoesNotContain(personal, shown);
            StringAssert.StartsWith("Card[resident, port 1001, 9 fields, photo ", card.ToString());
        }
    }
}
