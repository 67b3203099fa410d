using System;
using System.Collections.Generic;
using System.Threading;

namespace Kesto
{
    /// <summary>
    /// The loaded library, shared by the process: its exports, the lock every use of it holds,
    /// and which ports the assembly holds open.
    /// </summary>
    sealed class KestoLibrary
    {
        // The library keeps its options process-wide and each export takes its own lock only: a
        // read's setters and calls run whole under this lock, so another thread's read never
        // changes them half way.
        internal static readonly object Lock = new object();

        static KestoLibrary instance;  // guarded by Lock

        internal readonly KestoApi Api;
        // Kesto_ClosePort closes a port for the whole process: a Reader and a Watch's poll on
        // the same port each hold it, and the last one to let go closes it. Guarded by Lock.
        readonly Dictionary<int, int> holders = new Dictionary<int, int>();

        KestoLibrary(KestoApi api) { Api = api; }

        /// <summary>The library, loaded at the first call that needs it (tried again after a failure). Hold Lock.</summary>
        internal static KestoLibrary Get()
        {
            if (!Monitor.IsEntered(Lock)) throw new InvalidOperationException("the library's lock is not held");
            if (instance == null) instance = new KestoLibrary(LibraryLoader.Load());
            return instance;
        }

        /// <summary>Kesto_OpenPort, the port then held by the caller until Release: the reader's status, 0 when open.</summary>
        internal int Hold(int port)
        {
            int status = Api.OpenPort(port);
            if (status == 0)
            {
                int count;
                holders.TryGetValue(port, out count);
                holders[port] = count + 1;
            }
            return status;
        }

        /// <summary>Lets go of a port Hold opened; the last holder closes it.</summary>
        internal void Release(int port)
        {
            int count;
            if (!holders.TryGetValue(port, out count)) return;
            if (count > 1)
            {
                holders[port] = count - 1;
                return;
            }
            holders.Remove(port);
            Api.ClosePort(port);
        }

        /// <summary>The port of the first reader that answers, USB first; 0 when none does.</summary>
        internal int FindReader()
        {
            return Api.FindReader();
        }
    }
}
