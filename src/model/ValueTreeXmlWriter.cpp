#include "model/ValueTreeXmlWriter.h"

#include <charconv>
#include <cmath>

namespace kavrodaw::model
{
namespace
{
constexpr size_t bufferBytes = 1 << 16;

/** The characters that XML text carries as they are; every other one is escaped. */
bool isPlainXmlChar (juce::uint32 c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;

    switch (c)
    {
        case ' ': case '.': case ',': case ';': case ':': case '-': case '(': case ')':
        case '_': case '+': case '=': case '?': case '!': case '$': case '#': case '@':
        case '[': case ']': case '/': case '|': case '*': case '%': case '~': case '{':
        case '}': case '\'': case '\\':
            return true;
        default:
            return false;
    }
}

/** The characters a tag or attribute name may hold: what the readers take. */
bool isWritableName (const juce::String& name) noexcept
{
    if (name.isEmpty())
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.'))
            return false;
    }
    return true;
}

/** True for the characters an XML text may hold, written as they are or as references. */
bool isXmlTextChar (juce::uint32 c) noexcept
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

template <typename Integer>
void appendInteger (std::string& text, Integer value)
{
    char digits[24];
    const auto [end, ec] = std::to_chars (digits, digits + sizeof (digits), value);
    juce::ignoreUnused (ec);
    text.append (digits, end);
}

/** The shortest text that reads back as exactly this double (juce's own
    form keeps only 15 to 16 digits, so 1.2000000000000002 would come back as
    1.2). Whole numbers keep juce's "2.0" form; non-finite values its text.
*/
void appendDouble (std::string& text, double value)
{
    if (! std::isfinite (value))
    {
        text += juce::var (value).toString().toStdString();
        return;
    }

    if (std::abs (value) < 1.0e6)
    {
        if (const auto whole = (int) value; (double) whole == value)
        {
            appendInteger (text, whole);
            text += ".0";
            return;
        }
    }

    // Below 1 the exponent form keeps the digits together: juce's reader counts
    // the zeros after the point among the 18 digits it keeps.
    const auto form = std::abs (value) < 1.0 ? std::chars_format::scientific : std::chars_format::general;
    char digits[64];
    const auto [end, ec] = std::to_chars (digits, digits + sizeof (digits), value, form);
    if (ec != std::errc())
    {
        text += juce::var (value).toString().toStdString();
        return;
    }
    text.append (digits, end);
}
} // namespace

ValueTreeXmlWriter::ValueTreeXmlWriter (juce::OutputStream& out, const juce::XmlElement::TextFormat& textFormat)
    : output (out), format (textFormat)
{
    buffer.reserve (bufferBytes + 4096);
}

void ValueTreeXmlWriter::writeHeader()
{
    const auto endOfHeaderLine = [this]
    {
        if (format.newLineChars == nullptr)
            buffer += ' ';
        else
            appendNewLine();
    };

    if (format.customHeader.isNotEmpty())
    {
        buffer += format.customHeader.toStdString();
        endOfHeaderLine();
        if (format.newLineChars != nullptr)
            appendNewLine();
    }
    else if (format.addDefaultHeader)
    {
        buffer += "<?xml version=\"1.0\" encoding=\"";
        buffer += format.customEncoding.isNotEmpty() ? format.customEncoding.toStdString() : std::string ("UTF-8");
        buffer += "\"?>";
        endOfHeaderLine();
        if (format.newLineChars != nullptr)
            appendNewLine();
    }

    if (format.dtd.isNotEmpty())
    {
        buffer += format.dtd.toStdString();
        endOfHeaderLine();
    }
}

void ValueTreeXmlWriter::writeElement (const juce::ValueTree& tree)
{
    openElement (tree);
    for (const auto& child : tree)
        writeElement (child);
    closeElement();
}

void ValueTreeXmlWriter::openElement (const juce::ValueTree& tree)
{
    OpenElement element;
    element.tagName = tree.getType().toString();
    element.indent = format.newLineChars == nullptr ? -1 : 0;

    if (! openElements.empty())
    {
        beginChild();
        if (const auto parentIndent = openElements.back().indent; parentIndent >= 0)
            element.indent = parentIndent + 2;
    }

    checkName (element.tagName, "element");
    appendSpaces (element.indent);
    buffer += '<';
    buffer += element.tagName.toStdString();

    // Attributes go on one line until it has grown past the wrap length; the
    // next ones continue on a new line under the first.
    const auto attributeIndent = element.indent + element.tagName.length() + 1;
    int lineBytes = 0;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        if (element.indent >= 0 && lineBytes > format.lineWrapLength)
        {
            appendNewLine();
            appendSpaces (attributeIndent);
            lineBytes = 0;
        }

        const auto before = buffer.size();
        const auto name = tree.getPropertyName (i);
        writeAttribute (name.toString(), tree.getProperty (name));
        lineBytes += (int) (buffer.size() - before);
    }

    openElements.push_back (std::move (element));
    flushIfFull();
}

