#include "OutsideXml.h"

#include "StrictUtf8.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace
{
    /** Builds the element tree from the parser's callbacks. Children are
        gathered per open element and attached when it closes, so that wide
        documents cost linear time (appending to an element walks its list). */
    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser p, const OutsideXml::Limits& l)
            : parser (p)
            , limits (l)
        {
        }

        std::unique_ptr<juce::XmlElement> takeRoot() { return refused ? nullptr : std::move (root); }
        void refuse() noexcept
        {
            if (!refused)
            {
                refused = true;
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

            if (!self.refused && !self.open.empty() && length > 0)
                self.open.back().text.append (text, (size_t) length);
        }

        static void XMLCALL processingInstruction (void* user, const XML_Char*, const XML_Char*)
        {
            auto& self = *static_cast<TreeBuilder*> (user);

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
            if (encoding != nullptr && !juce::String (encoding).equalsIgnoreCase ("UTF-8"))
                static_cast<TreeBuilder*> (user)->refuse();
        }

    private:
        struct OpenElement
        {
            std::unique_ptr<juce::XmlElement> element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
            std::string text;
        };

        static juce::String textOf (const XML_Char* utf8)
        {
            // The parser hands out only what it checked as well-formed UTF-8.
            return juce::String (juce::CharPointer_UTF8 (utf8));
        }

        void flushText (OpenElement& element)
        {
            if (element.text.empty())
                return;

            const auto allWhitespace = std::all_of (element.text.begin(), element.text.end(), [] (char c)
                                                    { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });

            if (!allWhitespace)
                element.children.push_back (std::unique_ptr<juce::XmlElement> (
                    juce::XmlElement::createTextElement (juce::String::fromUTF8 (element.text.data(), (int) element.text.size()))));

            element.text.clear();
        }

        void start (const XML_Char* name, const XML_Char** attributes)
        {
            if (refused)
                return;

            if ((int) open.size() >= limits.maxDepth || ++elementCount > limits.maxElements)
                return refuse();

            const auto tagName = textOf (name);

            if (!juce::XmlElement::isValidXmlName (tagName))
                return refuse();

            auto element = std::make_unique<juce::XmlElement> (tagName);

            for (auto** a = attributes; a != nullptr && a[0] != nullptr; a += 2)
            {
                const auto attributeName = textOf (a[0]);

                if (!juce::XmlElement::isValidXmlName (attributeName))
                    return refuse();

                element->setAttribute (juce::Identifier (attributeName), textOf (a[1]));
            }

            if (!open.empty())
                flushText (open.back());

            rootSeen = true;
            open.push_back ({std::move (element), {}, {}});
        }

        void end()
        {
            if (refused || open.empty())
                return;

            auto closing = std::move (open.back());
            open.pop_back();
            flushText (closing);

            for (auto it = closing.children.rbegin(); it != closing.children.rend(); ++it)
                closing.element->prependChildElement (it->release());

            if (open.empty())
                root = std::move (closing.element);
            else
                open.back().children.push_back (std::move (closing.element));
        }

        XML_Parser parser;
        const OutsideXml::Limits& limits;
        std::vector<OpenElement> open;
        std::unique_ptr<juce::XmlElement> root;
        int elementCount = 0;
        bool rootSeen = false;
        bool refused = false;
    };

    struct ParserDeleter
    {
        void operator() (XML_ParserStruct* p) const noexcept { XML_ParserFree (p); }
    };
} // namespace

std::unique_ptr<juce::XmlElement> OutsideXml::parse (const void* data, size_t size, const Limits& limits)
{
    if (data == nullptr || size == 0 || size > limits.maxBytes || size > (size_t) INT_MAX)
        return nullptr;

    if (!StrictUtf8::isValid (data, size))
        return nullptr;

    // The encoding given here overrides any the document declares.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder (parser.get(), limits);
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::characterData);
    XML_SetProcessingInstructionHandler (parser.get(), TreeBuilder::processingInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::startDoctype);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::entityDeclaration);
    XML_SetXmlDeclHandler (parser.get(), TreeBuilder::xmlDeclaration);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    if (XML_Parse (parser.get(), static_cast<const char*> (data), (int) size, XML_TRUE) != XML_STATUS_OK)
        return nullptr;

    return builder.takeRoot();
}

std::unique_ptr<juce::XmlElement> OutsideXml::parseFile (const juce::File& file, const Limits& limits)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return nullptr;

    juce::MemoryBlock data;
    const auto limit = (ssize_t) juce::jmin (limits.maxBytes, (size_t) INT_MAX - 1) + 1;

    if (in.readIntoMemoryBlock (data, limit) > limits.maxBytes)
        return nullptr;

    return parse (data.getData(), data.getSize(), limits);
}
