#include "BrivelCore/Devices/DeviceCard.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t largestCard = 199'999;  // bytes

}  // namespace

std::string DeviceCard::name() const {
    for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) {
        if (line.starts_with("# ")) return Text::trimmedOfWhitespace(line.substr(2));
    }
    return file.stem().string();
}

bool DeviceCard::exposed() const { return SessionCatalog::secret().contains(text); }

std::vector<DeviceCard> DeviceCard::load(const fs::path& project) {
    std::vector<DeviceCard> cards;
    std::error_code error;
    fs::directory_iterator entries(project / folder, error);
    // A project without cards, or a path that is no folder, simply has none.
    if (error) return cards;
    for (const fs::directory_entry& entry : entries) {
        const std::string fileName = entry.path().filename().string();
        if (fileName.starts_with(".") || entry.path().extension() != ".md" || fileName == "说明.md") continue;
        std::error_code sizeError;
        const std::uintmax_t size = fs::file_size(entry.path(), sizeError);
        if (!sizeError && size > largestCard) continue;
        try {
            std::string text = Files::readFile(entry.path());
            if (Text::isValidUTF8(text)) cards.push_back(DeviceCard{entry.path(), std::move(text)});
        } catch (const fs::filesystem_error&) {
            // A card that cannot be read is left out, as a missing one would be.
        }
    }
    std::vector<std::pair<std::string, DeviceCard>> named;  // each card beside its name, read once
    named.reserve(cards.size());
    for (DeviceCard& card : cards) named.emplace_back(card.name(), std::move(card));
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return Text::localizedStandardCompare(a.first, b.first) < 0; });
    for (std::size_t i = 0; i < named.size(); ++i) cards[i] = std::move(named[i].second);
    return cards;
}

}  // namespace brivel
