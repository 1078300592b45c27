/*
 * Wraps one expat parser behind three optional callbacks. The constructor creates the parser and
 * registers captureless lambdas; expat hands each the State pointer as user data, and from it they
 * reach the delegate. Calls to parse then drive expat, which runs the callbacks before parse
 * returns. The text a callback receives is a view into expat's memory, good only during that call.
 */
#include "BrivelCore/Foundation/XmlParser.hpp"

#include <expat.h>

#include <climits>
#include <new>
#include <stdexcept>

namespace brivel {

namespace {

constexpr char separator = '\x1F';  // cannot occur in a namespace URI or a name

// "uri<separator>local" as expat reports names under namespace processing; a name without a
// namespace comes without the separator.
void split(const XML_Char* full, std::string_view& name, std::string_view& space) {
    const std::string_view text(full);
    // For "urn:x<separator>item" the cut is 5, which gives the name "item" and the space "urn:x".
    const std::size_t cut = text.rfind(separator);
    if (cut == std::string_view::npos) {
        name = text;
        space = {};
    } else {
        name = text.substr(cut + 1);
        space = text.substr(0, cut);
    }
}

}  // namespace

struct XmlParser::State {
    Delegate delegate;
    XML_Parser parser = nullptr;
};

XmlParser::XmlParser(Delegate delegate) : state_(new State{std::move(delegate)}) {
    state_->parser = XML_ParserCreateNS("UTF-8", separator);
    if (!state_->parser) {
        // The destructor does not run when a constructor throws, so the state is freed here.
        delete state_;
        throw std::bad_alloc();
    }
    XML_Parser parser = state_->parser;
    XML_SetUserData(parser, state_);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* full, const XML_Char**) {
            auto* state = static_cast<State*>(data);
            std::string_view name, space;
            split(full, name, space);
            if (state->delegate.started) state->delegate.started(name, space);
        },
        [](void* data, const XML_Char* full) {
            auto* state = static_cast<State*>(data);
            std::string_view name, space;
            split(full, name, space);
            if (state->delegate.ended) state->delegate.ended(name, space);
        });
    // expat may report one run of text in several calls; whoever sets `found` has to join the
    // parts.
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto* state = static_cast<State*>(data);
        if (state->delegate.found) state->delegate.found(std::string_view(text, static_cast<std::size_t>(length)));
    });
    // Stopping with XML_FALSE cannot be resumed: the running XML_Parse and later ones report an
    // error, so parse returns false.
    XML_SetStartDoctypeDeclHandler(parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        XML_StopParser(static_cast<State*>(data)->parser, XML_FALSE);
    });
    // An external entity that is referred to anyway fails the parse instead of being read.
    XML_SetExternalEntityRefHandler(parser, [](XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                               const XML_Char*) -> int { return XML_STATUS_ERROR; });
}

XmlParser::~XmlParser() {
    XML_ParserFree(state_->parser);
    delete state_;
}

bool XmlParser::parse(std::string_view piece, bool last) {
    // expat takes the length as an int, so a larger piece goes in as parts of INT_MAX bytes. None
    // of these is marked final; only the closing call passes on `last`.
    while (piece.size() > static_cast<std::size_t>(INT_MAX)) {
        if (XML_Parse(state_->parser, piece.data(), INT_MAX, XML_FALSE) != XML_STATUS_OK) return false;
        piece.remove_prefix(INT_MAX);
    }
    return XML_Parse(state_->parser, piece.data(), static_cast<int>(piece.size()), last ? XML_TRUE : XML_FALSE) ==
           XML_STATUS_OK;
}

}  // namespace brivel
