// Logins and passwords by their place: command-line flags, piped passwords, the shared-password
// phrase, the password typed after an ssh command, a command's arguments, connect strings, a
// client's password file, a network's QR text and SQL's IDENTIFIED WITH.

#include "BrivelCore/Vault/CredentialScan.hpp"

#include <string>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"

namespace brivel::credentialscan {

bool Scan::flagAt(std::size_t at, std::size_t& next) {
    if (at > 0 && !isBlank(text.at(at - 1)) && text.at(at - 1) != '"' && text.at(at - 1) != '\'') return false;
    // A flag follows its command: at a line's very start a "-" is a diff's mark (-pytz==2018.9).
    if (at == 0 || text.lineEnd(at - 1, 1) == at - 1) return false;
    std::size_t k = at + 1;
    bool glued = false;
    bool user = false;
    if (text.at(at) == '/') {
        if (lower(text.at(k)) != 'p' || text.at(k + 1) != ':') return false;
        k += 2;
        glued = true;
    } else if (text.at(k) == 'p' || text.at(k) == 'P') {
        ++k;
        if (isBlank(text.at(k)) || text.at(k) == '=') {
            k = text.blanksEnd(text.at(k) == '=' ? k + 1 : k);
        } else {
            glued = true;
        }
    } else if (text.at(k) == 'a' && isBlank(text.at(k + 1))) {
        // redis-cli's password, on its line
        const std::size_t lineStart = at > 200 ? at - 200 : 0;
        if (text.bytes.substr(lineStart, at - lineStart).find("redis-cli") == std::string_view::npos) return false;
        k = text.blanksEnd(k + 1);
    } else if ((text.at(k) == 'u' && !isAlnum(text.at(k + 1))) || (text.has(k, "-user") && !isNameByte(text.at(k + 5)))) {
        k += text.at(k) == 'u' ? 1 : 5;
        if (!isBlank(text.at(k)) && text.at(k) != '=') return false;
        k = text.blanksEnd(text.at(k) == '=' ? k + 1 : k);
        user = true;
    } else {
        return false;
    }
    if (user) return userAt(at, k, next);
    const Value value = valueAt(k, Label::password);
    if (!value.made) return false;
    // A short flag is common in commands that take no password (mkdir -p, ssh -p 22, git
    // log -p HEAD~3): its value must look like a password, not a path, a port or a revision.
    const std::string_view run = text.bytes.substr(value.start, value.end - value.start);
    const Shape shape = shapeOf(run);
    const bool quoted = run.front() == '"' || run.front() == '\'';
    if (!quoted && !(shape.lowerCase && (shape.upper || shape.digits > 0 || shape.signs > 0) && shape.length >= 6)) return false;
    if (run.find('/') != std::string_view::npos) return false;
    // Glued to its flag a password begins as one; a sign there is the usage's (-P|--package).
    if (glued && (shape.length < 6 || !(quoted || isAlnum(static_cast<unsigned char>(run.front()))))) return false;
    add(at, value.end, Kind::other);
    next = value.end;
    return true;
}

bool Scan::userAt(std::size_t at, std::size_t k, std::size_t& next) {
    std::size_t from = k;
    const unsigned char quote = text.at(k);
    if (quote == '"' || quote == '\'') ++from;
    const std::size_t stop = std::min(text.size(), from + reach);
    std::size_t colon = from;
    // user:password, or user,password (lftp)
    while (colon < stop && text.at(colon) != ':' && text.at(colon) != ',' && text.at(colon) > ' ' && text.at(colon) < 0x7F &&
           text.at(colon) != '"' && text.at(colon) != '\'' && text.at(colon) != '/')
        ++colon;
    if (text.at(colon) != ':' && text.at(colon) != ',') return false;
    std::size_t end = colon + 1;
    while (end < stop && text.at(end) > ' ' && text.at(end) < 0x7F && text.at(end) != '"' && text.at(end) != '\'') ++end;
    if (end == colon + 1) {
        // A token given as the user with no password ("token:").
        if (!looksMade(text.bytes.substr(from, colon - from), Label::secret, true, 0, false)) return false;
    }
    const std::string_view userPart = text.bytes.substr(from, colon - from);
    const std::string_view password = text.bytes.substr(colon + 1, end - colon - 1);
    if (!password.empty() && (isReference(password) || isPlaceholder(password))) return false;
    const bool numeric = !userPart.empty() && std::all_of(userPart.begin(), userPart.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); }) &&
                         std::all_of(password.begin(), password.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); });
    if (numeric) return false;
    if ((quote == '"' || quote == '\'') && text.at(end) == quote) ++end;
    add(at, end, Kind::other);
    next = end;
    return true;
}

