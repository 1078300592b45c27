/*
 * Feeds packages made with the real zip tool to DocxText::extract and compares the text or the
 * refusal. The fixture writes the XML parts to disk, zips them and hands back the bytes, so the
 * tests cover unpacking as well as parsing. TMPDIR points to a private folder for the whole test,
 * and TearDown expects it to be empty, which also covers the paths that throw. Some tests go
 * through ChatFile too, where the extracted text replaces the document and has to meet the limit
 * for text.
 */
#include "BrivelCore/Dispatch/DocxText.hpp"

#include <gtest/gtest.h>

#include <string>

#include "BrivelCore/Workspace/ChatFile.hpp"
#include "Dispatch/AttachmentFixtures.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

using testing::AttachmentFixtures;

const std::string unreadable = "无法读取 DOCX。请确认文档未加密、未损坏，或用 Word 另存为 .docx 后重试。";
const std::string textless = "DOCX 正文没有可提取的文字。扫描件或图片请直接发截图。";
const std::string tooLarge = "DOCX 正文结构过大，请拆分文档后再添加。";

const std::string contentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";

// Wraps a body in a complete document part. It declares the prefixes used by the bodies, since an
// undeclared prefix would make the XML invalid for a reason the test doesn't mean.
std::string document(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
           R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
           R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><w:body>)" +
           body + "</w:body></w:document>";
}

class DocxTextTest : public ::testing::Test {
protected:
    // A package with `[Content_Types].xml` and, unless none is given, `word/document.xml`, zipped
    // by the real zip with `options`.
    Data package(const std::optional<std::string>& xml, const std::string& options = "") {
        // The counter gives each package its own folder, so a test can build several without
        // mixing their parts.
        const std::string name = "doc" + std::to_string(++count_);
        fixtures_.write(name + "/[Content_Types].xml", contentTypes);
        if (xml) fixtures_.write(name + "/word/document.xml", *xml);
        // Zips from inside the folder so that entry names start at the package root, as in
        // word/document.xml.
        fixtures_.run("cd " + name + " && zip -q -X -r " + options + " ../" + name + ".docx .");
        return fixtures_.bytes(name + ".docx");
    }

    static std::string text(const Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

    // An empty string means the extraction succeeded. A CancellationError isn't caught here and
    // passes through to the test.
    static std::string refusal(const Data& bytes) {
        try {
            DocxText::extract(bytes);
            return "";
        } catch (const ClientError& error) {
            return error.message();
        }
    }

    // Runs before the members are destroyed, so the private folder still exists and can be
    // searched.
    void TearDown() override {
        // Every call removed its private folder.
        for (const auto& entry : std::filesystem::directory_iterator(temporary_.path())) {
            ADD_FAILURE() << "left behind: " << entry.path();
        }
    }

    // The order of these members counts. The folder has to exist before the environment uses its
    // path, and reverse destruction ends the TMPDIR setting before the folder goes away.
    AttachmentFixtures fixtures_;
    TemporaryFolder temporary_{"brivel-tmp-"};
    testing::ScopedEnvironment environment_{{"TMPDIR", temporary_.path().string()}};
    int count_ = 0;
};

TEST_F(DocxTextTest, BodyTextKeepsParagraphsTablesAndInsertionsAndDropsDeletionsAndFallbacks) {
    // Empty paragraphs at both ends vanish, but the one before 结尾 stays as a blank line. Cells are
    // joined by tabs and rows by line breaks. Ordinary text inside a deletion or at the source of
    // a move is dropped too, and the box text appears once because the fallback is skipped.
    const std::string body =
        "<w:p/><w:p/>"
        "<w:p><w:r><w:t>开头</w:t></w:r><w:del><w:r><w:delText>删掉</w:delText><w:t>旧字</w:t></w:r></w:del>"
        "<w:ins><w:r><w:t>新增</w:t></w:r></w:ins><w:moveFrom><w:r><w:t>移走</w:t></w:r></w:moveFrom></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B</w:t></w:r></w:p></w:tc></w:tr>"
        "<w:tr><w:tc><w:p><w:r><w:t>C</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>D</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:r><w:t>图框文字</w:t></w:r></mc:Choice>"
        "<mc:Fallback><w:r><w:t>图框文字</w:t></w:r></mc:Fallback></mc:AlternateContent></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:noBreakHyphen/>"
        "<w:t>d</w:t><w:cr/><w:t>&lt;e&amp;f&gt;</w:t></w:r></w:p>"
        "<w:p/><w:p><w:r><w:t>结尾</w:t></w:r></w:p><w:p/><w:sectPr/>";
    const Data docx = package(document(body));
    EXPECT_EQ(text(DocxText::extract(docx)),
              "开头新增\nA\tB\nC\tD\n图框文字\na\tb\nc\u2011d\n<e&f>\n\n结尾");

    // The extension is in capitals to show that its case doesn't matter.
    const ChatFile file("Report.DOCX", docx);
    EXPECT_EQ(text(file.bytes), text(DocxText::extract(docx)));
    EXPECT_FALSE(file.ref.image);
    EXPECT_EQ(file.ref.label(), "Report.DOCX（提取文字）");
}

TEST_F(DocxTextTest, TheStrictNamespaceCountsAndForeignElementsDoNot) {
    const std::string strict = R"(<?xml version="1.0"?><w:document xmlns:w="http://purl.oclc.org/ooxml/wordprocessingml/main">)"
                               "<w:body><w:p><w:r><w:t>严格</w:t></w:r></w:p></w:body></w:document>";
    EXPECT_EQ(text(DocxText::extract(package(strict))), "严格");
    // The same element names in another namespace count as no document, so the refusal is the one
    // for unreadable files, not the one for missing text.
    const std::string foreign = R"(<?xml version="1.0"?><x:document xmlns:x="urn:other"><x:body><x:p><x:t>别的</x:t></x:p></x:body></x:document>)";
    EXPECT_EQ(refusal(package(foreign)), unreadable);  // no Word body at all
}

TEST_F(DocxTextTest, RefusesWhatIsNoReadableDocument) {
    EXPECT_EQ(refusal(Data{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), unreadable);  // a Word 97 file
    EXPECT_EQ(refusal(package(std::nullopt)), unreadable);                              // no word/document.xml
    EXPECT_EQ(refusal(package(document("<w:p><w:r><w:t>x</w:t></w:r></w:p>"), "-P secret")), unreadable);
    // The substr(55) removes the XML declaration written by document(), which is 55 characters
    // long, because the string already starts with one and a second would be malformed. If that
    // declaration changes, this number has to change with it, or the test would pass for the wrong
    // reason.
    const std::string doctype = R"(<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY e "展开">]>)" +
                                document("<w:p><w:r><w:t>&e;</w:t></w:r></w:p>").substr(55);
    EXPECT_EQ(refusal(package(doctype)), unreadable);
    EXPECT_EQ(refusal(package(document("<w:p><w:r><w:t>未闭合</w:r></w:p>"))), unreadable);
    const Data whole = package(document("<w:p><w:r><w:t>完整</w:t></w:r></w:p>"));
    // A zip keeps its directory at the end, so half a file has lost it.
    EXPECT_EQ(refusal(Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))), unreadable);
}

