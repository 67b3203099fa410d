using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Kesto
{
    /// <summary>The system the process runs on: Windows or not, its machine, and the system's loader.</summary>
    static class Platform
    {
        internal static readonly bool IsWindows = Path.DirectorySeparatorChar == '\\';
        const int ElfMachineAarch64 = 183;

        /// <summary>The NuGet runtime identifier of this process: win-x86, win-x64, linux-x64, linux-arm64, ...</summary>
        internal static string RuntimeId
        {
            get
            {
                if (IsWindows) return IntPtr.Size == 4 ? "win-x86" : "win-x64";
                switch (ElfMachine())
                {
                    case 62: return "linux-x64";
                    case ElfMachineAarch64: return "linux-arm64";
                    case 258: return "linux-loongarch64";
                    case 243: return "linux-riscv64";
                    default: return "linux-unknown";
                }
            }
        }

        /// <summary>The ELF machine of the running program (/proc/self/exe); 0 when it cannot be read.</summary>
        internal static int ElfMachine()
        {
            try
            {
                using (var exe = new FileStream("/proc/self/exe", FileMode.Open, FileAccess.Read))
                {
                    var head = new byte[20];
                    if (exe.Read(head, 0, head.Length) < head.Length || head[0] != 0x7F || head[1] != (byte)'E') return 0;
                    return head[18] | head[19] << 8;
                }
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
            {
                return 0;
            }
        }

        /// <summary>Loads a library by path or name: its handle, or IntPtr.Zero with the loader's reason.</summary>
        internal static IntPtr Load(string pathOrName, out string error)
        {
            error = null;
            if (IsWindows)
            {
                // The DLL's own folder first for what it needs (the reader's DLLs beside it), when it is given by path.
                IntPtr module = Path.IsPathRooted(pathOrName)
                    ? Kernel32.LoadLibraryExW(pathOrName, IntPtr.Zero, Kernel32.LoadWithAlteredSearchPath)
                    : Kernel32.LoadLibraryExW(pathOrName, IntPtr.Zero, 0);
                if (module == IntPtr.Zero)
                {
                    int code = Marshal.GetLastWin32Error();
                    error = "Windows error " + code + (code == Kernel32.ErrorBadExeFormat ? " (not a DLL of this process's bitness)" : "");
                }
                return module;
            }
            IntPtr handle = Libdl.dlopen(pathOrName, Libdl.RtldNow | Libdl.RtldGlobal);
            if (handle == IntPtr.Zero)
            {
                IntPtr message = Libdl.dlerror();
                error = message == IntPtr.Zero ? "unknown" : Marshal.PtrToStringAnsi(message);
            }
            return handle;
        }

        /// <summary>The address of a library's export, IntPtr.Zero when it has none of that name.</summary>
        internal static IntPtr Symbol(IntPtr library, string name)
        {
            return IsWindows ? Kernel32.GetProcAddress(library, name) : Libdl.dlsym(library, name);
        }

        static class Libdl
        {
            internal const int RtldNow = 2;
            internal const int RtldGlobal = 0x100;
            [DllImport("libdl.so.2")] internal static extern IntPtr dlopen(string file, int mode);
            [DllImport("libdl.so.2")] internal static extern IntPtr dlsym(IntPtr handle, string name);
            [DllImport("libdl.so.2")] internal static extern IntPtr dlerror();
        }

        internal static class Kernel32
        {
            internal const int LoadWithAlteredSearchPath = 0x8;
            internal const int ErrorBadExeFormat = 193;
            [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
            internal static extern IntPtr LoadLibraryExW(string file, IntPtr reserved, int flags);
            [DllImport("kernel32.dll", CharSet = CharSet.Ansi, SetLastError = true, BestFitMapping = false)]
            internal static extern IntPtr GetProcAddress(IntPtr module, string name);
            [DllImport("kernel32.dll")] internal static extern int GetACP();
        }
    }
}
