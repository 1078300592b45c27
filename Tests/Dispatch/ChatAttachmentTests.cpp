/*
 * Checks which files ChatFile admits as chat attachments and what it says when it refuses one. The
 * refusal() helper turns the ClientError of a constructor into its message, so one comparison
 * shows both that a file was refused and which rule refused it. Content comes from literal bytes,
 * from pngClaiming(), or from files that AttachmentFixtures makes with ffmpeg, ps2pdf and qpdf.
 * Admission by path is tested apart from admission by name and bytes, because the two report an
 * oversized file differently.
 */
#include "BrivelCore/Workspace/ChatFile.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "BrivelCore/Foundation/Bitmap.hpp"
#include "Dispatch/AttachmentFixtures.hpp"

namespace brivel {
namespace {

using testing::AttachmentFixtures;

// The refusal texts are compared whole, so a new wording in the core must be repeated here. This
// one stands for a bad name, for empty content and for oversized content alike.
const std::string refusedFile = "文件为空、超过大小限制 或可能是凭证，请检查后重新选择。";
const std::string pickedTooLarge = "视频限 32 MB，其他普通文件限 8 MB。";
const std::string acceptedKinds = "支持 Word（.docx）、文字型 PDF、PNG、JPEG、GIF、MP4、MOV、M4V、UTF-8 文本和源码。";
const std::string badPicture = "图片损坏或分辨率过大。";
const std::string badPdf = "PDF 加密、超过 100 页或无可提取文字，请改发页面截图。";
const std::string setLimits = "最多 6 个不同附件，共 48 MB，非视频共 16 MB，文字合计不超过 128 KB。";

Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

// The sentence a refusal carries; empty when the file was admitted.
std::string refusal(const std::string& name, const Data& bytes) {
    // Another exception type is not caught here, so it fails the test instead of passing for a
    // refusal.
    try {
        ChatFile file(name, bytes);
        return "";
    } catch (const ClientError& error) {
        return error.message();
    }
}

// A real PNG whose header is rewritten to claim another size, its checksum made right again.
Data pngClaiming(std::uint32_t width, std::uint32_t height) {
    Bitmap bitmap{2, 2, std::vector<std::uint8_t>(16, 200)};
    Data png = bitmap.png();
    for (int i = 0; i < 4; ++i) {
        // PNG stores numbers high byte first. Width sits at offset 16 and height at 20, behind the
        // 8-byte signature, the chunk length and the type IHDR. For 16000 (0x3E80) the shifts by
        // 24, 16, 8 and 0 write 00 00 3E 80.
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // A chunk's checksum covers its type and data but not its length, here 4 + 13 = 17 bytes from
    // offset 12, and is stored behind them at 29. If it were left stale, a refusal could come from
    // the checksum instead of the claimed size.
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), &png[12], 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

TEST(ChatAttachmentAdmissionTest, NamesAreCheckedBeforeTheContent) {
    const Data text = bytesOf("plain text\n");
    // The content is good text throughout, so the name alone decides. A name that merely ends in
    // .ENV passes, while .env and .env.local below do not.
    EXPECT_EQ(refusal("Notes.ENV", text), "");
    // ID_RSA and server.PEM show that letter case does not matter. The last four are an empty
    // name, a path separator, a control character and an invisible zero-width space.
    for (const char* name : {".env", ".env.local", "ID_RSA", "id_ed25519", "auth.json", "server.PEM", "a.key",
                                   "cert.p12", "cert.pfx", "", "a/b.txt", "tab\there.txt", "zw\u200Bj.txt"}) {
        EXPECT_EQ(refusal(name, text), refusedFile) << name;
    }
    EXPECT_EQ(refusal("empty.txt", {}), refusedFile);
}

TEST(ChatAttachmentAdmissionTest, TextMustBeUTF8WithoutZeroBytes) {
    const ChatFile file("main.cpp", bytesOf("int main() { return 0; }\n"));
    EXPECT_FALSE(file.ref.image);
    EXPECT_EQ(file.ref.motion, std::nullopt);
    EXPECT_EQ(file.ref.size, 25);
    EXPECT_EQ(file.ref.checksum.size(), 32u);
    // A stored reference and its bytes can be made into a file again, and the bytes come back
    // unchanged.
    EXPECT_EQ(ChatFile(file.ref, file.bytes).bytes, file.bytes);
    // The explicit length 3 keeps the zero byte and the b; without it the string would end after
    // the a.
    EXPECT_EQ(refusal("zero.txt", bytesOf(std::string("a\0b", 3))), acceptedKinds);
    // 0xC3 opens a two-byte UTF-8 sequence, and nothing follows it.
    EXPECT_EQ(refusal("bad.txt", bytesOf("caf\xC3")), acceptedKinds);
    // One byte over 128 KB (128 × 1024 = 131072).
    EXPECT_EQ(refusal("long.txt", Data(131'073, 'a')), setLimits);
}

TEST(ChatAttachmentAdmissionTest, SizeLimitsForPickedFilesAndForContent) {
    AttachmentFixtures fixtures;
    // The claimed 10×10 is harmless, so the size of the data is what gets this picture refused:
    // 9,000,000 bytes is more than 8 MB (8,388,608).
    Data big = pngClaiming(10, 10);
    big.resize(9'000'000, 0);
    fixtures.write("big.png", std::string_view(reinterpret_cast<const char*>(big.data()), big.size()));
    try {
        ChatFile picked(fixtures.folder() / "big.png");
        FAIL() << "admitted";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), pickedTooLarge);
    }
    // The same bytes handed over directly meet the limit for content, which has another message
    // than the limit for picked files.
    EXPECT_EQ(refusal("big.png", big), refusedFile);

    Data movie(9'000'000, 0);
    // The literal is split because f is a hex digit and would otherwise be read as part of \x18.
    // The count of 8 is needed since the text begins with zero bytes. They form a box header: a
    // four-byte size of 24, then the type.
    std::copy_n("\0\0\0\x18" "ftyp", 8, movie.begin());
    fixtures.write("big.mp4", std::string_view(reinterpret_cast<const char*>(movie.data()), movie.size()));
    const ChatFile video(fixtures.folder() / "big.mp4");
    EXPECT_EQ(video.ref.motion, ChatAttachment::Motion::video);
    EXPECT_EQ(video.ref.name, "big.mp4");

    // The target is the video admitted just above, so the refusal is due to the link itself.
    std::filesystem::create_symlink(fixtures.folder() / "big.mp4", fixtures.folder() / "link.mp4");
    EXPECT_THROW(ChatFile(fixtures.folder() / "link.mp4"), ClientError);
    try {
        ChatFile folder(fixtures.folder());
        FAIL() << "admitted a folder";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "请选择本地文件。");
    }
    // A missing file surfaces as the error of the filesystem library, not as a ClientError, so a
    // caller that catches just ClientError will not see it.
    EXPECT_THROW(ChatFile(fixtures.folder() / "missing.txt"), std::filesystem::filesystem_error);
}

TEST(ChatAttachmentAdmissionTest, VideosAreKnownByTheirFirstBox) {
    Data wide(64, 1);
    // A box of size 8 is nothing but its header. Here w is no hex digit, so \x08 ends by itself
    // and the literal needs no split.
    std::copy_n("\0\0\0\x08wide", 8, wide.begin());
    const ChatFile clip("clip.mov", wide);
    EXPECT_EQ(clip.ref.motion, ChatAttachment::Motion::video);
    EXPECT_FALSE(clip.ref.image);
    EXPECT_EQ(clip.bytes, wide);
    EXPECT_EQ(refusal("clip.txt", wide), acceptedKinds);  // the zero bytes fail the text rule
    // Five bytes cannot hold the 8-byte box header. The next case is long enough, but the type at
    // offset 4 reads abcd.
    EXPECT_EQ(refusal("clip.mp4", bytesOf("short")), "请选择有效的 MP4、MOV 或 M4V 视频。");
    EXPECT_EQ(refusal("clip.m4v", bytesOf("0123abcd89ab")), "请选择有效的 MP4、MOV 或 M4V 视频。");
}

TEST(ChatAttachmentAdmissionTest, PicturesAreCheckedByTheirHeaders) {
    AttachmentFixtures fixtures;
    fixtures.ffmpeg("-f lavfi -i testsrc=size=64x48 -frames:v 1 real.png");
    fixtures.ffmpeg("-f lavfi -i testsrc=size=64x48 -frames:v 1 real.jpg");
    fixtures.ffmpeg("-f lavfi -i testsrc=size=64x48:rate=5 -t 1 real.gif");
    fixtures.ffmpeg("-f lavfi -i testsrc=size=64x48 -frames:v 1 real.tiff");

    const ChatFile png("c.png", fixtures.bytes("real.png"));
    EXPECT_TRUE(png.ref.image);
    EXPECT_EQ(png.ref.motion, std::nullopt);
    EXPECT_EQ(png.ref.label(), "c.png");
    EXPECT_EQ(png.imageData(), fixtures.bytes("real.png"));
    const ChatFile jpeg("photo.jpg", fixtures.bytes("real.jpg"));
    EXPECT_TRUE(jpeg.ref.image);
    const ChatFile gif("a.GIF", fixtures.bytes("real.gif"));
    EXPECT_EQ(gif.ref.motion, ChatAttachment::Motion::gif);
    EXPECT_EQ(gif.ref.label(), "a.GIF（仅发送首帧）");
    // A well-formed picture of a kind that is not supported falls through to the general message,
    // not to the one for broken pictures.
    EXPECT_EQ(refusal("scan.tiff", fixtures.bytes("real.tiff")), acceptedKinds);
    // The content decides, not the name.
    EXPECT_TRUE(ChatFile("picture.txt", fixtures.bytes("real.png")).ref.image);

    struct Case {
        std::uint32_t width, height;
        bool admitted;
    };
    // The first row is exactly 40,000,000 pixels on a side of 16000, and passes. 16001×10 has few
    // pixels but too long a side; 8000×5001 has sides in range but 40,008,000 pixels. The data
    // still describes 2×2 pixels, so the admitted row also shows that the claim is not compared
    // with it.
    for (const Case& c : {Case{16'000, 2'500, true}, Case{16'001, 10, false}, Case{8'000, 5'001, false},
                          Case{0, 10, false}, Case{20'000, 20'000, false}}) {
        EXPECT_EQ(refusal("claim.png", pngClaiming(c.width, c.height)), c.admitted ? "" : badPicture)
            << c.width << "×" << c.height;
    }

    for (const std::string& name : {std::string("real.png"), std::string("real.jpg"), std::string("real.gif")}) {
        const Data whole = fixtures.bytes(name);
        // Half a file keeps its header but loses its end.
        const Data half(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
        EXPECT_EQ(refusal(name, half), badPicture) << name;
        Data damaged = whole;
        damaged[whole.size() / 2] ^= 0xFF;
        // JPEG and GIF have no checksum over their data, so a flipped byte there may go unnoticed
        // and nothing is expected of it.
        if (name == "real.png") {  // its chunk checksum fails
            EXPECT_EQ(refusal(name, damaged), badPicture);
        }
    }
}

TEST(ChatAttachmentAdmissionTest, APictureWithoutImageDataIsRefused) {
    // Each structure is whole, from its header to its end marker, but holds nothing to show.
    const Data png = Bitmap{2, 2, std::vector<std::uint8_t>(16, 200)}.png();
    Data pngWithoutData;
    // 33 bytes are the 8-byte signature plus IHDR (4 length, 4 type, 13 data, 4 checksum); 12 are
    // IEND, which has no data.
    pngWithoutData.reserve(33 + 12);
    pngWithoutData.insert(pngWithoutData.end(), png.begin(), png.begin() + 33);  // the signature and IHDR
    pngWithoutData.insert(pngWithoutData.end(), png.end() - 12, png.end());      // IEND
    const Data frame = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03,
                        0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};  // SOF0, 16×16
    const Data scan = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0x12, 0x34};
    const auto jpeg = [](std::initializer_list<Data> parts) {
        Data bytes = {0xFF, 0xD8};
        for (const Data& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
        bytes.insert(bytes.end(), {0xFF, 0xD9});
        return bytes;
    };
    const Data gifWithoutData = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0,  // the screen
                                 0x2C, 0, 0, 0, 0, 16, 0, 16, 0, 0, 2, 0,              // an image of no data
                                 0x3B};
    const struct {
        const char* name;
        // Both parts are present in the second case, but the scan comes before the frame that
        // describes it.
        Data bytes;
    } cases[] = {{"frame only.jpg", jpeg({frame})}, {"scan first.jpg", jpeg({scan, frame})},
                 {"no IDAT.png", pngWithoutData}, {"no data.gif", gifWithoutData}};
    // Start marker 2, frame 19 and end marker 2 make 23, which proves that the helper joined the
    // parts as meant.
    ASSERT_EQ(cases[0].bytes.size(), 23u);
    for (const auto& c : cases) EXPECT_EQ(refusal(c.name, c.bytes), badPicture) << c.name;
    // The same frame with its scan is a picture.
    EXPECT_EQ(refusal("scanned.jpg", jpeg({frame, scan})), "");
}

TEST(ChatAttachmentAdmissionTest, PdfsAreStoredAsTheirText) {
    AttachmentFixtures fixtures;
    fixtures.write("one.ps", "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                             "72 720 moveto (Quarterly figures) show\n72 680 moveto (second line) show\nshowpage\n");
    // The loop runs from 1 to 101 and shows a page each time, one page over the limit of 100.
    fixtures.write("many.ps", "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                              "1 1 101 { pop 72 720 moveto (page) show showpage } for\n");
    // A drawn line makes a valid page from which no text can be extracted.
    fixtures.write("blank.ps", "%!PS\nnewpath 72 72 moveto 200 200 lineto stroke\nshowpage\n");
    fixtures.run("ps2pdf one.ps one.pdf && ps2pdf many.ps many.pdf && ps2pdf blank.ps blank.pdf");
    // The file cannot be opened without its user password, which ChatFile is never given.
    fixtures.run("qpdf --encrypt secret owner 256 -- one.pdf locked.pdf");

    const ChatFile pdf("b.pdf", fixtures.bytes("one.pdf"));
    const std::string text(pdf.bytes.begin(), pdf.bytes.end());
    EXPECT_NE(text.find("Quarterly figures"), std::string::npos) << text;
    EXPECT_NE(text.find("second line"), std::string::npos);
    EXPECT_FALSE(pdf.ref.image);
    // Size counts the extracted text that is kept, not the PDF that was handed in.
    EXPECT_EQ(pdf.ref.size, static_cast<std::int64_t>(pdf.bytes.size()));
    EXPECT_EQ(pdf.ref.label(), "b.pdf（提取文字）");

    EXPECT_EQ(refusal("locked.pdf", fixtures.bytes("locked.pdf")), badPdf);
    EXPECT_EQ(refusal("many.pdf", fixtures.bytes("many.pdf")), badPdf);
    EXPECT_EQ(refusal("blank.pdf", fixtures.bytes("blank.pdf")), badPdf);
    EXPECT_EQ(refusal("garbage.pdf", bytesOf("%PDF-1.7\nnothing of a document follows\n\x01\x02")), badPdf);
    const Data whole = fixtures.bytes("one.pdf");
    EXPECT_EQ(refusal("cut.pdf", Data(whole.begin(), whole.begin() + 200)), badPdf);
    // The same bytes under another name are no text file.
    EXPECT_EQ(refusal("b.bin", whole), acceptedKinds);
}

}  // namespace
}  // namespace brivel
