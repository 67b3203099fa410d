using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using NUnit.Framework;

namespace Kesto.Tests
{
    /// <summary>
    /// The simulated reader and decoder beside the library under test (the build's bin folder):
    /// the same instances the library binds, their control functions, card fixtures made from
    /// the sample card, and a scratch folder for each test.
    /// </summary>
    static class Sim
    {
        internal static readonly string Bin = Environment.GetEnvironmentVariable("KESTO_TEST_BIN");
        internal static readonly string SampleCard = Path.Combine(Bin, "sample-card");

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate int TextCall(byte[] text);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void VoidCall();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr ErrorCall();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void ForceCall(byte[] function, int port, int status);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void RawCall(byte[] bytes, int n);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate int LogCall(byte[] buffer, int size);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void ResultCall(int enabled, int result);

        static readonly TextCall loadCard, loadScript;
        static readonly ErrorCall lastError;
        static readonly VoidCall removeCard, reset, decoderReset;
        static readonly ForceCall forceStatus;
        static readonly RawCall setRawTextArea;
        static readonly LogCall getLog;
        static readonly ResultCall forceResult;

        static Sim()
        {
            lock (KestoLibrary.Lock) KestoLibrary.Get();  // loads the stand-ins the library binds: these are the same instances
            IntPtr reader = Open("libsdtapi.so"), decoder = Open("libWltRS.so");
            loadCard = Bind<TextCall>(reader, "Sim_LoadCard");
            loadScript = Bind<TextCall>(reader, "Sim_LoadScript");
            lastError = Bind<ErrorCall>(reader, "Sim_LastError");
            removeCard = Bind<VoidCall>(reader, "Sim_RemoveCard");
            reset = Bind<VoidCall>(reader, "Sim_Reset");
            forceStatus = Bind<ForceCall>(reader, "Sim_ForceStatus");
            setRawTextArea = Bind<RawCall>(reader, "Sim_SetRawTextArea");
            getLog = Bind<LogCall>(reader, "Sim_GetLog");
            decoderReset = Bind<VoidCall>(decoder, "WltSim_Reset");
            forceResult = Bind<ResultCall>(decoder, "WltSim_ForceResult");
        }

        static IntPtr Open(string file)
        {
            string error;
            IntPtr library = Platform.Load(Path.Combine(Bin, file), out error);
            if (library == IntPtr.Zero) throw new InvalidOperationException(file + ": " + error);
            return library;
        }

        static T Bind<T>(IntPtr library, string name) where T : class
        {
            return (T)(object)Marshal.GetDelegateForFunctionPointer(Platform.Symbol(library, name), typeof(T));
        }

        static byte[] Z(string text) { return Encoding.UTF8.GetBytes(text + "\0"); }

        /// <summary>Back to the sample card on a reader plugged in, nothing forced, an empty log.</summary>
        internal static void Reset()
        {
            reset();
            decoderReset();
        }

        internal static void Force(string function, int status) { forceStatus(Z(function), -1, status); }
        internal static void RejectPhoto() { forceResult(1, 0); }
        internal static void RemoveCard() { removeCard(); }
        internal static void SetRawTextArea(byte[] area) { setRawTextArea(area, area.Length); }

        internal static void Load(string fixture)
        {
            Assert.AreEqual(0, loadCard(Z(fixture)), Marshal.PtrToStringAnsi(lastError()));
        }

        internal static void LoadScript(string script)
        {
            Assert.AreEqual(0, loadScript(Z(script)), Marshal.PtrToStringAnsi(lastError()));
        }

        /// <summary>The sample card's files copied into folder, card.txt with these keys replaced, added or (value null) removed.</summary>
        internal static string WriteCard(string folder, IDictionary<string, string> changes)
        {
            CopySampleCard(folder);
            var left = new Dictionary<string, string>(changes);
            var lines = new List<string>();
            foreach (string line in File.ReadAllText(Path.Combine(SampleCard, "card.txt"), Encoding.UTF8).Split('\n'))
            {
                string key = line.Contains("=") ? line.Substring(0, line.IndexOf('=')).Trim() : null;
                if (key == null || !left.ContainsKey(key))
                {
                    lines.Add(line);
                    continue;
                }
                string value = left[key];
                left.Remove(key);
                if (value != null) lines.Add(key + " = " + value);
            }
            foreach (var pair in left)
                if (pair.Value != null) lines.Add(pair.Key + " = " + pair.Value);
            string card = Path.Combine(folder, "card.txt");
            File.WriteAllText(card, string.Join("\n", lines.Where(l => l.Length > 0)) + "\n", new UTF8Encoding(false));
            return card;
        }

        /// <summary>The sample card's files (every type's fixture, the portrait, the fingerprint) in folder.</summary>
        internal static void CopySampleCard(string folder)
        {
            Directory.CreateDirectory(folder);
            foreach (string file in Directory.GetFiles(SampleCard))
                File.Copy(file, Path.Combine(folder, Path.GetFileName(file)), true);
        }

        /// <summary>The functions called, in order, as the simulator's log names them.</summary>
        internal static List<string> Calls()
        {
            int size = getLog(null, 0) + 1;
            var log = new byte[size];
            getLog(log, size);
            return Encoding.UTF8.GetString(log, 0, size - 1).Split('\n').Where(l => l.Length > 0).Select(l => l.Split(' ')[0]).ToList();
        }

        /// <summary>A new empty folder for one test, in the run's scratch folder.</summary>
        internal static string NewFolder()
        {
            string folder = Path.Combine(Environment.GetEnvironmentVariable("KESTO_TEST_SCRATCH"), "t-" + Guid.NewGuid().ToString("N").Substring(0, 12));
            Directory.CreateDirectory(folder);
            return folder;
        }

        internal static string Hex(byte[] bytes, int n)
        {
            return string.Concat(bytes.Take(n).Select(b => b.ToString("x2")));
        }

        internal static Dictionary<string, string> Map(params string[] pairs)
        {
            var map = new Dictionary<string, string>();
            for (int i = 0; i < pairs.Length; i += 2) map[pairs[i]] = pairs[i + 1];
            return map;
        }
    }
}
