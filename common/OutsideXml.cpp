/*
 * Reads an outside XML document into a tree. parsePlain() first checks the byte count and strict
 * UTF-8, then runs libexpat over the whole buffer in one call, with TreeBuilder's static
 * callbacks. TreeBuilder keeps a stack of open elements and their pending text, and builds a
 * PlainElement tree from it. Any refusal stops the parser, so the parse fails and no tree comes
 * back. parse() turns the plain tree into framework elements, and parseFile() reads a bounded
 * number of bytes and hands them to parse().
 */
#include "OutsideXml.h"

#include "StrictUtf8.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace
{
    /** Builds the plain element tree from the parser's callbacks. */
    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser p, const OutsideXml::Limits& l)
            : parser (p)
            , limits (l)
        {
        }

        // The refused check guards a second time: a refusal stops the parser, so XML_Parse already
        // reports an error before this is reached.
        std::optional<OutsideXml::PlainElement> takeRoot()
        {
            if (refused)
                return std::nullopt;

            return std::move (root);
        }
        void refuse() noexcept
        {
            if (!refused)
            {
                refused = true;
                // Stopping without resume makes XML_Parse return an error. The refused flag makes
                // any callback still delivered do nothing.
                XML_StopParser (parser, XML_FALSE);
            }
        }

        static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
        {
            static_cast<TreeBuilder*> (user)->start (name, attributes);
        }

        static void XMLCALL endElement (void* user, const XML_Char*)
        {
            static_cast<TreeBuilder*> (user)->end();
        }

        static void XMLCALL characterData (void* user, const XML_Char* text, int length)
        {
            auto& self = *static_cast<TreeBuilder*> (user);

            // Text can come in several pieces, so each piece is appended to the innermost open
            // element's buffer. Text outside the root is dropped.
            if (!self.refused && !self.open.empty() && length > 0)
                self.open.back().text.append (text, (size_t) length);
        }

        static void XMLCALL processingInstruction (void* user, const XML_Char*, const XML_Char*)
        {
            auto& self = *static_cast<TreeBuilder*> (user);

            // A processing instruction in the prolog passes. rootSeen stays true after the root
            // closes, so one after the root is refused as well.
            if (self.rootSeen)
                self.refuse();
        }

        static void XMLCALL startDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            static_cast<TreeBuilder*> (user)->refuse();
        }

        static void XMLCALL entityDeclaration (void* user, const XML_Char*, int, const XML_Char*, int,
                                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            static_cast<TreeBuilder*> (user)->refuse();
        }

        static void XMLCALL xmlDeclaration (void* user, const XML_Char*, const XML_Char* encoding, int)
        {
            // encoding is null when the declaration names none. Otherwise only UTF-8, in any
            // letter case, passes.
            if (encoding != nullptr && !juce::String (encoding).equalsIgnoreCase ("UTF-8"))
                static_cast<TreeBuilder*> (user)->refuse();
        }

    private:
        struct OpenElement
        {
            OutsideXml::PlainElement element;
            std::string text;
        };

        static juce::String textOf (const XML_Char* utf8)
        {
            // The parser hands out only what it checked as well-formed UTF-8.
            return juce::String (juce::CharPointer_UTF8 (utf8));
        }

        // Turns the buffered text into one text child, flushed before each child element starts
        // and when the element closes, so the order matches the document. For example, "<a>
        // <b/>x</a>" gives a the children b and "x", because the lone space is dropped.
        void flushText (OpenElement& pending)
        {
            if (pending.text.empty())
                return;

            const auto allWhitespace = std::all_of (pending.text.begin(), pending.text.end(), [] (char c)
                                                    { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });

            if (!allWhitespace)
            {
                OutsideXml::PlainElement text;
                text.text = juce::String::fromUTF8 (pending.text.data(), (int) pending.text.size());
                pending.element.children.push_back (std::move (text));
            }

            pending.text.clear();
        }

        void start (const XML_Char* name, const XML_Char** attributes)
        {
            if (refused)
                return;

            // open.size() is the depth of the new element's parent, so with maxDepth 32 the 33rd
            // nested level is refused. elementCount counts every element started, not just the
            // ones open at once.
            if ((int) open.size() >= limits.maxDepth || ++elementCount > limits.maxElements)
                return refuse();

            const auto tagName = textOf (name);

            if (!juce::XmlElement::isValidXmlName (tagName))
                return refuse();

            OutsideXml::PlainElement element;
            element.name = tagName;

            // expat passes the attributes as a null-terminated array of name and value pairs.
            for (auto** a = attributes; a != nullptr && a[0] != nullptr; a += 2)
            {
                const auto attributeName = textOf (a[0]);

                if (!juce::XmlElement::isValidXmlName (attributeName))
                    return refuse();

                // The parser refuses a name given twice.
                element.attributes.push_back ({attributeName, textOf (a[1])});
            }

            // The text that comes before this child must become a child before it does.
            if (!open.empty())
                flushText (open.back());

            rootSeen = true;
            open.push_back ({std::move (element), {}});
        }

        void end()
        {
            if (refused || open.empty())
                return;

            auto closing = std::move (open.back());
            open.pop_back();
            flushText (closing);

            // Closing the last open element means it is the document element.
            if (open.empty())
                root = std::move (closing.element);
            else
                open.back().element.children.push_back (std::move (closing.element));
        }

        XML_Parser parser;
        const OutsideXml::Limits& limits;
        std::vector<OpenElement> open;
        std::optional<OutsideXml::PlainElement> root;
        int elementCount = 0;
        bool rootSeen = false;
        bool refused = false;
    };

    struct ParserDeleter
    {
        void operator() (XML_ParserStruct* p) const noexcept { XML_ParserFree (p); }
    };

    /** The framework's element for a plain one. Children are gathered and
        prepended in reverse, so that wide documents cost linear time
        (appending to an element walks its list); the depth is the
        parser's, which the limits bound. */
    std::unique_ptr<juce::XmlElement> outsideXmlElementFor (const OutsideXml::PlainElement& plain)
    {
        if (plain.isText())
            return std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (plain.text));

        auto element = std::make_unique<juce::XmlElement> (plain.name);

        for (const auto& [name, value] : plain.attributes)
            element->setAttribute (juce::Identifier (name), value);

        for (auto it = plain.children.rbegin(); it != plain.children.rend(); ++it)
            element->prependChildElement (outsideXmlElementFor (*it).release());

        return element;
    }
} // namespace

