#include "BrivelCore/Devices/DeviceCard.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t largestCard = 199'999;  // bytes
constexpr std::string_view guideName = "说明.md";

constexpr std::string_view guide =
    "# 设备运维\n"
    "\n"
    "每台设备一个文件，由平台运维负责人维护，Brivel 的「公司信息 → 设备运维」直接显示这些文件。\n"
    "\n"
    "- 固定项写成「- 名称：内容」：用途、状态、地址、登录名、连接名、钥匙。可以再加配置、负责人、所在位置等。\n"
    "- 地址的端口不是 22 时写成「地址:端口」，多个用「、」隔开。\n"
    "- 「运维记录」按日期写变更、故障和处理结果，分清已核实和听说的。\n"
    "- 不要写密码、私钥或令牌。它们加密存在 Brivel 里，面板会按地址自动配到这张卡片上。\n";

// The text split at LF only, empty lines kept: the card's own line structure.
std::vector<std::string_view> linesAtLineFeed(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

bool contains(const std::vector<std::string>& items, std::string_view item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// One device to be written by `create`.
struct Draft {
    std::vector<std::string> names;  // connection names as configured, duplicates possible
    std::string place;               // the address, with ":" and the port unless it is "22"
    std::vector<std::string> users;
    std::vector<std::string> keys;
};

std::vector<Draft> drafts(const std::vector<KnownHost>& hosts, const std::vector<Credential>& items) {
    std::vector<Draft> drafts;
    for (const KnownHost& host : hosts) {
        const std::string place = host.port == "22" ? host.address : host.address + ":" + host.port;
        const auto same = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.place == place; });
        if (same == drafts.end()) {
            drafts.push_back({host.names, place, {}, host.keys});
            if (!host.user.empty()) drafts.back().users.push_back(host.user);
            continue;
        }
        same->names.insert(same->names.end(), host.names.begin(), host.names.end());
        if (!host.user.empty() && !contains(same->users, host.user)) same->users.push_back(host.user);
        for (const std::string& key : host.keys) {
            if (!contains(same->keys, key)) same->keys.push_back(key);
        }
    }

    std::set<std::string> known;
    for (const Draft& draft : drafts) {
        for (const std::string& name : draft.names) known.insert(Text::lowercased(name));
    }
    static const Regex dottedAddress(R"((\d{1,3}\.){3}\d{1,3})");
    for (const Credential& item : items) {
        if (item.kind != Credential::Kind::password || item.state == Credential::State::ignored) continue;
        if (!dottedAddress.matchesEntirely(item.host) || known.contains(item.host)) continue;
        const std::string wanted = item.place();
        const auto match = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& draft) {
            return draft.place == wanted || (item.port.empty() && draft.place.starts_with(item.host + ":"));
        });
        if (match == drafts.end()) {
            drafts.push_back({{}, wanted, {}, {}});
            if (!item.user.empty()) drafts.back().users.push_back(item.user);
        } else if (!item.user.empty() && !contains(match->users, item.user)) {
            match->users.push_back(item.user);
        }
    }
    return drafts;
}

std::string cardText(const std::string& name, const Draft& draft) {
    return "# " + name + "\n\n- 用途：\n- 状态：待确认\n- 地址：" + draft.place + "\n- 登录名：" +
           Text::joined(draft.users, "、") + "\n- 连接名：" + Text::joined(draft.names, "、") + "\n- 钥匙：" +
           Text::joined(draft.keys, "、") + "\n\n## 运维记录\n";
}

bool occupied(const fs::path& path) {
    std::error_code error;
    // A dangling link counts as taken: the exclusive write would refuse it.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The free file name of a card: "/", ":" and "\" become "-", and so does a leading ".", which
// would hide the card from `load` and have every later `create` write it again.
fs::path cardFile(const fs::path& folder, const std::string& name) {
    std::string stem = name;
    std::replace_if(stem.begin(), stem.end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }, '-');
    if (stem.starts_with('.')) stem[0] = '-';
    // A long name is cut to fit the file system; the card's title line keeps it whole.
    const auto named = [&](const std::string& suffix) { return folder / (Files::fittedName(stem, suffix.size()) + suffix); };
    fs::path file = named(".md");
    for (int number = 2; occupied(file); ++number) file = named(" " + std::to_string(number) + ".md");
    return file;
}

}  // namespace

