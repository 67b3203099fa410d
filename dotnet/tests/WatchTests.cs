using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;

namespace Kesto.Tests
{
    /// <summary>
    /// The watch against a scripted reader: its events in order, each placed card as Reader.Read
    /// gives it, the watch stopped by Dispose, a watch that cannot go on, a Reader beside it; and
    /// threads reading at once.
    /// </summary>
    [TestFixture]
    public class WatchTests
    {
        static readonly TimeSpan Fast = TimeSpan.FromMilliseconds(20);
        static readonly TimeSpan Long = TimeSpan.FromSeconds(30);
        string dir;

        [SetUp]
        public void SetUp()
        {
            Sim.Reset();
            dir = Sim.NewFolder();
        }

        void Script(string steps)
        {
            Sim.CopySampleCard(dir);
            string script = Path.Combine(dir, "script.txt");
            File.WriteAllText(script, steps);
            Sim.LoadScript(script);
        }

        static WatchOptions.Builder FastWatch(ReadOptions read) { return new WatchOptions.Builder().Interval(Fast).Read(read); }

        static ReadOptions NoPhoto { get { return new ReadOptions.Builder().Photo(PhotoType.None).Build(); } }

        static List<CardEvent> Take(Watch watch, int count)
        {
            var seen = new List<CardEvent>();
            while (seen.Count < count)
            {
                CardEvent e = watch.Poll(Long);
                Assert.IsNotNull(e, "no event after " + string.Join(", ", seen.Select(s => s.Kind)));
                seen.Add(e);
            }
            return seen;
        }

        [Test]
        public void EventsComeInOrderAndDisposeStopsTheWatch()
        {
            Script("at 0ms remove\nat 300ms place card.txt\nat 1000ms remove\nat 1500ms unplug\nat 2000ms plug\n");
            string photos = Path.Combine(dir, "photos");
            List<CardEvent> seen;
            Watch watch = Watch.Start(FastWatch(new ReadOptions.Builder().Photo(PhotoType.Jpg).PhotoFolder(photos).Build()).Build());
            using (watch) seen = Take(watch, 4);
            CollectionAssert.AreEqual(new[] { CardEventKind.Placed, CardEventKind.Removed, CardEventKind.ReaderLost, CardEventKind.ReaderBack },
                                      seen.Select(e => e.Kind));
            CollectionAssert.AreEqual(new[] { false, true, true, true }, seen.Select(e => e.Card == null));
            for (int i = 1; i < seen.Count; i++) Assert.IsTrue(seen[i].Time >= seen[i - 1].Time);
            Card card = seen[0].Card;
            Assert.AreEqual("林晓梅", card.Name);
            Assert.AreEqual(1001, card.Port);
            Assert.AreEqual(Path.Combine(photos, "tmp.Jpg"), card.PhotoFile);
            Assert.AreEqual("ffd8", Sim.Hex(card.PhotoJpeg, 2));
            Assert.IsFalse(watch.IsRunning);
            Assert.IsTrue(watch.ThreadEnded);
            Assert.Throws<InvalidOperationException>(() => watch.Poll(TimeSpan.Zero));
        }

        [TestCase("card.txt")]
        [TestCase("hk-macao-taiwan.txt")]
        [TestCase("foreign-permanent-2017.txt")]
        [TestCase("foreign-permanent-2023.txt")]
        public void APlacedCardIsTheCardAReadGives(string fixture)
        {
            Script("at 0ms place " + fixture + "\n");
            var options = new ReadOptions.Builder().Photo(PhotoType.Jpg).PhotoFolder(Path.Combine(dir, "photos"))
                .Sex(SexStyle.Word).Nation(NationStyle.Name).Born(DateStyle.Dash).Build();
            CardEvent placed;
            using (var watch = Watch.Start(FastWatch(options).Build())) placed = watch.Poll(Long);
            Assert.IsNotNull(placed);
            Assert.AreEqual(CardEventKind.Placed, placed.Kind);
            Sim.Load(Path.Combine(Sim.SampleCard, fixture));
            using (var reader = Reader.Open()) Assert.AreEqual(reader.Read(options), placed.Card);
        }

        [Test]
        public void AHandlerGetsTheEventsOnTheWatchsThreadUntilDispose()
        {
            var events = new List<CardEvent>();
            var threads = new List<string>();
            var got = new ManualResetEvent(false);
            Watch watch = Watch.Start(FastWatch(NoPhoto).Build(), e =>
            {
                lock (events)
                {
                    threads.Add(Thread.CurrentThread.Name);
                    events.Add(e);
                }
                got.Set();
            });
            Assert.IsTrue(got.WaitOne(Long));
            Assert.Throws<InvalidOperationException>(() => watch.GetEnumerator());
            watch.Dispose();
            Assert.IsTrue(watch.ThreadEnded);
            Sim.RemoveCard();  // a change no poll sees any more
            Thread.Sleep(100);
            lock (events)
            {
                Assert.AreEqual(1, events.Count);
                Assert.AreEqual("林晓梅", events[0].Card.Name);
                CollectionAssert.AreEqual(new[] { "kesto-watch" }, threads);
            }
        }

