/*
 * Extracts the plain text of a Word document's main part. `extract` checks the archive's
 * signature, lets `documentXML` unpack the part into memory, and feeds it to an XML parser whose
 * callbacks drive `started`, `ended` and `found` on one instance. Those three share a small state:
 * `skipped` overrides everything else while content is dropped, `inBody` limits the work to the
 * body, and `inText` lets characters through.
 */
#include "BrivelCore/Dispatch/DocxText.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/PipeReading.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/XmlParser.hpp"

namespace brivel {

namespace {

constexpr std::size_t documentCap = 16'777'216;

constexpr std::string_view unreadable = "无法读取 DOCX。请确认文档未加密、未损坏，或用 Word 另存为 .docx 后重试。";
constexpr std::string_view textless = "DOCX 正文没有可提取的文字。扫描件或图片请直接发截图。";
constexpr std::string_view tooLarge = "DOCX 正文结构过大，请拆分文档后再添加。";

constexpr std::string_view transitionalWord = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view strictWord = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view compatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

bool contains(const Data& bytes, std::string_view needle) {
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

}  // namespace

// Word files come in a transitional and a strict form with different namespaces. Comparing the
// namespace rather than the prefix accepts both.
bool DocxText::word(std::string_view space) { return space == transitionalWord || space == strictWord; }

Data DocxText::documentXML(const Data& data, const Cancellation& cancellation) {
    // Declared before `process` and so destroyed after it: the input file stays in place until
    // unzip has ended, also when an exception leaves the function.
    const TemporaryFolder folder("brivel-docx-");
    const auto input = folder.path() / "input.docx";
    Files::writeFileAtomically(input, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));

    Pipe pipe;
    Process::Launch launch("/usr/bin/unzip", {"-p", "-P", "", input.string(), "word/document.xml"});
    launch.environment = Process::Environment{};
    launch.output = Process::Output::descriptor(pipe.writing.get());
    // Ends a still-running unzip with its tree when we stop reading early.
    Process process(std::move(launch));
    pipe.writing.reset();  // the child holds the only write end now, so its exit ends the reading

    Data xml;
    // A cancellation or a document past the cap throws, and the process ends unzip.
    readPipe(pipe.reading.get(), "unzip", cancellation, std::nullopt, [&](std::string_view piece) {
        // The size is checked before the copy, so `xml` never grows past the cap. With 16,777,000
        // bytes held, a piece of 4,096 would make 16,781,096 and throws.
        if (xml.size() + piece.size() > documentCap) throw ClientError(std::string(tooLarge));
        xml.insert(xml.end(), piece.begin(), piece.end());
        return true;
    });
    pipe.reading.reset();
    // The wait comes after the pipe is drained; the other way round, unzip could block on a full
    // pipe and never exit.
    if (!process.wait().succeeded()) throw ClientError(std::string(unreadable));
    return xml;
}

Data DocxText::extract(const Data& data, const Cancellation& cancellation) {
    static constexpr std::uint8_t zipSignature[] = {0x50, 0x4B, 0x03, 0x04};
    // The length test must come first, as `std::equal` would otherwise read past the end of short
    // input.
    if (data.size() < 4 || !std::equal(std::begin(zipSignature), std::end(zipSignature), data.begin())) {
        throw ClientError(std::string(unreadable));
    }
    const Data xml = documentXML(data, cancellation);
    // In UTF-16 the letters of "<!DOCTYPE" are separated by zero bytes and the search would miss
    // them, so any zero byte is refused as well. Without a DOCTYPE, the document cannot declare
    // entities of its own.
    if (std::ranges::find(xml, std::uint8_t{0}) != xml.end() || contains(xml, "<!DOCTYPE")) {
        throw ClientError(std::string(unreadable));
    }

    DocxText delegate;
    XmlParser parser({
        [&](std::string_view name, std::string_view space) { delegate.started(name, space); },
        [&](std::string_view name, std::string_view space) { delegate.ended(name, space); },
        [&](std::string_view characters) { delegate.found(characters); },
    });
    const bool parsed =
        parser.parse(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()), true);
    if (!parsed || !delegate.hasBody) throw ClientError(std::string(unreadable));
    const std::string body = Text::trimmed(delegate.text);
    if (body.empty()) throw ClientError(std::string(textless));
    return Data(body.begin(), body.end());
}

void DocxText::started(std::string_view name, std::string_view space) {
    // Every start tag inside dropped content counts, whatever its namespace, so that the matching
    // end tags lead back to 0. A `del` holding a run with one text element goes 1, 2, 3 and then
    // 2, 1, 0.
    if (skipped >= 1) {
        ++skipped;
        return;
    }
    // This test stands before the namespace check, which would return early for an element that is
    // not Word's.
    if (name == "Fallback" && space == compatibility) {
        skipped = 1;
        return;
    }
    if (!word(space)) return;
    if (name == "body") {
        inBody = true;
        hasBody = true;
    }
    if (!inBody) return;
    // Moved text stands in the file twice, at its old and its new place; dropping `moveFrom` keeps
    // the new one.
    if (name == "del" || name == "moveFrom") skipped = 1;
    else if (name == "t") inText = true;
    else if (name == "tab") text += '\t';
    else if (name == "br" || name == "cr") text += '\n';
    else if (name == "noBreakHyphen") text += "\u2011";
}

void DocxText::ended(std::string_view name, std::string_view space) {
    if (skipped >= 1) {
        --skipped;
        return;
    }
    if (!inBody || !word(space)) return;
    if (name == "t") {
        inText = false;
    } else if (name == "p") {
        text += '\n';
    } else if (name == "tc") {
        // The last paragraph's newline in a cell becomes the tab between cells, and the row's last
        // tab becomes its newline. Cells "A" and "B" grow as "A\n", "A\t", "A\tB\n", "A\tB\t" and
        // end as "A\tB\n".
        if (text.ends_with('\n')) text.pop_back();
        text += '\t';
    } else if (name == "tr") {
        if (text.ends_with('\t')) text.pop_back();
        text += '\n';
    } else if (name == "body") {
        inBody = false;
    }
}

void DocxText::found(std::string_view characters) {
    // Characters outside a text element, such as indentation between tags, are ignored. Appending
    // matters because a parser may deliver one text in several pieces.
    if (inText && skipped == 0) text += characters;
}

}  // namespace brivel
