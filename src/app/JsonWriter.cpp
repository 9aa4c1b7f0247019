#include "app/JsonWriter.h"

#include <cmath>

namespace kavrodaw
{
namespace
{
    constexpr int indentSize = 2;

    void writeUnitEscape (juce::OutputStream& out, juce::uint32 unit)
    {
        static constexpr char hex[] = "0123456789abcdef";
        const char escape[] = { '\\', 'u', hex[(unit >> 12) & 0xf], hex[(unit >> 8) & 0xf],
                                hex[(unit >> 4) & 0xf], hex[unit & 0xf] };
        out.write (escape, sizeof (escape));
    }

    void writeEscaped (juce::OutputStream& out, juce::String::CharPointerType p)
    {
        for (;;)
        {
            const auto c = (juce::uint32) p.getAndAdvance();
            switch (c)
            {
                case 0:    return;
                case '"':  out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\t': out << "\\t"; break;
                case '\n': out << "\\n"; break;
                case '\r': out << "\\r"; break;
                default:
                    if (c >= 0x20 && c < 0x7f)
                    {
                        out.writeByte ((char) c);
                    }
                    else if (c >= 0x10000 && c <= 0x10ffff)
                    {
                        // Past the basic plane a character is written as its surrogate pair.
                        writeUnitEscape (out, 0xd800 + ((c - 0x10000) >> 10));
                        writeUnitEscape (out, 0xdc00 + ((c - 0x10000) & 0x3ff));
                    }
                    else
                    {
                        writeUnitEscape (out, c > 0x10ffff ? 0xfffdu : c);
                    }
                    break;
            }
        }
    }

    void writeString (juce::OutputStream& out, const juce::String& text)
    {
        out.writeByte ('"');
        writeEscaped (out, text.getCharPointer());
        out.writeByte ('"');
    }

    void writeSpaces (juce::OutputStream& out, int count)
    {
        out.writeRepeatedByte (' ', (size_t) count);
    }

    /** What follows an element of an array or object. */
    void writeSeparator (juce::OutputStream& out, bool last, bool oneLine)
    {
        if (! last)
            out << (oneLine ? ", " : ",");
        if (! oneLine)
            out << juce::newLine;
    }

    void writeValue (juce::OutputStream& out, const juce::var& v, int indent, bool oneLine)
    {
        if (v.isString())
        {
            writeString (out, v.toString());
        }
        else if (v.isBool())
        {
            out << ((bool) v ? "true" : "false");
        }
        else if (v.isInt() || v.isInt64())
        {
            out << v.toString();
        }
        else if (v.isDouble())
        {
            out << (std::isfinite ((double) v) ? v.toString() : juce::String ("null"));
        }
        else if (const auto* array = v.getArray())
        {
            out.writeByte ('[');
            if (! array->isEmpty())
            {
                if (! oneLine)
                    out << juce::newLine;
                for (int i = 0; i < array->size(); ++i)
                {
                    if (! oneLine)
                        writeSpaces (out, indent + indentSize);
                    writeValue (out, array->getReference (i), indent + indentSize, oneLine);
                    writeSeparator (out, i == array->size() - 1, oneLine);
                }
                if (! oneLine)
                    writeSpaces (out, indent);
            }
            out.writeByte (']');
        }
        else if (auto* object = v.getDynamicObject())
        {
            const auto& properties = object->getProperties();
            out.writeByte ('{');
            if (! oneLine)
                out << juce::newLine;
            for (int i = 0; i < properties.size(); ++i)
            {
                if (! oneLine)
                    writeSpaces (out, indent + indentSize);
                writeString (out, properties.getName (i).toString());
                out << ": ";
                writeValue (out, properties.getValueAt (i), indent + indentSize, oneLine);
                writeSeparator (out, i == properties.size() - 1, oneLine);
            }
            if (! oneLine)
                writeSpaces (out, indent);
            out.writeByte ('}');
        }
        else
        {
            out << "null"; // void, undefined, methods, binary data, other objects
        }
    }
} // namespace

juce::String JsonWriter::toString (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
{
    juce::ignoreUnused (maximumDecimalPlaces);
    juce::MemoryOutputStream out (1024);
    writeValue (out, value, 0, allOnOneLine);
    return out.toUTF8();
}

void JsonWriter::writeToStream (juce::OutputStream& out, const juce::var& value, bool allOnOneLine)
{
    writeValue (out, value, 0, allOnOneLine);
}

juce::String JsonWriter::escapeString (const juce::String& text)
{
    juce::MemoryOutputStream out;
    writeEscaped (out, text.getCharPointer());
    return out.toUTF8();
}

juce::String JsonWriter::quoted (const juce::String& text)
{
    juce::MemoryOutputStream out;
    writeString (out, text);
    return out.toUTF8();
}
} // namespace kavrodaw