std::string DeviceCard::name() const {
    for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) {
        if (line.starts_with("# ")) return Text::trimmedOfWhitespace(line.substr(2));
    }
    return file.stem().string();
}

std::vector<std::string_view> DeviceCard::head() const {
    std::vector<std::string_view> lines = linesAtLineFeed(text);
    const auto notes = std::find_if(lines.begin(), lines.end(), [](std::string_view line) { return line.starts_with("## "); });
    lines.erase(notes, lines.end());
    return lines;
}

std::vector<DeviceCard::Field> DeviceCard::fields() const {
    std::vector<Field> fields;
    for (const std::string_view line : head()) {
        if (!line.starts_with("- ")) continue;
        const std::string_view rest = line.substr(2);
        const std::size_t ascii = rest.find(':');
        const std::size_t wide = rest.find("：");
        const std::size_t colon = std::min(ascii, wide);
        if (colon == std::string_view::npos) continue;
        const std::size_t after = colon + (colon == wide ? std::string_view("：").size() : 1);
        fields.push_back({Text::trimmedOfWhitespace(rest.substr(0, colon)), Text::trimmedOfWhitespace(rest.substr(after))});
    }
    return fields;
}

std::string DeviceCard::operator[](std::string_view name) const {
    for (Field& field : fields()) {
        if (field.name == name) return std::move(field.value);
    }
    return {};
}

std::vector<std::string> DeviceCard::list(std::string_view name) const {
    const std::string value = (*this)[name];
    std::vector<std::string> items;
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        std::string item = Text::trimmedOfWhitespace(std::string_view(value).substr(start, end - start));
        if (!item.empty()) items.push_back(std::move(item));
    };
    for (std::size_t i = 0; i < value.size();) {
        std::size_t length = 0;
        if (value[i] == ',') length = 1;
        else if (value.compare(i, 3, "、") == 0 || value.compare(i, 3, "，") == 0) length = 3;
        if (length == 0) {
            ++i;
            continue;
        }
        take(i);
        i += length;
        start = i;
    }
    take(value.size());
    return items;
}

std::vector<std::string> DeviceCard::places() const {
    std::vector<std::string> places = list("地址");
    for (std::string& place : places) {
        if (place.ends_with(":22")) place.resize(place.size() - 3);
        place = Text::lowercased(place);
    }
    return places;
}

std::vector<std::string> DeviceCard::keys() const { return list("钥匙"); }

std::vector<std::string> DeviceCard::names() const {
    std::vector<std::string> names = list("连接名");
    for (std::string& name : names) name = Text::lowercased(name);
    return names;
}

std::string DeviceCard::notes() const {
    const std::vector<std::string_view> lines = linesAtLineFeed(text);
    const auto first = std::find_if(lines.begin(), lines.end(), [](std::string_view line) { return line.starts_with("## "); });
    if (first == lines.end()) return {};
    std::string notes;
    for (auto line = first; line != lines.end(); ++line) {
        if (line != first) notes += '\n';
        notes += *line;
    }
    return Text::trimmed(notes);
}

bool DeviceCard::exposed() const { return SessionCatalog::secret().contains(text); }

