package kesto;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Platform;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;

/**
 * The encodings of the library's texts: the record is code page 936 (GBK as Windows maps it,
 * user-defined area included) on Linux and the ANSI code page on Windows; paths are UTF-8 on
 * Linux and the ANSI code page on Windows.
 */
final class SystemText {
    // Java's x-mswin-936 is Windows' code page 936 but for the single byte 0xFF, which Windows
    // and the library's own conversion give as U+F8F5 (0xFF is never part of a two-byte pair).
    private static final Charset CP936 = Charset.forName("x-mswin-936");
    private static final byte CP936_FF = (byte) 0xFF;
    private static final char CP936_FF_CHAR = '\uF8F5';

    static final Charset RECORD;
    static final Charset PATHS;

    static {
        Charset ansi = Platform.isWindows() ? ansiCodePage() : CP936;
        RECORD = ansi;
        PATHS = Platform.isWindows() ? ansi : StandardCharsets.UTF_8;
    }

    private SystemText() {}

    private interface Kernel32 extends Library {
        int GetACP();
    }

    private static Charset ansiCodePage() {
        int codePage = Native.load("kernel32", Kernel32.class, LibraryLoader.options()).GetACP();
        return codePageCharset(codePage);
    }

    /** Java's charset for a Windows code page; the JVM's default when Java has none of that number. */
    static Charset codePageCharset(int codePage) {
        if (codePage == 65001) return StandardCharsets.UTF_8;
        if (codePage == 932) return Charset.forName("windows-31j");
        for (String name : new String[] {"x-mswin-" + codePage, "windows-" + codePage, "x-windows-" + codePage,
                                         "Cp" + codePage}) {
            try {
                return Charset.forName(name);
            } catch (IllegalArgumentException e) {  // unsupported, or a name Java does not take
                // the next spelling
            }
        }
        return Charset.defaultCharset();
    }

    /** The record text in bytes[offset, offset + length) up to its first zero byte. */
    static String record(byte[] bytes, int offset, int length) {
        int end = zeroAt(bytes, offset, length);
        if (RECORD != CP936) return new String(bytes, offset, end - offset, RECORD);
        StringBuilder text = new StringBuilder();
        int start = offset;
        for (int i = offset; i <= end; i++) {
            if (i < end && bytes[i] != CP936_FF) continue;
            text.append(new String(bytes, start, i - start, CP936));
            if (i < end) text.append(CP936_FF_CHAR);
            start = i + 1;
        }
        return text.toString();
    }

    /** A path the library wrote into bytes[offset, offset + length), up to its first zero byte. */
    static String path(byte[] bytes, int offset, int length) {
        return new String(bytes, offset, zeroAt(bytes, offset, length) - offset, PATHS);
    }

    /** A path or name for the library, zero-terminated; refused when the encoding cannot hold it. */
    static byte[] zeroTerminated(String text, String what) {
        if (text.indexOf('\0') >= 0) throw new IllegalArgumentException(what + " holds a zero character: " + text);
        CharsetEncoder encoder = PATHS.newEncoder().onMalformedInput(CodingErrorAction.REPORT)
            .onUnmappableCharacter(CodingErrorAction.REPORT);
        try {
            ByteBuffer encoded = encoder.encode(CharBuffer.wrap(text));
            byte[] bytes = new byte[encoded.remaining() + 1];
            encoded.get(bytes, 0, bytes.length - 1);
            return bytes;
        } catch (CharacterCodingException e) {
            throw new IllegalArgumentException(what + " cannot be written in " + PATHS.displayName()
                + ", the encoding the library takes paths in: " + text);
        }
    }

    private static int zeroAt(byte[] bytes, int offset, int length) {
        for (int i = offset; i < offset + length; i++)
            if (bytes[i] == 0) return i;
        return offset + length;
    }
}
