using System;
using System.Collections;
using System.Collections.Generic;
using System.Diagnostics;
using System.Threading;

namespace Kesto
{
    /// <summary>
    /// Waits for cards on a thread of its own, polling the reader as kesto watch does: each card
    /// placed is read once, and every change is a <see cref="CardEvent"/>. Either give it a
    /// handler, called on the watch's thread:
    /// <code>
    /// using (var watch = Watch.Start(e => Console.WriteLine(e))) { ... }
    /// </code>
    /// or take its events, each waiting for the next change:
    /// <code>
    /// using (var watch = Watch.Start()) { foreach (CardEvent e in watch) { ... } }
    /// </code>
    /// <see cref="Dispose"/> stops it within one poll. A watch that cannot go on (a photo folder
    /// that cannot be used) ends: taking its events throws the failure, and <see cref="Failure"/>
    /// holds it. The thread is a background thread. A Reader may be open on the same port
    /// meanwhile; the watch's polls and its reads take turns.
    /// </summary>
    public sealed class Watch : IDisposable, IEnumerable<CardEvent>
    {
        const int QueueLimit = 64;  // events waiting to be taken; the polls wait beyond it

        readonly CardWatcher watcher;
        readonly TimeSpan interval;
        readonly Action<CardEvent> handler;  // null: the events wait in the queue
        readonly Thread thread;
        readonly object gate = new object();
        readonly Queue<CardEvent> queue = new Queue<CardEvent>();  // guarded by gate
        bool stopping;              // guarded by gate
        bool ended;                 // guarded by gate
        KestoException failure;     // guarded by gate

        Watch(WatchOptions options, Action<CardEvent> handler)
        {
            watcher = new CardWatcher(options);
            interval = options.Interval;
            this.handler = handler;
            thread = new Thread(Run) { Name = "kesto-watch", IsBackground = true };
        }

        /// <summary>Watches any reader with kesto watch's defaults; take the events with Poll or foreach.</summary>
        public static Watch Start() { return Start(WatchOptions.Defaults); }

        /// <summary>Watches as the options say; take the events with Poll or foreach.</summary>
        public static Watch Start(WatchOptions options)
        {
            if (options == null) throw new ArgumentNullException("options");
            return Begin(new Watch(options, null));
        }

        /// <summary>Watches any reader with kesto watch's defaults, calling the handler on the watch's thread.</summary>
        public static Watch Start(Action<CardEvent> handler) { return Start(WatchOptions.Defaults, handler); }

        /// <summary>Watches as the options say, calling the handler on the watch's thread.</summary>
        public static Watch Start(WatchOptions options, Action<CardEvent> handler)
        {
            if (options == null) throw new ArgumentNullException("options");
            if (handler == null) throw new ArgumentNullException("handler");
            return Begin(new Watch(options, handler));
        }

        static Watch Begin(Watch watch)
        {
            lock (KestoLibrary.Lock) KestoLibrary.Get();  // a library that cannot be loaded fails here, not on the thread
            watch.thread.Start();
            return watch;
        }

        void Run()
        {
            try
            {
                var clock = Stopwatch.StartNew();
                while (!IsStopping())
                {
                    TimeSpan next = clock.Elapsed + interval;
                    List<CardEvent> events;
                    try
                    {
                        lock (KestoLibrary.Lock) events = watcher.Poll();
                    }
                    catch (KestoException e)
                    {
                        lock (gate) failure = e;
                        return;
                    }
                    // Events go out after the reader is let go: a slow handler never holds up another read.
                    foreach (CardEvent e in events)
                        if (!Deliver(e)) return;
                    if (!SleepUntil(clock, next)) return;
                }
            }
            finally
            {
                lock (gate)
                {
                    ended = true;
                    Monitor.PulseAll(gate);
                }
            }
        }

        /// <summary>Hands the event on; false when the watch is stopping.</summary>
        bool Deliver(CardEvent e)
        {
            if (handler != null)
            {
                if (IsStopping()) return false;
                handler(e);
                return true;
            }
            lock (gate)
            {
                while (queue.Count >= QueueLimit && !stopping) Monitor.Wait(gate);
                if (stopping) return false;
                queue.Enqueue(e);
                Monitor.PulseAll(gate);
                return true;
            }
        }

        /// <summary>Waits until the time of the next poll; false when the watch is stopping.</summary>
        bool SleepUntil(Stopwatch clock, TimeSpan deadline)
        {
            lock (gate)
            {
                for (TimeSpan left = deadline - clock.Elapsed; left > TimeSpan.Zero && !stopping; left = deadline - clock.Elapsed)
                    Monitor.Wait(gate, left);
                return !stopping;
            }
        }

        bool IsStopping()
        {
            lock (gate) return stopping;
        }

        /// <summary>
        /// The next event, waiting at most the timeout for it; null when none came. Throws the
        /// watch's failure once the events before it are taken, and InvalidOperationException after Dispose.
        /// </summary>
        public CardEvent Poll(TimeSpan timeout)
        {
            if (handler != null) throw new InvalidOperationException("this watch hands its events to its handler");
            var clock = Stopwatch.StartNew();
            lock (gate)
            {
                while (true)
                {
                    if (queue.Count > 0)
                    {
                        Monitor.PulseAll(gate);
                        return queue.Dequeue();
                    }
                    if (failure != null) throw failure;
                    if (stopping || ended) throw new InvalidOperationException("the watch is closed");
                    TimeSpan left = timeout - clock.Elapsed;
                    if (left <= TimeSpan.Zero) return null;
                    Monitor.Wait(gate, left);
                }
            }
        }

        /// <summary>The events as they come, each waiting for the next one; ends once the watch is closed, throws its failure.</summary>
        public IEnumerator<CardEvent> GetEnumerator()
        {
            if (handler != null) throw new InvalidOperationException("this watch hands its events to its handler");
            return Events();
        }

        IEnumerator<CardEvent> Events()
        {
            while (true)
            {
                CardEvent next;
                try
                {
                    next = Poll(TimeSpan.FromSeconds(60));
                }
                catch (InvalidOperationException)
                {
                    yield break;
                }
                if (next != null) yield return next;
            }
        }

        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }

        /// <summary>The failure that ended the watch, when one did; else null.</summary>
        public KestoException Failure
        {
            get { lock (gate) return failure; }
        }

        /// <summary>True until the watch is disposed or has ended.</summary>
        public bool IsRunning
        {
            get { lock (gate) return !stopping && !ended; }
        }

        /// <summary>
        /// Stops the watch: it polls no more and hands on no further event. Returns when its thread
        /// has ended (at once when it was waiting; after the poll under way otherwise), or after a
        /// second if a call into the reader still holds it; disposing again does nothing.
        /// </summary>
        public void Dispose()
        {
            lock (gate)
            {
                stopping = true;
                queue.Clear();
                Monitor.PulseAll(gate);
            }
            if (Thread.CurrentThread == thread) return;  // disposed from its own handler
            thread.Join(TimeSpan.FromSeconds(1));
        }

        /// <summary>For the tests: the watch's thread has ended.</summary>
        internal bool ThreadEnded { get { return !thread.IsAlive; } }

        public override string ToString()
        {
            return "Watch[" + (IsRunning ? "running" : "stopped") + "]";
        }
    }
}
