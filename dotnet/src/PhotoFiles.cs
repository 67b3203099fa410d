using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using Microsoft.Win32.SafeHandles;

namespace Kesto
{
    /// <summary>
    /// The files a read writes: read at once and only as what the read wrote (a regular file of
    /// a photo's size, never through a link, never a FIFO that would block), and the private
    /// folder a read without a photo folder writes them into.
    /// </summary>
    static class PhotoFiles
    {
        // The files a read writes are tens of KiB (a BMP 38862 bytes): anything far larger at
        // their name is not ours, and is not read into memory.
        internal const int MaxFileBytes = 1 << 20;

        /// <summary>The whole regular file, opened without following a link; IOException otherwise.</summary>
        internal static byte[] ReadRegularFile(string path)
        {
            return Platform.IsWindows ? ReadOnWindows(path) : ReadOnPosix(path);
        }

        static byte[] ReadAll(Stream stream, long size)
        {
            if (size > MaxFileBytes) throw new IOException("larger than " + MaxFileBytes + " bytes");
            var bytes = new byte[size + 1];
            int n = 0;
            for (int got; n < bytes.Length && (got = stream.Read(bytes, n, bytes.Length - n)) > 0; ) n += got;
            if (n > size) throw new IOException("it grew while it was read");
            Array.Resize(ref bytes, n);
            return bytes;
        }

        static byte[] ReadOnWindows(string path)
        {
            // The link itself, not its target, is opened: then it is refused as a reparse point.
            var handle = Windows.CreateFileW(path, Windows.GenericRead, Windows.ShareRead, IntPtr.Zero, Windows.OpenExisting,
                                             Windows.OpenReparsePoint | Windows.BackupSemantics, IntPtr.Zero);
            if (handle.IsInvalid) throw Missing(path, Marshal.GetLastWin32Error(), 2, 3);
            using (var stream = new FileStream(handle, FileAccess.Read, 1))
            {
                Windows.ByHandleFileInformation info;
                if (!Windows.GetFileInformationByHandle(handle, out info) || (info.Attributes & (Windows.ReparsePoint | Windows.Directory)) != 0
                    || Windows.GetFileType(handle) != Windows.FileTypeDisk)
                    throw new IOException("not a regular file");
                return ReadAll(stream, stream.Length);
            }
        }

        // The descriptor is read with the system's calls: mono takes no descriptor as a FileStream's handle.
        static byte[] ReadOnPosix(string path)
        {
            byte[] name = Encoding.UTF8.GetBytes(path + "\0");
            int fd = Libc.open(name, Libc.ReadOnly | Libc.NoFollow | Libc.NonBlock | Libc.CloseOnExec);
            if (fd < 0) throw Missing(path, Marshal.GetLastWin32Error(), Libc.NoEntry, -1);
            try
            {
                // A FIFO or socket cannot seek; a directory fails its read, a device grows past its size.
                long size = Libc.lseek(fd, 0, Libc.SeekEnd);
                if (size < 0 || Libc.lseek(fd, 0, Libc.SeekSet) != 0) throw new IOException("not a regular file");
                if (size > MaxFileBytes) throw new IOException("larger than " + MaxFileBytes + " bytes");
                var bytes = new byte[size + 1];
                long n = 0;
                while (n < bytes.Length)
                {
                    long got = Libc.read(fd, ref bytes[n], new IntPtr(bytes.Length - n)).ToInt64();
                    if (got < 0) throw new IOException("not a regular file (error " + Marshal.GetLastWin32Error() + ")");
                    if (got == 0) break;
                    n += got;
                }
                if (n > size) throw new IOException("not a regular file, or it grew while it was read");
                Array.Resize(ref bytes, (int)n);
                return bytes;
            }
            finally
            {
                Libc.close(fd);
            }
        }

        static IOException Missing(string path, int error, int noEntry, int noPath)
        {
            if (error == noEntry || error == noPath) return new FileNotFoundException("no such file", path);
            return new IOException(Platform.IsWindows ? "Windows error " + error : error == Libc.Loop ? "a link" : "error " + error);
        }

        /// <summary>A new folder only this user may enter, for a read whose files are removed after it.</summary>
        internal static string MakePrivateFolder()
        {
            string temp = Path.GetTempPath();
            if (Platform.IsWindows)
            {
                // The user's own temporary folder is closed to other users.
                string folder = Path.Combine(temp, "kesto-" + Guid.NewGuid().ToString("N"));
                Directory.CreateDirectory(folder);
                return folder;
            }
            byte[] template = Encoding.UTF8.GetBytes(Path.Combine(temp, "kesto-XXXXXX") + "\0");
            if (Libc.mkdtemp(template) == IntPtr.Zero)
                throw new IOException("a private folder cannot be made in " + temp + " (error " + Marshal.GetLastWin32Error() + ")");
            return Encoding.UTF8.GetString(template, 0, template.Length - 1);
        }

        /// <summary>Removes the private folder and what the read wrote into it.</summary>
        internal static void RemovePrivateFolder(string folder)
        {
            try
            {
                Directory.Delete(folder, true);
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
            {
                // what could not be removed stays in the user's temporary folder, closed to others
            }
        }

        static class Libc
        {
            internal const int ReadOnly = 0, NonBlock = 0x800, CloseOnExec = 0x80000, NoEntry = 2, Loop = 40, SeekSet = 0, SeekEnd = 2;
            // O_NOFOLLOW: 0100000 on arm64 (as on 32-bit arm), 0400000 on x86-64, riscv64 and loongarch64.
            internal static readonly int NoFollow = Platform.ElfMachine() == 183 ? 0x8000 : 0x20000;
            [DllImport("libc.so.6", SetLastError = true)] internal static extern int open(byte[] path, int flags);
            [DllImport("libc.so.6", SetLastError = true)] internal static extern IntPtr mkdtemp(byte[] template);
            [DllImport("libc.so.6", SetLastError = true)] internal static extern long lseek(int fd, long offset, int whence);
            [DllImport("libc.so.6", SetLastError = true)] internal static extern IntPtr read(int fd, ref byte buffer, IntPtr count);
            [DllImport("libc.so.6")] internal static extern int close(int fd);
        }

        static class Windows
        {
            internal const uint GenericRead = 0x80000000;
            internal const uint ShareRead = 1, OpenExisting = 3, OpenReparsePoint = 0x00200000, BackupSemantics = 0x02000000;
            internal const uint ReparsePoint = 0x400, Directory = 0x10, FileTypeDisk = 1;

            [StructLayout(LayoutKind.Sequential)]
            internal struct ByHandleFileInformation
            {
                public uint Attributes;
                public uint CreationLow, CreationHigh, AccessLow, AccessHigh, WriteLow, WriteHigh;  // FILETIMEs, 4-aligned
                public uint VolumeSerialNumber, SizeHigh, SizeLow, NumberOfLinks, IndexHigh, IndexLow;
            }

            [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
            internal static extern SafeFileHandle CreateFileW(string name, uint access, uint share, IntPtr security, uint creation,
                                                              uint flags, IntPtr template);
            [DllImport("kernel32.dll", SetLastError = true)]
            internal static extern bool GetFileInformationByHandle(SafeFileHandle file, out ByHandleFileInformation info);
            [DllImport("kernel32.dll")] internal static extern uint GetFileType(SafeFileHandle file);
        }
    }
}