// A linear search; it returns the first pair with that name.
const juce::String* OutsideXml::PlainElement::findAttribute (const juce::String& attributeName) const
{
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return &value;

    return nullptr;
}

std::unique_ptr<juce::XmlElement> OutsideXml::parse (const void* data, size_t size, const Limits& limits)
{
    const auto plain = parsePlain (data, size, limits);
    return plain.has_value() ? outsideXmlElementFor (*plain) : nullptr;
}

std::optional<OutsideXml::PlainElement> OutsideXml::parsePlain (const void* data, size_t size, const Limits& limits)
{
    // An empty buffer is refused. The INT_MAX bound exists because XML_Parse and String::fromUTF8
    // take an int length.
    if (data == nullptr || size == 0 || size > limits.maxBytes || size > (size_t) INT_MAX)
        return std::nullopt;

    // This check runs before expat, so the parser only ever sees strict UTF-8 with no zero bytes.
    if (!StrictUtf8::isValid (data, size))
        return std::nullopt;

    // The encoding given here overrides any the document declares.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return std::nullopt;

    TreeBuilder builder (parser.get(), limits);
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::characterData);
    XML_SetProcessingInstructionHandler (parser.get(), TreeBuilder::processingInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::startDoctype);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::entityDeclaration);
    XML_SetXmlDeclHandler (parser.get(), TreeBuilder::xmlDeclaration);
    // A document type declaration is already refused, but this also keeps external parameter
    // entities from being read.
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // XML_TRUE marks this single call as the whole document, so a document cut short fails here.
    if (XML_Parse (parser.get(), static_cast<const char*> (data), (int) size, XML_TRUE) != XML_STATUS_OK)
        return std::nullopt;

    return builder.takeRoot();
}

std::unique_ptr<juce::XmlElement> OutsideXml::parseFile (const juce::File& file, const Limits& limits)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return nullptr;

    juce::MemoryBlock data;
    // Reading one byte past maxBytes is how a larger file is detected. With maxBytes 1048576, at
    // most 1048577 bytes are read, and a result of 1048577 means the file is refused. The cap at
    // INT_MAX - 1 keeps the +1 inside an int.
    const auto limit = (ssize_t) juce::jmin (limits.maxBytes, (size_t) INT_MAX - 1) + 1;

    if (in.readIntoMemoryBlock (data, limit) > limits.maxBytes)
        return nullptr;

    return parse (data.getData(), data.getSize(), limits);
}