bool Scan::pipedAt(std::size_t at, std::size_t& next) {
    std::size_t k = at + (text.has(at, "echo") ? 4 : 6);
    if (!isBlank(text.at(k))) return false;
    k = text.blanksEnd(k);
    while (text.at(k) == '-' && isLetter(text.at(k + 1)) && isBlank(text.at(k + 2))) k = text.blanksEnd(k + 2);
    if (text.exactly(k, "'%s'") || text.exactly(k, "\"%s\"")) k = text.blanksEnd(k + 4);
    const Value value = valueAt(k, Label::chinese);
    if (value.end == value.start) return false;
    std::size_t pipe = text.blanksEnd(value.end);
    if (text.at(pipe) != '|') return false;
    const std::size_t stop = text.lineEnd(pipe, 120);
    const std::string_view rest = text.bytes.substr(pipe, stop - pipe);
    const bool reads = (rest.find("sudo") != std::string_view::npos && rest.find(" -S") != std::string_view::npos) ||
                       rest.find("chpasswd") != std::string_view::npos || rest.find("password-stdin") != std::string_view::npos ||
                       rest.find("--stdin") != std::string_view::npos;
    if (!reads) return false;
    std::string_view run = text.bytes.substr(value.start, value.end - value.start);
    if (!run.empty() && (run.front() == '"' || run.front() == '\'')) run = run.substr(1, run.size() >= 2 ? run.size() - 2 : 0);
    if (run.size() < 4 || isReference(run) || isPlaceholder(run)) return false;
    add(value.start, value.end, Kind::other);
    next = value.end;
    return true;
}

bool Scan::sharedAt(std::size_t at, std::size_t& next) {
    std::size_t k = text.blanksEnd(at + 6);
    static constexpr std::string_view alls[] = {"全都", "全部", "统一", "都", "均"};
    bool all = false;
    for (const std::string_view each : alls) {
        if (text.exactly(k, each)) {
            k += each.size();
            all = true;
            break;
        }
    }
    if (!all) return false;
    k = text.blanksEnd(k);
    if (!(text.exactly(k, "是") || text.exactly(k, "为") || text.exactly(k, "：") || text.at(k) == '=' || text.at(k) == ':')) return false;
    // A value must follow, not more words of the sentence: 是否, 一样的, 随机生成的 are none.
    k += text.at(k) < 0x80 ? 1 : 3;
    while (text.at(k) == '=' || text.at(k) == ':' || text.exactly(k, "：") || isBlank(text.at(k))) k += text.exactly(k, "：") ? 3 : 1;
    const Value value = valueAt(k, Label::chinese);
    if (value.end == value.start) return false;
    const std::size_t end = text.lineEnd(k);
    found.push_back({at, end, Kind::login});
    floor = std::max(floor, end);
    next = end;
    return true;
}

