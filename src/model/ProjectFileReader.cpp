#include "model/ProjectFileReader.h"

#include "app/OutsideText.h"

#include <cstring>
#include <string>

namespace kavrodaw::model
{
namespace
{
constexpr size_t scanChunkBytes = 1 << 20;

bool isMarkupNameChar (unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
           || c == '.' || c >= 0x80;
}

/** Follows the markup of an XML text byte by byte, with no recursion and no
    memory beyond a few names, and notes where top-level "Project" elements start.
*/
class DocumentScanner
{
public:
    void feed (const char* data, size_t size, juce::int64 offset)
    {
        for (size_t i = 0; i < size; ++i)
        {
            // Text and quoted values (most of a song's bytes: its plug-ins' states, its notes) end
            // only at one byte: the run up to it is passed over whole rather than byte by byte.
            if (state == State::text || state == State::inQuote)
            {
                const auto* end = static_cast<const char*> (std::memchr (data + i, state == State::text ? '<' : (int) quote, size - i));
                if (end == nullptr)
                    return;
                i = (size_t) (end - data);
            }
            step ((unsigned char) data[i], offset + (juce::int64) i);
        }
    }

    int getNumDocuments() const noexcept { return numDocuments; }
    juce::int64 getLastDocumentStart() const noexcept { return lastDocumentStart; }

private:
    enum class State
    {
        text,
        afterOpen,
        startName,
        inTag,
        inQuote,
        endTag,
        processingInstruction,
        afterBang,
        comment,
        cdata,
        declaration
    };

    void step (unsigned char c, juce::int64 position)
    {
        switch (state)
        {
            case State::text:
                if (c == '<')
                {
                    state = State::afterOpen;
                    tagStart = position;
                }
                break;

            case State::afterOpen:
                if (c == '?')
                {
                    state = State::processingInstruction;
                    name.clear();
                    nameDone = false;
                    previous = 0;
                }
                else if (c == '!')
                {
                    state = State::afterBang;
                    name.clear();
                }
                else if (c == '/')
                {
                    state = State::endTag;
                }
                else if (c == '<')
                {
                    tagStart = position;
                }
                else
                {
                    state = State::startName;
                    name.assign (1, (char) c);
                }
                break;

            case State::startName:
                if (isMarkupNameChar (c))
                {
                    if (name.size() < 16)
                        name += (char) c;
                    break;
                }

                if (name == "Project" && depth == 0)
                {
                    ++numDocuments;
                    lastDocumentStart = tagStart;
                }
                state = State::inTag;
                previous = 0;
                stepInTag (c);
                break;

            case State::inTag:
                stepInTag (c);
                break;

            case State::inQuote:
                if (c == quote)
                    state = State::inTag;
                break;

            case State::endTag:
                if (c == '>')
                {
                    if (depth > 0)
                        --depth;
                    state = State::text;
                }
                break;

            case State::processingInstruction:
                if (! nameDone)
                {
                    if (isMarkupNameChar (c) && name.size() < 8)
                        name += (char) c;
                    else
                        nameDone = true;
                }

                if (c == '>' && previous == '?')
                {
                    // An XML declaration begins a new document, whatever came before it.
                    if (name == "xml")
                        depth = 0;
                    state = State::text;
                }
                previous = c;
                break;

            case State::afterBang:
                name += (char) c;
                if (name == "--")
                {
                    state = State::comment;
                    previous = previousButOne = 0;
                }
                else if (name == "[CDATA[")
                {
                    state = State::cdata;
                    previous = previousButOne = 0;
                }
                else if (std::string ("--").compare (0, name.size(), name) != 0
                         && std::string ("[CDATA[").compare (0, name.size(), name) != 0)
                {
                    state = c == '>' ? State::text : State::declaration;
                }
                break;

            case State::comment:
                if (c == '>' && previous == '-' && previousButOne == '-')
                    state = State::text;
                previousButOne = previous;
                previous = c;
                break;

            case State::cdata:
                if (c == '>' && previous == ']' && previousButOne == ']')
                    state = State::text;
                previousButOne = previous;
                previous = c;
                break;

            case State::declaration:
                if (c == '>')
                    state = State::text;
                break;
        }
    }

    void stepInTag (unsigned char c)
    {
        if (c == '"' || c == '\'')
        {
            quote = c;
            state = State::inQuote;
        }
        else if (c == '>')
        {
            if (previous != '/')
                ++depth;
            state = State::text;
        }
        else if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
        {
            previous = c;
        }
    }

    State state = State::text;
    std::string name;
    bool nameDone = false;
    unsigned char quote = 0, previous = 0, previousButOne = 0;
    juce::int64 depth = 0;
    juce::int64 tagStart = 0;
    int numDocuments = 0;
    juce::int64 lastDocumentStart = 0;
};
} // namespace

juce::int64 ProjectFileReader::findNewestDocument (juce::InputStream& input, bool& concatenated)
{
    concatenated = false;
    DocumentScanner scanner;
    // Only what a read filled is scanned: the chunk is not cleared first.
    juce::HeapBlock<char> chunk (scanChunkBytes);
    juce::int64 offset = input.getPosition();

    for (;;)
    {
        const auto numRead = input.read (chunk.get(), (int) scanChunkBytes);
        if (numRead <= 0)
            break;
        scanner.feed (chunk.get(), (size_t) numRead, offset);
        offset += numRead;
    }

    concatenated = scanner.getNumDocuments() > 1;
    return concatenated ? scanner.getLastDocumentStart() : 0;
}

ProjectFileReader::Result ProjectFileReader::read (juce::InputStream& input, const ValueTreeXmlReader::ElementHandler& handler)
{
    Result result;
    const auto origin = input.getPosition();
    const auto start = origin + findNewestDocument (input, result.concatenated);

    if (! input.setPosition (start))
    {
        result.error = "the file cannot be read again from the start";
        return result;
    }

    {
        auto [tree, status] = ValueTreeXmlReader::read (input, handler);
        if (status.failed())
        {
            result.error = status.getErrorMessage();
            return result;
        }

        if (tree.isValid())
        {
            result.tree = std::move (tree);
            result.streamed = true;
            return result;
        }
    }

    // Text in any other form, broken text included, goes through
    // juce::XmlDocument, which reads every form and words the errors, once the
    // text has been checked for what that parser must never see.
    if (! input.setPosition (start))
    {
        result.error = "the file cannot be read again from the start";
        return result;
    }

    const auto remaining = input.getTotalLength() - start;
    if (remaining > maxFallbackBytes)
    {
        result.error = "the file is too large to be read in this form";
        return result;
    }

    juce::MemoryBlock bytes;
    input.readIntoMemoryBlock (bytes, -1);
    const auto text = OutsideText::decodeText (bytes);
    bytes.reset();

    // The decoded text is what the parser sees, so that is what is checked,
    // and the parser sees only the checked root element.
    std::unique_ptr<juce::XmlElement> xml;
    if (const auto parsed = OutsideText::parseXml (text, xml); parsed.failed())
    {
        result.error = parsed.getErrorMessage();
        return result;
    }

    result.tree = juce::ValueTree::fromXml (*xml);
    return result;
}
} // namespace kavrodaw::model
