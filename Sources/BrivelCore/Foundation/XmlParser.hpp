#pragma once

#include <functional>
#include <string_view>

namespace brivel {

// An event-driven XML reader (expat) with namespace processing. It resolves no external entity
// and refuses a document type declaration outright, so a document can neither reach outside files
// nor expand entities into a flood of text.
class XmlParser {
public:
    struct Delegate {
        // Element names are local names with their namespace URI (empty when none).
        std::function<void(std::string_view name, std::string_view space)> started;
        std::function<void(std::string_view name, std::string_view space)> ended;
        std::function<void(std::string_view characters)> found;
    };

    explicit XmlParser(Delegate delegate);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Feeds the next piece of the document; false once the document is found malformed or
    // declares a document type. Give `last` with the final piece (which may be empty).
    bool parse(std::string_view piece, bool last);

private:
    struct State;
    State* state_;
};

}  // namespace brivel