TEST_F(DocxTextTest, ABodyWithoutTextIsRefused) {
    const std::string pictureOnly = "<w:p><w:r><w:drawing/></w:r></w:p><w:p/>";
    EXPECT_EQ(refusal(package(document(pictureOnly))), textless);
    // Text made only of blanks counts as no text, even though a text element is present.
    EXPECT_EQ(refusal(package(document("<w:p><w:r><w:t>   </w:t></w:r></w:p>"))), textless);
}

TEST_F(DocxTextTest, AZipBombStopsAtTheCap) {
    // 20 MiB of XML that deflates to a few kilobytes.
    std::string xml = document("<w:p><w:r><w:t>");
    // Takes off the closing tags so that the filler lands inside the open text element; all of
    // them are added again afterwards.
    xml.erase(xml.size() - std::string("</w:body></w:document>").size());
    xml.append(20 * 1024 * 1024, 'a');
    xml += "</w:t></w:r></w:p></w:body></w:document>";
    const Data bomb = package(xml);
    // Shows that the archive itself is small, so the refusal has to come from the unpacked size.
    ASSERT_LT(bomb.size(), 200'000u);
    EXPECT_EQ(refusal(bomb), tooLarge);
    // A cancellation stops the unpacking, of the bomb and through admission alike.
    std::stop_source cancelled;
    // The stop is requested before the calls, so both must report the cancellation and not the
    // size.
    cancelled.request_stop();
    EXPECT_THROW(DocxText::extract(bomb, cancelled.get_token()), CancellationError);
    EXPECT_THROW(ChatFile("bomb.docx", bomb, cancelled.get_token()), CancellationError);
}

TEST_F(DocxTextTest, ExtractedTextMustKeepTheTextLimit) {
    // 200 paragraphs of 1,000 characters give about 200,000 bytes of text, above the 128 KB limit
    // of 131,072, from an archive under 20,000 bytes. The limit therefore applies to the extracted
    // text.
    const std::string paragraph = "<w:p><w:r><w:t>" + std::string(1'000, 'x') + "</w:t></w:r></w:p>";
    std::string body;
    for (int i = 0; i < 200; ++i) body += paragraph;
    const Data docx = package(document(body));
    ASSERT_LT(docx.size(), 20'000u);
    try {
        ChatFile file("big.docx", docx);
        FAIL() << "admitted";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "最多 6 个不同附件，共 48 MB，非视频共 16 MB，文字合计不超过 128 KB。");
    }
}

}  // namespace
}  // namespace brivel
