using System;
using System.Collections.Generic;
using System.IO;

namespace Kesto
{
    /// <summary>
    /// Finds and loads KestoIDCardAPI and KestoCardText, both at once and each by an absolute
    /// path wherever one is known (a read changes the current directory, so nothing is loaded by
    /// a relative one): from KESTO_LIBRARY when it is set (a file or a folder, and nowhere else);
    /// otherwise from the NuGet package's runtimes/RID/native/ beside this assembly, the
    /// assembly's own folder, on Windows the ZIP's and the installer's bin folder beside the
    /// assembly's and %ProgramFiles%\Kesto\bin, and last the system's library path.
    /// </summary>
    static class LibraryLoader
    {
        internal const string PathVariable = "KESTO_LIBRARY";
        internal static readonly string LibraryFile = Platform.IsWindows ? "KestoIDCardAPI.dll" : "libKestoIDCardAPI.so.1";
        internal static readonly string CardTextFile = Platform.IsWindows ? "KestoCardText.dll" : "libKestoCardText.so.1";
        static readonly string ReaderFiles = Platform.IsWindows ? "sdtapi.dll and WltRS.dll" : "libsdtapi.so and libWltRS.so";
        const int MachineI386 = 0x14C, MachineAmd64 = 0x8664, MachineArm64 = 0xAA64;

        internal static KestoApi Load()
        {
            var tried = new List<string>();
            foreach (string candidate in Candidates(Environment.GetEnvironmentVariable(PathVariable), AssemblyFolder()))
            {
                string error;
                IntPtr library = Platform.Load(candidate, out error);
                if (library == IntPtr.Zero)
                {
                    tried.Add(Explain(candidate, error));
                    continue;
                }
                // KestoCardText beside the library when that came from a known file, else by name as the library was.
                string cardTextPath = Path.IsPathRooted(candidate) ? Path.Combine(Path.GetDirectoryName(candidate), CardTextFile) : CardTextFile;
                IntPtr cardText = Platform.Load(cardTextPath, out error);
                if (cardText == IntPtr.Zero)
                    throw new LibraryNotFoundException(cardTextPath + " cannot be loaded (" + OneLine(error) + "); it is installed with " + LibraryFile);
                var api = new KestoApi { LibraryPath = candidate, CardTextPath = cardTextPath };
                string missing = api.Bind(library, cardText);
                if (missing != null)
                    throw new LibraryNotFoundException(candidate + " or " + cardTextPath + " has no export " + missing + ": a library of another version");
                return api;
            }
            throw new LibraryNotFoundException(LibraryFile + " cannot be loaded: " + string.Join("; ", tried)
                + ". It needs the reader's libraries " + ReaderFiles + " (the reader vendor's, or the simulator's for tests)"
                + " where the system's loader finds them" + (Platform.IsWindows ? " (beside the DLL)" : "")
                + "; set " + PathVariable + " to the folder that holds " + LibraryFile + ".");
        }

        /// <summary>What is tried, in order: the path given, or else the known folders and the name.</summary>
        internal static List<string> Candidates(string given, string assemblyFolder)
        {
            var candidates = new List<string>();
            if (!string.IsNullOrEmpty(given))
            {
                string absolute = Path.GetFullPath(given);  // resolved now: later reads move the current directory
                candidates.Add(Directory.Exists(absolute) ? Path.Combine(absolute, LibraryFile) : absolute);
                return candidates;  // a path given is the one meant: no other library in its place
            }
            if (assemblyFolder != null)
            {
                AddIfPresent(candidates, Path.Combine(assemblyFolder, "runtimes", Platform.RuntimeId, "native"));
                AddIfPresent(candidates, assemblyFolder);
                if (Platform.IsWindows) AddIfPresent(candidates, Path.Combine(Path.GetDirectoryName(assemblyFolder) ?? assemblyFolder, "bin"));
            }
            if (Platform.IsWindows)
            {
                string programFiles = Environment.GetEnvironmentVariable("ProgramFiles");
                if (!string.IsNullOrEmpty(programFiles)) AddIfPresent(candidates, Path.Combine(programFiles, "Kesto", "bin"));
            }
            candidates.Add(LibraryFile);
            return candidates;
        }

        static void AddIfPresent(List<string> candidates, string folder)
        {
            string file = Path.Combine(folder, LibraryFile);
            if (File.Exists(file) && !candidates.Contains(file)) candidates.Add(file);
        }

        static string AssemblyFolder()
        {
            string location = typeof(LibraryLoader).Assembly.Location;
            return string.IsNullOrEmpty(location) ? null : Path.GetDirectoryName(Path.GetFullPath(location));
        }

        static string Explain(string candidate, string error)
        {
            string where = Path.IsPathRooted(candidate) ? candidate
                : candidate + " in the system's" + (Platform.IsWindows ? " DLL search path (PATH)" : " library path (LD_LIBRARY_PATH, the loader's cache)");
            string problem = File.Exists(candidate) ? BitnessProblem(candidate, IntPtr.Size * 8) : null;
            return where + ": " + (problem ?? OneLine(error));
        }

        static string OneLine(string message)
        {
            return (message ?? "").Trim().Replace("\r", " ").Replace("\n", " ");
        }

        /// <summary>
        /// Why a Windows DLL cannot load into a process of this many bits, from its PE header: a
        /// 32-bit DLL needs a 32-bit process, an x64 one a 64-bit process. Null when the file is no such mismatch.
        /// </summary>
        internal static string BitnessProblem(string dll, int processBits)
        {
            var head = new byte[4096];
            int n;
            try
            {
                using (var file = new FileStream(dll, FileMode.Open, FileAccess.Read))
                {
                    n = 0;
                    for (int got; n < head.Length && (got = file.Read(head, n, head.Length - n)) > 0; ) n += got;
                }
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
            {
                return null;
            }
            if (n < 0x40 || BitConverter.ToUInt16(head, 0) != 0x5A4D) return null;  // "MZ"
            int pe = BitConverter.ToInt32(head, 0x3C);
            if (pe < 0 || pe > n - 6 || BitConverter.ToUInt32(head, pe) != 0x00004550) return null;  // "PE\0\0"
            int machine = BitConverter.ToUInt16(head, pe + 4);
            int dllBits = machine == MachineI386 ? 32 : machine == MachineAmd64 || machine == MachineArm64 ? 64 : 0;
            if (dllBits == 0 || dllBits == processBits) return null;
            return "a " + dllBits + "-bit DLL, and this process is " + processBits + "-bit: a " + dllBits + "-bit DLL needs a "
                + dllBits + "-bit process (build the program for " + (dllBits == 32 ? "x86" : "x64") + ", not AnyCPU, or use the "
                + (processBits == 64 ? "win64" : "win32") + " package's DLL)";
        }
    }
}
