#include "BrivelCore/Foundation/PdfDocument.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <mutex>

#include "BrivelCore/Foundation/BoundedWorker.hpp"

namespace brivel {

struct PdfDocument::Storage {
    Data data;  // poppler reads the bytes in place for as long as the document lives
    std::unique_ptr<poppler::document> document;
};

namespace {

void quietly(const std::string&, void*) {
    // Damaged files make poppler talk on standard error; the caller learns of failures from results.
}

}  // namespace

std::optional<PdfDocument> PdfDocument::open(Data data) {
    static std::once_flag silenced;
    std::call_once(silenced, [] { poppler::set_debug_error_function(quietly, nullptr); });
    if (data.empty() || data.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    auto storage = std::make_unique<Storage>();
    storage->data = std::move(data);
    storage->document.reset(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(storage->data.data()), static_cast<int>(storage->data.size())));
    if (!storage->document) return std::nullopt;
    return PdfDocument(std::move(storage));
}

PdfDocument::PdfDocument(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;

bool PdfDocument::locked() const { return storage_->document->is_locked(); }

int PdfDocument::pages() const { return storage_->document->pages(); }

std::optional<std::string> PdfDocument::text() const {
    std::string text;
    const int count = pages();
    for (int index = 0; index < count; ++index) {
        const std::unique_ptr<poppler::page> page(storage_->document->create_page(index));
        if (!page) return std::nullopt;
        const poppler::byte_array utf8 = page->text().to_utf8();
        if (index > 0) text += '\n';
        text.append(utf8.begin(), utf8.end());
    }
    return text;
}

std::optional<std::string> PdfDocument::boundedText(const Data& data, const Limits& limits,
                                                   const Cancellation& cancellation) {
    // What poppler inflates is held in memory: at most 1 GiB more than the copy of the parent.
    const BoundedWorker::Limits bounds{.time = limits.time, .memory = std::size_t{1} << 30, .answerBytes = limits.textBytes};
    BoundedWorker::Result read = BoundedWorker::run(
        "the PDF reader", bounds,
        [&](const BoundedWorker::Answer& answer) {
            const auto document = PdfDocument::open(data);
            if (!document || document->locked() || document->pages() > limits.pages) return 1;
            const std::optional<std::string> text = document->text();
            if (!text) return 1;
            answer(*text);
            return 0;
        },
        cancellation);
    switch (read.end) {
        case BoundedWorker::End::done:
        case BoundedWorker::End::tooLong: return std::move(read.answer);
        case BoundedWorker::End::failed:
        case BoundedWorker::End::memory:
        case BoundedWorker::End::crashed:
        case BoundedWorker::End::late: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace brivel
