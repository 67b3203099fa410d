using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace Kesto
{
    /// <summary>
    /// A JSON reader for KestoCardText's answer (RFC 8259): objects as lists of pairs in their
    /// order, arrays as lists, strings, numbers as double, true, false and null. Malformed text, a
    /// duplicate key or nesting deeper than the answer ever goes is a FormatException.
    /// </summary>
    sealed class Json
    {
        internal sealed class JsonObject : List<KeyValuePair<string, object>>
        {
            internal object Get(string key)
            {
                foreach (var pair in this)
                    if (pair.Key == key) return pair.Value;
                return null;
            }
        }

        const int MaxDepth = 16;
        readonly string text;
        int at;

        Json(string text) { this.text = text; }

        internal static JsonObject ParseObject(string text)
        {
            var json = new Json(text);
            json.SkipSpace();
            object value = json.Value(0);
            json.SkipSpace();
            if (json.at != text.Length) throw json.Error("text after the value");
            var result = value as JsonObject;
            if (result == null) throw new FormatException("JSON: not an object");
            return result;
        }

        object Value(int depth)
        {
            if (depth > MaxDepth) throw Error("nested too deeply");
            if (at >= text.Length) throw Error("a value expected");
            char c = text[at];
            switch (c)
            {
                case '{': return Object(depth);
                case '[': return Array(depth);
                case '"': return String();
                case 't': return Word("true", true);
                case 'f': return Word("false", false);
                case 'n': return Word("null", null);
                default:
                    if (c == '-' || (c >= '0' && c <= '9')) return Number();
                    throw Error("unexpected '" + c + "'");
            }
        }

        JsonObject Object(int depth)
        {
            var result = new JsonObject();
            var keys = new HashSet<string>();
            at++;
            SkipSpace();
            if (Take('}')) return result;
            do
            {
                SkipSpace();
                if (at >= text.Length || text[at] != '"') throw Error("a key expected");
                string key = String();
                SkipSpace();
                Expect(':');
                SkipSpace();
                if (!keys.Add(key)) throw Error("key '" + key + "' given twice");
                result.Add(new KeyValuePair<string, object>(key, Value(depth + 1)));
                SkipSpace();
            } while (Take(','));
            Expect('}');
            return result;
        }

        List<object> Array(int depth)
        {
            var result = new List<object>();
            at++;
            SkipSpace();
            if (Take(']')) return result;
            do
            {
                SkipSpace();
                result.Add(Value(depth + 1));
                SkipSpace();
            } while (Take(','));
            Expect(']');
            return result;
        }

        string String()
        {
            var s = new StringBuilder();
            at++;
            while (true)
            {
                if (at >= text.Length) throw Error("unterminated string");
                char c = text[at++];
                if (c == '"') return s.ToString();
                if (c < 0x20) throw Error("a control character in a string");
                if (c != '\\')
                {
                    s.Append(c);
                    continue;
                }
                if (at >= text.Length) throw Error("unterminated escape");
                char e = text[at++];
                switch (e)
                {
                    case '"': case '\\': case '/': s.Append(e); break;
                    case 'b': s.Append('\b'); break;
                    case 'f': s.Append('\f'); break;
                    case 'n': s.Append('\n'); break;
                    case 'r': s.Append('\r'); break;
                    case 't': s.Append('\t'); break;
                    case 'u':
                        int value;
                        if (at + 4 > text.Length || !int.TryParse(text.Substring(at, 4), NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out value))
                            throw Error("bad \\u escape");
                        at += 4;
                        s.Append((char)value);  // a surrogate pair comes as two escapes, each kept as its unit
                        break;
                    default: throw Error("unknown escape \\" + e);
                }
            }
        }

        object Number()
        {
            int start = at;
            Take('-');
            if (!Take('0') && !Digits()) throw Error("a digit expected");
            if (Take('.') && !Digits()) throw Error("a digit expected after '.'");
            if (at < text.Length && (text[at] == 'e' || text[at] == 'E'))
            {
                at++;
                if (!Take('+')) Take('-');
                if (!Digits()) throw Error("a digit expected in the exponent");
            }
            return double.Parse(text.Substring(start, at - start), NumberStyles.Float, CultureInfo.InvariantCulture);
        }

        bool Digits()
        {
            int start = at;
            while (at < text.Length && text[at] >= '0' && text[at] <= '9') at++;
            return at > start;
        }

        object Word(string word, object value)
        {
            if (string.CompareOrdinal(text, at, word, 0, word.Length) != 0) throw Error("unexpected text");
            at += word.Length;
            return value;
        }

        void SkipSpace()
        {
            while (at < text.Length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) at++;
        }

        bool Take(char c)
        {
            if (at < text.Length && text[at] == c)
            {
                at++;
                return true;
            }
            return false;
        }

        void Expect(char c)
        {
            if (!Take(c)) throw Error("'" + c + "' expected");
        }

        FormatException Error(string what)
        {
            return new FormatException("JSON at " + at + ": " + what);
        }
    }
}
