using System;
using System.Diagnostics;
using System.IO;
using NUnit.Framework;

namespace Kesto.Tests
{
    /// <summary>Where the library is looked for, what a failure to load it says, and why a DLL does not fit the process.</summary>
    [TestFixture]
    public class LoaderTests
    {
        string dir;

        [SetUp]
        public void SetUp() { dir = Sim.NewFolder(); }

        /// <summary>The probe program in a process of its own, KESTO_LIBRARY as given (unset for null), no library path.</summary>
        static string Probe(string library, string workingDirectory = null)
        {
            var start = new ProcessStartInfo("mono", "\"" + Environment.GetEnvironmentVariable("KESTO_TEST_PROBE") + "\"")
                { UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true };
            start.EnvironmentVariables.Remove("LD_LIBRARY_PATH");
            start.EnvironmentVariables.Remove("KESTO_LIBRARY");
            if (library != null) start.EnvironmentVariables["KESTO_LIBRARY"] = library;
            if (workingDirectory != null) start.WorkingDirectory = workingDirectory;
            using (var process = Process.Start(start))
            {
                string output = process.StandardOutput.ReadToEnd() + process.StandardError.ReadToEnd();
                Assert.IsTrue(process.WaitForExit(120000));
                Assert.AreEqual(0, process.ExitCode, output);
                return output;
            }
        }

        [Test]
        public void APathGivenIsTheOneMeant()
        {
            string output = Probe("/nonexistent/libKestoIDCardAPI.so.1");
            StringAssert.StartsWith("LibraryNotFoundException: ", output);
            StringAssert.Contains("/nonexistent/libKestoIDCardAPI.so.1:", output);
            StringAssert.Contains("libsdtapi.so", output);
        }

        [Test]
        public void AFolderGivenIsLookedIn()
        {
            Assert.AreEqual("port 1001\n", Probe(Sim.Bin));
        }

        // Given relative, it is resolved against the directory the program started in, once: reads move the current directory.
        [Test]
        public void ARelativePathIsResolvedWhenGiven()
        {
            Assert.AreEqual("port 1001\n", Probe(".", Sim.Bin));
        }

        [Test]
        public void NotInstalledSaysWhatWasTried()
        {
            string output = Probe(null);
            StringAssert.StartsWith("LibraryNotFoundException: libKestoIDCardAPI.so.1 cannot be loaded: ", output);
            StringAssert.Contains("in the system's library path", output);
        }

        string PortableExecutable(int machine)
        {
            var head = new byte[512];
            BitConverter.GetBytes((ushort)0x5A4D).CopyTo(head, 0);
            BitConverter.GetBytes(0x80).CopyTo(head, 0x3C);
            BitConverter.GetBytes(0x00004550).CopyTo(head, 0x80);
            BitConverter.GetBytes((ushort)machine).CopyTo(head, 0x84);
            string file = Path.Combine(dir, "KestoIDCardAPI-" + machine.ToString("x") + ".dll");
            File.WriteAllBytes(file, head);
            return file;
        }

        [TestCase(0x14c, 64, "a 32-bit DLL needs a 32-bit process")]
        [TestCase(0x8664, 32, "a 64-bit DLL needs a 64-bit process")]
        [TestCase(0xaa64, 32, "a 64-bit DLL needs a 64-bit process")]
        [TestCase(0x14c, 32, null)]
        [TestCase(0x8664, 64, null)]
        [TestCase(0x1c0, 64, null)]
        public void ADllOfTheOtherBitnessIsNamedAsSuch(int machine, int processBits, string expected)
        {
            string problem = LibraryLoader.BitnessProblem(PortableExecutable(machine), processBits);
            if (expected == null) Assert.IsNull(problem);
            else StringAssert.Contains(expected, problem);
        }

        [Test]
        public void AnythingButADllIsNoBitnessProblem()
        {
            string shortFile = Path.Combine(dir, "short"), elf = Path.Combine(dir, "elf"), outside = Path.Combine(dir, "outside");
            File.WriteAllBytes(shortFile, new byte[] { 0x4D, 0x5A });
            File.WriteAllBytes(elf, new byte[512]);
            var head = new byte[256];
            head[0] = 0x4D;
            head[1] = 0x5A;
            BitConverter.GetBytes(-4).CopyTo(head, 0x3C);
            File.WriteAllBytes(outside, head);
            foreach (string file in new[] { shortFile, elf, outside, Path.Combine(dir, "missing") })
                Assert.IsNull(LibraryLoader.BitnessProblem(file, 64), file);
        }
    }
}