void ValueTreeXmlWriter::closeElement()
{
    jassert (! openElements.empty());
    if (openElements.empty())
        return;

    const auto element = std::move (openElements.back());
    openElements.pop_back();

    if (element.hasChildren)
    {
        if (element.indent >= 0)
        {
            appendNewLine();
            appendSpaces (element.indent);
        }
        buffer += "</";
        buffer += element.tagName.toStdString();
        buffer += '>';
    }
    else
    {
        buffer += "/>";
    }

    if (openElements.empty() && format.newLineChars != nullptr)
        appendNewLine();

    flushIfFull();
}

bool ValueTreeXmlWriter::finish()
{
    jassert (openElements.empty());
    if (! buffer.empty())
        streamOk = output.write (buffer.data(), buffer.size()) && streamOk;
    buffer.clear();
    return streamOk && problem.isEmpty();
}

void ValueTreeXmlWriter::checkName (const juce::String& name, const char* what)
{
    if (problem.isEmpty() && ! isWritableName (name))
        problem = juce::String (what) + " name \"" + name.substring (0, 64) + "\" cannot be written in XML";
}

void ValueTreeXmlWriter::beginChild()
{
    auto& parent = openElements.back();
    if (! parent.hasChildren)
    {
        buffer += '>';
        parent.hasChildren = true;
    }

    if (parent.indent >= 0)
        appendNewLine();
}

void ValueTreeXmlWriter::writeAttribute (const juce::String& name, const juce::var& value)
{
    checkName (name, "attribute");
    buffer += ' ';
    if (const auto* block = value.getBinaryData())
    {
        buffer += "base64:";
        buffer += name.toStdString();
        buffer += "=\"";
        appendEscaped (block->toBase64Encoding());
    }
    else
    {
        buffer += name.toStdString();
        buffer += "=\"";
        appendValueText (value);
    }
    buffer += '"';
}

void ValueTreeXmlWriter::appendValueText (const juce::var& value)
{
    // Numbers and flags never need escapes.
    if (value.isDouble())
        appendDouble (buffer, (double) value);
    else if (value.isInt())
        appendInteger (buffer, (int) value);
    else if (value.isInt64())
        appendInteger (buffer, (juce::int64) value);
    else if (value.isBool())
        buffer += (bool) value ? '1' : '0';
    else
        appendEscaped (value.toString());
}

void ValueTreeXmlWriter::appendEscaped (const juce::String& text)
{
    auto* bytes = text.toRawUTF8();
    for (;;)
    {
        const auto c = (unsigned char) *bytes;
        if (c == 0)
            break;

        if (c < 0x80)
        {
            ++bytes;
            if (isPlainXmlChar (c))
            {
                buffer += (char) c;
                continue;
            }

            switch (c)
            {
                case '&': buffer += "&amp;"; break;
                case '"': buffer += "&quot;"; break;
                case '>': buffer += "&gt;"; break;
                case '<': buffer += "&lt;"; break;
                default:
                    appendCharacterReference (c);
                    break;
            }
            continue;
        }

        // Any other character goes as its number.
        juce::CharPointer_UTF8 pointer (bytes);
        const auto character = pointer.getAndAdvance();
        bytes = pointer.getAddress();
        appendCharacterReference ((juce::uint32) character);
    }
}

void ValueTreeXmlWriter::appendCharacterReference (juce::uint32 character)
{
    // A control character, a surrogate half or a non-character would make a
    // reference that no reader takes: U+FFFD stands in its place.
    if (! isXmlTextChar (character))
    {
        character = 0xfffd;
        ++numReplaced;
    }
    buffer += "&#";
    appendInteger (buffer, (int) character);
    buffer += ';';
}

void ValueTreeXmlWriter::appendNewLine()
{
    if (format.newLineChars != nullptr)
        buffer += format.newLineChars;
}

void ValueTreeXmlWriter::appendSpaces (int count)
{
    if (count > 0)
        buffer.append ((size_t) count, ' ');
}

void ValueTreeXmlWriter::flushIfFull()
{
    if (buffer.size() < bufferBytes)
        return;

    streamOk = output.write (buffer.data(), buffer.size()) && streamOk;
    buffer.clear();
}
} // namespace kavrodaw::model
