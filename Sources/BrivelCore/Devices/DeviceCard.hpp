#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Vault/Credential.hpp"
#include "BrivelCore/Vault/KnownHost.hpp"

namespace brivel {

// One Markdown card describing a machine the team looks after; a project keeps its cards in the
// folder "设备运维" directly inside it. The cards are read on demand, never stored elsewhere.
//
// A card's head (the lines before the first "## " line) holds its fields, lines "- name：value"
// (full-width or ASCII colon); the rest are its notes. "Blanks" below are the tab and the Unicode
// space separators, U+3000 included, never a line break.
struct DeviceCard {
    static constexpr std::string_view folder = "设备运维";

    struct Field {
        std::string name;
        std::string value;

        bool operator==(const Field&) const = default;
    };

    std::filesystem::path file;
    std::string text;

    // The file name with its extension.
    std::string id() const { return file.filename().string(); }

    // The rest of the first line that begins with "# ", trimmed of blanks; without such a line the
    // file name without its extension.
    std::string name() const;
    // Every field line of the head, in line order: a line beginning "- " that holds a colon; the
    // first colon of either kind ends the name. Name and value are trimmed of blanks.
    std::vector<Field> fields() const;
    // The value of the first field of exactly this name; empty when there is none.
    std::string operator[](std::string_view name) const;
    // The "地址" items, each without a trailing ":22", in lower case.
    std::vector<std::string> places() const;
    // The "钥匙" items as written.
    std::vector<std::string> keys() const;
    // The "连接名" items, in lower case.
    std::vector<std::string> names() const;
    // From the first "## " line to the end, trimmed of blanks and line breaks; empty without one.
    std::string notes() const;
    // Whether the card holds what it must not: text that the session history's secret pattern
    // finds (a password, private key or token).
    bool exposed() const;

    // The whole text with the field `name` set to `value` (its line breaks turned into blanks).
    // The first head line beginning "- name：" or "- name:" is replaced, also by an empty value;
    // otherwise a value that is not empty goes on a new line after the head's last "- " line, or
    // on the second line when the head has none. The file is not written.
    std::string setting(std::string_view name, std::string_view value) const;

    // The cards of a project: the files "*.md" (extension exactly so) in its card folder, hidden
    // files, "说明.md" and files of 200,000 bytes or more left out, read as UTF-8 (a file that
    // cannot be read, or is not UTF-8, is skipped), sorted by name as a file browser sorts (a
    // stable sort). A missing or unreadable folder gives no cards; never fails.
    static std::vector<DeviceCard> load(const std::filesystem::path& project);

    // Writes a card for every device of the SSH hosts and of the vault's password credentials
    // for dotted IPv4 addresses whose address no existing card lists, with the folder's
    // ".gitignore" and guide "说明.md" when missing; returns the number of cards written (0, and
    // nothing written, when none is missing). Every file is created new, never overwritten;
    // a failure is thrown as std::filesystem::filesystem_error, with the cards written before it
    // left in place.
    static int create(const std::filesystem::path& project, const std::vector<KnownHost>& hosts,
                      const std::vector<Credential>& items);

    // The cards the credential belongs to, in the given order: a key file by its path in "钥匙";
    // otherwise by connection name, else by address (narrowed by the port when several match).
    static std::vector<DeviceCard> matches(const Credential& credential, const std::vector<DeviceCard>& cards);

    bool operator==(const DeviceCard&) const = default;

private:
    std::vector<std::string_view> head() const;
    std::vector<std::string> list(std::string_view name) const;
};

}  // namespace brivel
