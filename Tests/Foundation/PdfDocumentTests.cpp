#include <gtest/gtest.h>

#include <thread>

#include "BrivelCore/Foundation/PdfDocument.hpp"
#include "Support/PdfFixture.hpp"

namespace brivel::testing {
namespace {

using namespace std::chrono_literals;

TEST(PdfDocumentTest, BoundedTextIsTheDocumentsOwnText) {
    const Data pdf = sharedContentPdf(3, 10, "hello pages");
    const std::optional<std::string> text = PdfDocument::boundedText(pdf, {});
    ASSERT_TRUE(text);
    EXPECT_EQ(text, PdfDocument::open(pdf)->text());
    EXPECT_NE(text->find("hello pages"), std::string::npos);

    // Refused alike: what does not open, more pages than allowed.
    EXPECT_EQ(PdfDocument::boundedText(Data{0x25, 0x50, 0x44, 0x46, 0x2D, 0x31, 0x2E, 0x37, 0x0A}, {}), std::nullopt);
    EXPECT_EQ(PdfDocument::boundedText(pdf, {.pages = 2}), std::nullopt);
    // A text past the bound comes back cut just past it.
    EXPECT_EQ(PdfDocument::boundedText(pdf, {.textBytes = 4}), text->substr(0, 5));
}

TEST(PdfDocumentTest, AShapeThatKeepsTheReaderBusyIsStoppedAtItsTime) {
    // A hundred pages that share one stream of a million operators: the reader would read it a
    // hundred times over. Stopped at the bound of time, it counts as unreadable.
    const Data pdf = sharedContentPdf(100, 1'000'000);
    ASSERT_LT(pdf.size(), 64'000u);
    EXPECT_EQ(PdfDocument::boundedText(pdf, {.time = 300ms}), std::nullopt);

    // A cancellation stops it too, before or while it reads.
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(PdfDocument::boundedText(pdf, {}, cancelled.get_token()), CancellationError);
    std::stop_source later;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(100ms);
        later.request_stop();
    });
    EXPECT_THROW(PdfDocument::boundedText(pdf, {}, later.get_token()), CancellationError);
}

}  // namespace
}  // namespace brivel::testing
