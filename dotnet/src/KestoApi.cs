using System;
using System.Runtime.InteropServices;

namespace Kesto
{
    /// <summary>
    /// The exports of KestoIDCardAPI that the library calls (include/KestoIDCardAPI.h), and
    /// KestoCardText's one. Texts go in and out as zero-terminated byte arrays in the library's
    /// own encoding; the record is its 547 bytes. Winapi is stdcall for the 32-bit Windows DLL
    /// and the platform's one convention everywhere else.
    /// </summary>
    sealed class KestoApi
    {
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] internal delegate int PortCall(int port);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] internal delegate int PortFlagCall(int port, int openFlag);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] internal delegate int PortBytesFlagCall(int port, byte[] bytes, int openFlag);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        internal delegate int ReadBaseMsgCall(int port, byte[] text, ref int textLength, byte[] photo, ref int photoLength, int openFlag);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] internal delegate int NoArgumentCall();
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] internal delegate int ReadMsgCall(int port, int openFlag, byte[] record);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        internal delegate int ReadFPMsgCall(int port, int openFlag, byte[] record, byte[] fingerprintPath);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] internal delegate int SetterCall(int value);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] internal delegate int TwoSetterCall(int value, int other);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] internal delegate int SetTextCall(int mode, byte[] text);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] internal delegate int DescribeCall(byte[] text, int textBytes, byte[] json, int jsonBytes);

        internal PortCall OpenPort, ClosePort;
        internal PortFlagCall GetSAMStatus;
        internal PortBytesFlagCall GetSAMIDToStr, StartFindIDCard, SelectIDCard;
        internal ReadBaseMsgCall ReadBaseMsg;
        internal NoArgumentCall FindReader;
        internal ReadMsgCall ReadMsg;
        internal ReadFPMsgCall ReadFPMsg;
        internal SetterCall SetSexType, SetNationType, SetBornType, SetUserLifeBType, SetPhotoType;
        internal TwoSetterCall SetUserLifeEType;
        internal SetTextCall SetPhotoNameEx, SetPhotoPath;
        internal DescribeCall DescribeJson;

        /// <summary>The path or name each library was loaded by.</summary>
        internal string LibraryPath, CardTextPath;

        /// <summary>Binds every export; the name of the first one missing, or null.</summary>
        internal string Bind(IntPtr library, IntPtr cardText)
        {
            return Bind(library, "Kesto_OpenPort", out OpenPort) ?? Bind(library, "Kesto_ClosePort", out ClosePort)
                ?? Bind(library, "Kesto_GetSAMStatus", out GetSAMStatus) ?? Bind(library, "Kesto_GetSAMIDToStr", out GetSAMIDToStr)
                ?? Bind(library, "Kesto_StartFindIDCard", out StartFindIDCard) ?? Bind(library, "Kesto_SelectIDCard", out SelectIDCard)
                ?? Bind(library, "Kesto_ReadBaseMsg", out ReadBaseMsg) ?? Bind(library, "Kesto_FindReader", out FindReader)
                ?? Bind(library, "Kesto_ReadMsg", out ReadMsg) ?? Bind(library, "Kesto_ReadFPMsg", out ReadFPMsg)
                ?? Bind(library, "Kesto_SetSexType", out SetSexType) ?? Bind(library, "Kesto_SetNationType", out SetNationType)
                ?? Bind(library, "Kesto_SetBornType", out SetBornType) ?? Bind(library, "Kesto_SetUserLifeBType", out SetUserLifeBType)
                ?? Bind(library, "Kesto_SetUserLifeEType", out SetUserLifeEType) ?? Bind(library, "Kesto_SetPhotoType", out SetPhotoType)
                ?? Bind(library, "Kesto_SetPhotoNameEx", out SetPhotoNameEx) ?? Bind(library, "Kesto_SetPhotoPath", out SetPhotoPath)
                ?? Bind(cardText, "KestoCard_DescribeJson", out DescribeJson);
        }

        static string Bind<T>(IntPtr library, string name, out T call) where T : class
        {
            IntPtr address = Platform.Symbol(library, name);
            call = address == IntPtr.Zero ? null : (T)(object)Marshal.GetDelegateForFunctionPointer(address, typeof(T));
            return call == null ? name : null;
        }
    }
}
