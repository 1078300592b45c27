#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// One Markdown card describing a machine the team looks after; a project keeps its cards in the
// folder "设备运维" directly inside it. The cards are read on demand, never stored elsewhere.
struct DeviceCard {
    static constexpr std::string_view folder = "设备运维";

    std::filesystem::path file;
    std::string text;

    // The rest of the first line that begins with "# ", trimmed of blanks; without such a line the
    // file name without its extension.
    std::string name() const;
    // Whether the card holds what it must not: text that the session history's secret pattern
    // finds (a password, private key or token).
    bool exposed() const;

    // The cards of a project: the files "*.md" (extension exactly so) in its card folder, hidden
    // files, "说明.md" and files of 200,000 bytes or more left out, read as UTF-8 (a file that
    // cannot be read, or is not UTF-8, is skipped), sorted by name as a file browser sorts (a
    // stable sort). A missing or unreadable folder gives no cards; never fails.
    static std::vector<DeviceCard> load(const std::filesystem::path& project);

    bool operator==(const DeviceCard&) const = default;
};

}  // namespace brivel
