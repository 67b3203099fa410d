// Finds the reader, reads the card on it with the photo as JPEG, and prints the holder's fields.
//
//     ReadCard.exe [PHOTO-FOLDER]
//
// P/Invoke on KestoIDCardAPI. Build for the 32-bit Windows DLL with -define:WIN32 (its exports
// are stdcall, and the process must be 32-bit: x86, not AnyCPU), for Linux without it:
//     csc -platform:x86 -define:WIN32 ReadCard.cs        mcs ReadCard.cs && mono ReadCard.exe
using System;
using System.Runtime.InteropServices;
using System.Text;

static class ReadCard
{
#if WIN32
    const string Library = "KestoIDCardAPI.dll";
    const CallingConvention Convention = CallingConvention.StdCall;
#else
    const string Library = "libKestoIDCardAPI.so.1";
    const CallingConvention Convention = CallingConvention.Cdecl;
#endif

    // The 547-byte record Kesto_ReadMsg fills: byte-packed, zero-terminated text in fixed slots.
    // The slots are bytes rather than strings: the record's text is GBK (Windows: the ANSI code
    // page), which the marshaller would read as the platform's own encoding.
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    struct IdentityRecord
    {
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 32)] public byte[] Name;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)] public byte[] Sex;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 20)] public byte[] Nation;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 18)] public byte[] Born;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 72)] public byte[] Address;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 38)] public byte[] IdNumber;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 32)] public byte[] Authority;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 18)] public byte[] UserLifeBegin;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 18)] public byte[] UserLifeEnd;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 38)] public byte[] Reserved;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 255)] public byte[] PhotoFileName;
    }

    [DllImport(Library, CallingConvention = Convention)] static extern int Kesto_FindReader();
    [DllImport(Library, CallingConvention = Convention)] static extern int Kesto_OpenPort(int port);
    [DllImport(Library, CallingConvention = Convention)] static extern int Kesto_ClosePort(int port);
    [DllImport(Library, CallingConvention = Convention)]
    static extern int Kesto_StartFindIDCard(int port, byte[] manageInfo, int openFlag);
    [DllImport(Library, CallingConvention = Convention)]
    static extern int Kesto_SelectIDCard(int port, byte[] manageInfo, int openFlag);
    [DllImport(Library, CallingConvention = Convention)] static extern int Kesto_SetPhotoType(int photoType);
    // Paths are file-system text: the ANSI code page on Windows, UTF-8 (mono's "ANSI") on Linux.
    [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Ansi)]
    static extern int Kesto_SetPhotoPath(int mode, string path);
    [DllImport(Library, CallingConvention = Convention)]
    static extern int Kesto_ReadMsg(int port, int openFlag, ref IdentityRecord record);

#if WIN32
    [DllImport("kernel32.dll")] static extern uint GetACP();
    // .NET Core and .NET 5+ need System.Text.Encoding.CodePages registered for this.
    static readonly Encoding RecordText = Encoding.GetEncoding((int)GetACP());
    static readonly Encoding PathText = RecordText;
#else
    static readonly Encoding RecordText = Encoding.GetEncoding(936);  // mono: libmono-i18n-cjk4.0-cil
    static readonly Encoding PathText = Encoding.UTF8;
#endif

    const int PhotoJpeg = 1, PhotoPathFolder = 2, PortOpened = 0;
    const int Ok = 0, PhotoFailed = 1, NoSource = -9;

    // A slot up to its first zero byte; the card pads short values with spaces.
    static string Text(byte[] slot, Encoding encoding)
    {
        int length = Array.IndexOf(slot, (byte)0);
        return encoding.GetString(slot, 0, length < 0 ? slot.Length : length).TrimEnd();
    }

    static int Main(string[] args)
    {
        if (Marshal.SizeOf(typeof(IdentityRecord)) != 547) throw new Exception("IdentityRecord must be 547 bytes");
        Console.OutputEncoding = new UTF8Encoding(false);

        int port = Kesto_FindReader();  // USB ports first, then serial: the port, or 0
        if (port == 0) { Console.Error.WriteLine("no reader found"); return 1; }
        int status = Kesto_OpenPort(port);
        if (status != 0) { Console.Error.WriteLine("open port {0}: reader status 0x{1:X}", port, status); return 1; }
        var record = new IdentityRecord();
        try
        {
            var manageInfo = new byte[64];
            status = Kesto_StartFindIDCard(port, manageInfo, PortOpened);
            if (status == 0) status = Kesto_SelectIDCard(port, manageInfo, PortOpened);
            if (status != 0) { Console.Error.WriteLine("no card: reader status 0x{0:X}", status); return 1; }
            Kesto_SetPhotoType(PhotoJpeg);
            if (args.Length > 0 && Kesto_SetPhotoPath(PhotoPathFolder, args[0]) != 0)
                Console.Error.WriteLine("cannot use {0}, writing the photo to the fallback folder", args[0]);
            status = Kesto_ReadMsg(port, PortOpened, ref record);
        }
        finally
        {
            Kesto_ClosePort(port);
        }
        if (status != Ok && status != PhotoFailed && status != NoSource)
        {
            Console.Error.WriteLine("read: reader status 0x{0:X}", status);
            return 1;
        }
        string[,] rows = {
            {"Name", Text(record.Name, RecordText)}, {"Sex", Text(record.Sex, RecordText)},
            {"Nation", Text(record.Nation, RecordText)}, {"Born", Text(record.Born, RecordText)},
            {"Address", Text(record.Address, RecordText)}, {"ID number", Text(record.IdNumber, RecordText)},
            {"Authority", Text(record.Authority, RecordText)}, {"Valid from", Text(record.UserLifeBegin, RecordText)},
            {"Valid to", Text(record.UserLifeEnd, RecordText)}, {"Photo", Text(record.PhotoFileName, PathText)},
        };
        for (int i = 0; i < rows.GetLength(0); i++) Console.WriteLine("{0,-10} {1}", rows[i, 0], rows[i, 1]);
        if (status != Ok)
        {
            Console.Error.WriteLine("the card was read, but its photo was not produced (result {0})", status);
            return 1;
        }
        return 0;
    }
}