void Scan::logins() {
    const std::string_view bytes = text.bytes;
    // A command needs its "@": the text's was looked for already.
    if (!mentionsAt) return;
    // Whether a word character of any script stands right before `at`.
    const auto afterWord = [&](std::size_t at) {
        if (at == 0) return false;
        const unsigned char c = text.at(at - 1);
        if (c < 0x80) return isAlnum(c) || c == '_';
        std::size_t start = at - 1;
        while (start > 0 && at - start < 4 && (text.at(start) & 0xC0) == 0x80) --start;
        const std::u32string character = brivel::Text::codePoints(bytes.substr(start, at - start));
        return character.size() == 1 && (brivel::Text::isLetter(character.front()) || brivel::Text::isNumber(character.front()));
    };
    // The text up to each line feed: an ssh command with its "@" before it, then the
    // candidate after it. Other line ends do not end the command's part. Only the parts that
    // hold an "ssh" are looked at (and the part after one that ends in it), each once.
    const auto candidateAfter = [&](std::size_t feed) {
        std::size_t candidate = feed + 1;
        while (candidate < bytes.size() && (isBlank(text.at(candidate)) || text.at(candidate) == '\n' || text.at(candidate) == '\r'))
            ++candidate;
        const std::size_t end = text.runEnd(candidate, 41, [](unsigned char c) { return c > ' ' && c < 0x7F; });
        const std::size_t rest = text.blanksEnd(end, text.size());
        if (end - candidate >= 6 && end - candidate <= 40 && text.lineEnd(rest, 1) == rest &&
            CredentialFinder::strong(bytes.substr(candidate, end - candidate))) {
            typed.push_back({candidate, end, Kind::login});
        }
    };
    std::size_t lastCommand = std::string_view::npos;  // the feed of the last command's part
    std::size_t searched = 0;  // the parts before it are done
    for (std::size_t found = brivel::Text::find(bytes, "ssh"); found != std::string_view::npos; found = brivel::Text::find(bytes, "ssh", searched)) {
        const std::size_t feed = bytes.find('\n', found);
        if (feed == std::string_view::npos) break;
        // Back to the line feed before it, which is at or after the last part's.
        const std::size_t before = bytes.rfind('\n', found);
        const std::size_t segment = before == std::string_view::npos ? 0 : before + 1;
        const std::string_view part = bytes.substr(segment, feed - segment);
        // An "@" after an "ssh" is one before the part's last "@": looked for once, so that a
        // line of many openers is read once.
        const std::size_t lastAt = part.rfind('@');
        bool command = false;
        for (std::size_t ssh = found - segment; ssh != std::string_view::npos && lastAt != std::string_view::npos && ssh + 3 < lastAt && !command;
             ssh = part.find("ssh", ssh + 1)) {
            if (afterWord(segment + ssh)) continue;
            const auto next = static_cast<unsigned char>(part[ssh + 3]);
            command = isBlank(next) || next == '\r' || next == 0x0B || next == 0x0C;
        }
        if (command && lastCommand != feed) {
            candidateAfter(feed);
            lastCommand = feed;
        }
        // "ssh" ending this part, and the "@" in the next.
        if (part.ends_with("ssh") && !afterWord(feed - 3)) {
            const std::size_t nextFeed = bytes.find('\n', feed + 1);
            if (nextFeed != std::string_view::npos && bytes.substr(feed + 1, nextFeed - feed - 1).find('@') != std::string_view::npos) {
                candidateAfter(nextFeed);
                lastCommand = nextFeed;
            }
        }
        searched = feed + 1;
    }
}

bool Scan::placedAt(std::size_t at, std::size_t& next) {
    for (const Placed& each : placed) {
        if (!text.exactly(at, each.command) || isNameByte(text.at(at + each.command.size()))) continue;
        std::size_t k = at + each.command.size();
        const std::size_t stop = text.lineEnd(k, reach);
        std::size_t count = 0;
        bool batch = each.batch == 0;
        while (k < stop) {
            const std::size_t start = text.blanksEnd(k);
            if (start == k || start >= stop) return false;
            const std::size_t end = text.runEnd(start, stop - start, [](unsigned char c) { return c > ' ' && c < 0x7F; });
            const std::string_view argument = text.bytes.substr(start, end - start);
            if (argument.front() == '-') {
                batch = batch || argument.find(each.batch, 1) != std::string_view::npos;
            } else if (++count == each.place) {
                if (!batch) return false;
                const Value value = valueAt(start, Label::password);
                if (!value.made) return false;
                add(value.start, value.end, Kind::other);
                next = value.end;
                return true;
            }
            k = end;
        }
        return false;
    }
    return false;
}

