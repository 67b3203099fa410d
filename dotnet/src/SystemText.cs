using System;
using System.Text;

namespace Kesto
{
    /// <summary>
    /// The encodings of the library's texts: the record is code page 936 (GBK as Windows maps it)
    /// on Linux and the ANSI code page on Windows; paths are UTF-8 on Linux and the ANSI code page on Windows.
    /// </summary>
    static class SystemText
    {
        // Windows and the library's own conversion give the single bytes 0x80 and 0xFF of code page
        // 936 as U+20AC and U+F8F5 (neither is ever part of a two-byte pair); mono's 936 has no
        // character for them.
        static char SingleByte(byte b) { return b == 0x80 ? '\u20AC' : b == 0xFF ? '\uF8F5' : '\0'; }

        internal static readonly Encoding Record;
        internal static readonly Encoding Paths;
        static readonly bool RecordIsCp936;

        static SystemText()
        {
            int codePage = Platform.IsWindows ? Platform.Kernel32.GetACP() : 936;
            Record = CodePage(codePage);
            RecordIsCp936 = codePage == 936;
            Paths = Platform.IsWindows ? Record : new UTF8Encoding(false, true);
        }

        /// <summary>The code page's encoding, refusing what it cannot hold; code pages need their provider on .NET Core and .NET 5+.</summary>
        static Encoding CodePage(int codePage)
        {
            if (codePage == 65001) return new UTF8Encoding(false, true);
            try
            {
                return Encoding.GetEncoding(codePage, EncoderFallback.ExceptionFallback, DecoderFallback.ReplacementFallback);
            }
            catch (Exception e) when (e is ArgumentException || e is NotSupportedException)
            {
                // .NET Core's System.Text.Encoding.CodePages, part of the shared framework since 3.0: asked for by name so
                // that the assembly needs no reference to it (mono's I18N.CJK serves the .NET Framework and mono).
                Type provider = Type.GetType("System.Text.CodePagesEncodingProvider, System.Text.Encoding.CodePages");
                var instance = provider == null ? null : provider.GetProperty("Instance").GetValue(null) as EncodingProvider;
                if (instance == null) throw new NotSupportedException("code page " + codePage + " is not available to this .NET runtime (on mono: libmono-i18n-cjk4.0-cil)", e);
                Encoding.RegisterProvider(instance);
                return Encoding.GetEncoding(codePage, EncoderFallback.ExceptionFallback, DecoderFallback.ReplacementFallback);
            }
        }

        /// <summary>The record text in bytes[offset, offset + length) up to its first zero byte.</summary>
        internal static string RecordText(byte[] bytes, int offset, int length)
        {
            int end = ZeroAt(bytes, offset, length);
            if (!RecordIsCp936) return Record.GetString(bytes, offset, end - offset);
            var text = new StringBuilder();
            int start = offset;
            for (int i = offset; i <= end; i++)
            {
                if (i < end && SingleByte(bytes[i]) == '\0') continue;
                text.Append(Record.GetString(bytes, start, i - start));
                if (i < end) text.Append(SingleByte(bytes[i]));
                start = i + 1;
            }
            return text.ToString();
        }

        /// <summary>A path the library wrote into bytes[offset, offset + length), up to its first zero byte.</summary>
        internal static string PathText(byte[] bytes, int offset, int length)
        {
            int end = ZeroAt(bytes, offset, length);
            try
            {
                return Paths.GetString(bytes, offset, end - offset);
            }
            catch (DecoderFallbackException)
            {
                return Encoding.UTF8.GetString(bytes, offset, end - offset);
            }
        }

        /// <summary>A path or name for the library, zero-terminated; refused when the encoding cannot hold it.</summary>
        internal static byte[] ZeroTerminated(string text, string what)
        {
            if (text.IndexOf('\0') >= 0) throw new ArgumentException(what + " holds a zero character: " + text);
            try
            {
                byte[] encoded = Paths.GetBytes(text);
                var bytes = new byte[encoded.Length + 1];
                Buffer.BlockCopy(encoded, 0, bytes, 0, encoded.Length);
                return bytes;
            }
            catch (EncoderFallbackException)
            {
                throw new ArgumentException(what + " cannot be written in " + Paths.WebName + ", the encoding the library takes paths in: " + text);
            }
        }

        static int ZeroAt(byte[] bytes, int offset, int length)
        {
            int at = Array.IndexOf(bytes, (byte)0, offset, length);
            return at < 0 ? offset + length : at;
        }
    }
}