std::string DeviceCard::setting(std::string_view name, std::string_view value) const {
    std::vector<std::string> lines;
    for (const std::string_view line : linesAtLineFeed(text)) lines.emplace_back(line);
    std::string oneLine;
    for (const std::string_view piece : Text::lines(value, Text::EmptyLines::omit)) {
        if (!oneLine.empty()) oneLine += ' ';
        oneLine += piece;
    }
    const std::string line = "- " + std::string(name) + "：" + Text::trimmedOfWhitespace(oneLine);
    const std::string wide = "- " + std::string(name) + "：";
    const std::string ascii = "- " + std::string(name) + ":";

    const std::size_t headEnd = static_cast<std::size_t>(
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("## "); }) - lines.begin());
    std::optional<std::size_t> lastField;
    bool replaced = false;
    for (std::size_t i = 0; i < headEnd && !replaced; ++i) {
        if (lines[i].starts_with(wide) || lines[i].starts_with(ascii)) {
            lines[i] = line;
            replaced = true;
        } else if (lines[i].starts_with("- ")) {
            lastField = i;
        }
    }
    if (!replaced && line != wide) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastField ? *lastField + 1 : 1), line);
    }
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) result += '\n';
        result += lines[i];
    }
    return result;
}

std::vector<DeviceCard> DeviceCard::load(const fs::path& project) {
    std::vector<DeviceCard> cards;
    std::error_code error;
    // No link is followed, neither the folder nor a card: a link could show any file of this
    // machine (one a restored package brought, say) as the team's own card.
    if (fs::symlink_status(project / folder, error).type() != fs::file_type::directory) return cards;
    fs::directory_iterator entries(project / folder, error);
    // A project without cards, or a path that is no folder, simply has none.
    if (error) return cards;
    for (const fs::directory_entry& entry : entries) {
        const std::string fileName = entry.path().filename().string();
        if (fileName.starts_with(".") || entry.path().extension() != ".md" || fileName == guideName) continue;
        std::error_code statusError;
        if (entry.symlink_status(statusError).type() != fs::file_type::regular) continue;
        try {
            // Counted as it is read, so that a card which grows meanwhile cannot pass the bound.
            std::string text = Files::readRegularFile(entry.path(), largestCard + 1);
            if (text.size() > largestCard) continue;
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

int DeviceCard::create(const fs::path& project, const std::vector<KnownHost>& hosts, const std::vector<Credential>& items) {
    std::vector<Draft> missing = drafts(hosts, items);
    std::set<std::string> listed;
    for (const DeviceCard& card : load(project)) {
        for (std::string& place : card.places()) listed.insert(std::move(place));
    }
    std::erase_if(missing, [&](const Draft& draft) { return listed.contains(draft.place); });
    if (missing.empty()) return 0;

    const fs::path cards = project / folder;
    Files::createFolder(cards);
    if (!occupied(cards / ".gitignore")) Files::writeNewFile(cards / ".gitignore", "*\n");
    if (!occupied(cards / guideName)) Files::writeNewFile(cards / guideName, guide);
    int written = 0;
    for (const Draft& draft : missing) {
        const std::string name = draft.names.empty() ? draft.place : draft.names.front();
        Files::writeNewFile(cardFile(cards, name), cardText(name, draft));
        ++written;
    }
    return written;
}

std::vector<DeviceCard> DeviceCard::matches(const Credential& credential, const std::vector<DeviceCard>& cards) {
    std::vector<DeviceCard> found;
    const auto keep = [&](auto&& belongs) {
        std::copy_if(cards.begin(), cards.end(), std::back_inserter(found), belongs);
    };
    if (credential.kind == Credential::Kind::key) {
        keep([&](const DeviceCard& card) { return contains(card.keys(), credential.host); });
        return found;
    }
    if (credential.host.empty()) return found;
    const std::string host = Text::lowercased(credential.host);
    keep([&](const DeviceCard& card) { return contains(card.names(), host); });
    if (!found.empty()) return found;

    keep([&](const DeviceCard& card) {
        const std::vector<std::string> places = card.places();
        return std::any_of(places.begin(), places.end(),
                           [&](const std::string& place) { return place == host || place.starts_with(host + ":"); });
    });
    if (found.size() > 1 && !credential.port.empty()) {
        const std::string place = credential.port == "22" ? host : host + ":" + credential.port;
        std::erase_if(found, [&](const DeviceCard& card) { return !contains(card.places(), place); });
    }
    return found;
}

}  // namespace brivel