bool Scan::connectAt(std::size_t at, std::size_t& next) {
    const std::size_t slash = text.runEnd(at, 32, [](unsigned char c) { return isAlnum(c) || c == '_' || c == '$' || c == '#'; });
    if (text.at(slash) != '/') return false;
    const std::size_t end = text.runEnd(slash + 1, 64, [](unsigned char c) { return isValueByte(c) && c != '/' && c != '@'; });
    if (text.at(end) != '@' || end == slash + 1) return false;
    if (!looksMade(text.bytes.substr(slash + 1, end - slash - 1), Label::password, false, '@', false)) return false;
    add(slash + 1, end, Kind::other);
    next = end;
    return true;
}

bool Scan::pgpassAt(std::size_t at, std::size_t& next) {
    const std::size_t port = text.at(at + 1) == '*' ? at + 2 : text.runEnd(at + 1, 6, isDigit);
    if (port == at + 1 || port - at > 6 || text.at(port) != ':') return false;
    const auto field = [](unsigned char c) { return c > ' ' && c < 0x7F && c != ':' && c != '"' && c != '\'' && c != '`'; };
    std::size_t host = at;
    while (host > floor && at - host < 64 && field(text.at(host - 1))) --host;
    if (host == at) return false;
    std::array<std::size_t, 3> ends{};  // where the database, the user and the password end
    std::size_t k = port;
    for (std::size_t index = 0; index < 3; ++index) {
        const std::size_t from = k + 1;
        ends[index] = text.runEnd(from, index == 2 ? reach : 64, field);
        if (ends[index] == from) return false;
        k = ends[index];
        if (index < 2 && text.at(k) != ':') return false;
    }
    if (text.at(k) == ':') return false;
    const std::size_t passwordStart = ends[1] + 1;
    const std::string_view fields = text.bytes.substr(host, k - host);
    if (std::all_of(fields.begin(), fields.end(), [](char c) { return isHex(static_cast<unsigned char>(c)) || c == ':'; }) ||
        fields.find_first_of("[]") != std::string_view::npos)
        return false;
    if (!looksMade(text.bytes.substr(passwordStart, k - passwordStart), Label::password, false, text.at(k), false)) return false;
    add(passwordStart, k, Kind::other);
    next = k;
    return true;
}

bool Scan::wifiAt(std::size_t at, std::size_t& next) {
    const std::size_t stop = text.lineEnd(at, reach);
    for (std::size_t k = at + 5; k + 2 < stop; ++k) {
        if (text.at(k) == ';' && text.at(k + 1) == ';') return false;
        if (!((k == at + 5 || text.at(k - 1) == ';') && text.at(k) == 'P' && text.at(k + 1) == ':')) continue;
        std::size_t end = k + 2;
        while (end < stop && text.at(end) != ';') end += text.at(end) == '\\' ? 2 : 1;
        if (end == k + 2 || isReference(text.bytes.substr(k + 2, end - k - 2))) return false;
        found.push_back({k + 2, std::min(end, stop), Kind::other});
        floor = std::max(floor, std::min(end, stop));
        next = std::min(end, stop);
        return true;
    }
    return false;
}

bool Scan::identifiedAt(std::size_t at, std::size_t& next) {
    std::size_t k = text.blanksEnd(at + 15);
    if (k == at + 15) return false;
    const std::size_t plugin = text.runEnd(k, nameReach, [](unsigned char c) { return isNameByte(c) || c == '\'' || c == '"' || c == '`'; });
    if (plugin == k) return false;
    k = text.blanksEnd(plugin);
    if (k == plugin || !text.has(k, "by") || !isBlank(text.at(k + 2))) return false;
    const Value value = valueAt(text.blanksEnd(k + 2), Label::password);
    if (!value.made) return false;
    add(value.start, value.end, Kind::other);
    next = value.end;
    return true;
}

}  // namespace brivel::credentialscan
