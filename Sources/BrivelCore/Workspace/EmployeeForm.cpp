#include "BrivelCore/Workspace/EmployeeForm.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"

namespace brivel {

namespace {

constexpr std::size_t jobLimit = 1500;
constexpr std::size_t keywordCountLimit = 30;
constexpr std::size_t keywordLengthLimit = 40;
// Whole UTF-8 sequences, so a byte search never matches inside another character.
constexpr std::array<std::string_view, 6> keywordSeparators = {",", "，", ";", "；", "、", "\n"};

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (const auto& piece : pieces) {
        if (!text.empty()) text += separator;
        text += piece;
    }
    return text;
}

// The keywords of the editable text: cut at every separator, trimmed, empty pieces dropped, and
// a piece that repeats an earlier one without regard to case dropped (the first spelling wins).
std::vector<std::string> keywords(std::string_view words) {
    std::vector<std::string> kept;
    std::vector<std::string> lowered;
    std::size_t start = 0;
    while (start <= words.size()) {
        std::size_t end = words.size();
        std::size_t separatorLength = 0;
        for (const auto separator : keywordSeparators) {
            const std::size_t found = words.find(separator, start);
            if (found < end) {
                end = found;
                separatorLength = separator.size();
            }
        }
        std::string piece = Text::trimmed(words.substr(start, end - start));
        if (!piece.empty()) {
            std::string lower = Text::lowercased(piece);
            if (std::find(lowered.begin(), lowered.end(), lower) == lowered.end()) {
                lowered.push_back(std::move(lower));
                kept.push_back(std::move(piece));
            }
        }
        if (separatorLength == 0) break;
        start = end + separatorLength;
    }
    return kept;
}

}  // namespace

EmployeeForm::EmployeeForm(std::optional<Role> role, const RoleState& state) : original_(std::move(role)) {
    if (original_) {
        name = original_->title;
        job = original_->responsibility;
        words = joined(original_->keywords, "，");
        avatar = original_->index;
        unit = original_->unit;
    }
    directory_ = state.directory;
    engine_ = state.engine;
    access = state.access();
    backups = state.backups();
    cached = state.isCached();
    handbook = state.handbook.value_or("");
    lead = state.lead;
}

void EmployeeForm::setEngine(Engine engine) {
    if (engine == engine_) return;
    engine_ = engine;
    access = EmployeeAccess::readOnly;
    std::erase_if(backups, [&](const BackupEngine& backup) { return backup.engine == engine; });
}

void EmployeeForm::setDirectory(std::optional<std::string> directory) {
    if (directory == directory_) return;
    directory_ = std::move(directory);
    access = EmployeeAccess::readOnly;
    for (auto& backup : backups) backup.write = false;
}

Role EmployeeForm::profile() const {
    // An employee's name follows the same rule as the secretary's; the avatar checked there is a
    // placeholder, this form's own avatar is checked below, after the job.
    std::string title = Role::secretary(name, EmployeeAvatar::robots.lower).title;

    std::string responsibility = Text::trimmed(job);
    const std::size_t jobLength = Text::characterCount(responsibility);
    if (jobLength < 1 || jobLength > jobLimit) throw ClientError("请填写 1–1500 字的岗位职责。");

    if (!EmployeeAvatar::supports(avatar)) throw ClientError(std::string(EmployeeAvatar::unknown));

    std::vector<std::string> list = keywords(words);
    const bool tooLong = std::any_of(list.begin(), list.end(), [](const std::string& keyword) {
        return Text::characterCount(keyword) > keywordLengthLimit;
    });
    if (list.size() > keywordCountLimit || tooLong) throw ClientError("最多 30 个关键词，每个不超过 40 字。");

    return Role{original_ ? original_->rawValue : id_.text(), std::move(title), std::move(responsibility),
                std::move(list), avatar, unit};
}

bool canGrant(const std::optional<std::string>& directory) {
    if (!directory || !directory->starts_with('/') || *directory == "/") return false;
    if (*directory == Paths::home().string()) return false;
    // Resolving fails for a path that does not exist, which could not be granted anyway.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(*directory, error);
    if (error || resolved.string() != *directory) return false;
    return std::filesystem::is_directory(resolved, error) && !error;
}

}  // namespace brivel
