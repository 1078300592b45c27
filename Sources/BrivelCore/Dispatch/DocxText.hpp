#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Data.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

// The body text of a Word (.docx) document: one line per paragraph, a table row as one line of
// tab-separated cells, tabs and breaks kept, deleted and moved-away text and fallback copies left
// out. One instance collects the text of one parse.
class DocxText {
public:
    // The UTF-8 body text, trimmed. Throws ClientError for what is not a readable document, for a
    // body without text and for a document part larger than 16 MiB (unpacking stops there, so a
    // small archive that unpacks to far more costs no more), and CancellationError on
    // cancellation.
    static Data extract(const Data& data, const Cancellation& cancellation = {});

private:
    // The bytes of "word/document.xml", unpacked by the system's unzip in a private folder.
    static Data documentXML(const Data& data, const Cancellation& cancellation);
    static bool word(std::string_view space);

    void started(std::string_view name, std::string_view space);
    void ended(std::string_view name, std::string_view space);
    void found(std::string_view characters);

    std::string text;
    bool hasBody = false;
    bool inBody = false;
    bool inText = false;
    std::int64_t skipped = 0;  // depth inside dropped content; 0 when nothing is dropped
};

}  // namespace brivel