        [Test]
        public void DisposeWakesAWatchBetweenItsPolls()
        {
            var watch = Watch.Start(new WatchOptions.Builder().Interval(TimeSpan.FromSeconds(60)).Read(NoPhoto).Build());
            Assert.AreEqual(CardEventKind.Placed, watch.Poll(Long).Kind);
            var clock = Stopwatch.StartNew();
            watch.Dispose();  // the watch sleeps a minute before its next poll; Dispose must not wait for it
            Assert.IsTrue(watch.ThreadEnded);
            Assert.Less(clock.Elapsed, TimeSpan.FromSeconds(5));
            watch.Dispose();
        }

        [Test]
        public void AReaderMissingAtTheStartIsLostThenBack()
        {
            Sim.Load(Sim.WriteCard(dir, Sim.Map("ports", "none")));
            using (var watch = Watch.Start(FastWatch(NoPhoto).Build()))
            {
                Assert.AreEqual(CardEventKind.ReaderLost, watch.Poll(Long).Kind);
                Sim.Load(Path.Combine(Sim.SampleCard, "card.txt"));
                CollectionAssert.AreEqual(new[] { CardEventKind.ReaderBack, CardEventKind.Placed }, Take(watch, 2).Select(e => e.Kind));
            }
        }

        [Test]
        public void AWatchThatCannotGoOnThrowsItsFailure()
        {
            string file = Path.Combine(dir, "a-file");
            File.WriteAllBytes(file, new byte[] { 1 });
            var watch = Watch.Start(FastWatch(new ReadOptions.Builder().PhotoFolder(file).Build()).Build());
            using (watch)
            {
                var e = Assert.Throws<PhotoException>(() => watch.First());
                Assert.AreEqual(-1, e.Status);
                StringAssert.Contains("photo folder", e.Message);
            }
            Assert.IsNotNull(watch.Failure);
            Assert.IsFalse(watch.IsRunning);
        }

        // The watch opens and closes the port at each poll: a Reader open on it meanwhile keeps it open.
        [Test]
        public void AReaderOpenBesideTheWatchKeepsReading()
        {
            using (var watch = Watch.Start(new WatchOptions.Builder().Port(1001).Interval(WatchOptions.MinInterval).Read(NoPhoto).Build()))
            using (var reader = Reader.Open(1001))
            {
                Assert.AreEqual(CardEventKind.Placed, watch.Poll(Long).Kind);
                for (int i = 0; i < 30; i++)
                {
                    Assert.AreEqual("林晓梅", reader.Read(NoPhoto).Name);
                    Thread.Sleep(WatchOptions.MinInterval);
                }
                Assert.IsTrue(watch.IsRunning);
            }
        }

        [Test]
        public void BadWatchOptions()
        {
            Assert.Throws<ArgumentOutOfRangeException>(() => new WatchOptions.Builder().Interval(TimeSpan.FromMilliseconds(9)));
            Assert.Throws<ArgumentOutOfRangeException>(() => new WatchOptions.Builder().Interval(TimeSpan.FromSeconds(61)));
            Assert.Throws<ArgumentOutOfRangeException>(() => new WatchOptions.Builder().Port(1017));
            Assert.Throws<ArgumentNullException>(() => Watch.Start(WatchOptions.Defaults, null));
        }

        const int Reads = 40;

        [Test]
        public void TwoThreadsReadingAtOnceEachGetTheirOwnOptions()
        {
            var a = new ReadOptions.Builder().Photo(PhotoType.Jpg).PhotoFolder(Path.Combine(dir, "a")).PhotoName(PhotoName.Id).Sex(SexStyle.Word).Build();
            var b = new ReadOptions.Builder().Photo(PhotoType.Wlt).PhotoFolder(Path.Combine(dir, "b")).Born(DateStyle.Dash).Build();
            var start = new Barrier(2);
            Func<int, ReadOptions, string[], string> reads = (port, options, expected) =>
            {
                using (var reader = Reader.Open(port))
                {
                    start.SignalAndWait();
                    for (int i = 0; i < Reads; i++)
                    {
                        Card card = reader.Read(options);
                        var got = new[] { card.Sex, card.Born, card.PhotoFile, card.Port.ToString() };
                        if (!got.SequenceEqual(expected)) return "read " + i + " on port " + port + ": " + string.Join(", ", got);
                    }
                }
                return "";
            };
            var first = Task.Run(() => reads(1001, a, new[] { "女", "19830712", Path.Combine(dir, "a", "330106198307120426.Jpg"), "1001" }));
            var second = Task.Run(() => reads(1, b, new[] { "2", "1983-07-12", Path.Combine(dir, "b", "tmp.WLT"), "1" }));
            Assert.AreEqual("", first.Result);
            Assert.AreEqual("", second.Result);
        }

        [Test]
        public void OneReaderSharedByTwoThreads()
        {
            var a = new ReadOptions.Builder().Photo(PhotoType.None).Nation(NationStyle.Name).Build();
            var b = new ReadOptions.Builder().Photo(PhotoType.Jpg).Nation(NationStyle.NameZu).Build();  // each read its own private folder
            using (var reader = Reader.Open())
            {
                var start = new Barrier(2);
                Func<ReadOptions, List<string>> reads = options =>
                {
                    start.SignalAndWait();
                    var nations = new List<string>();
                    for (int i = 0; i < Reads; i++) nations.Add(reader.Read(options).Nation);
                    return nations;
                };
                var first = Task.Run(() => reads(a));
                var second = Task.Run(() => reads(b));
                CollectionAssert.AreEqual(Enumerable.Repeat("汉", Reads), first.Result);
                CollectionAssert.AreEqual(Enumerable.Repeat("汉族", Reads), second.Result);
            }
        }
    }
}
