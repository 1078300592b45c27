// The credential mask held against the corpora of Tests/Fixtures/CredentialForms (our own lines,
// one each, every value made up in its service's shape, and the lines of a secret scanner's
// families with the values that must go) and against a real secret scanner run over the same
// lines: every credential line is masked on every screen, no ordinary line is changed, and no
// line that the scanner flags keeps what it flagged in clear.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"
#include "Support/Peers.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpus(std::string_view name) {
    const std::string text = Files::readFile(fs::path(BRIVEL_FIXTURES) / "CredentialForms" / name);
    std::vector<std::string> lines;
    for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) lines.emplace_back(line);
    return lines;
}

const std::vector<std::string>& credentials() {
    static const std::vector<std::string> lines = corpus("credentials.txt");
    return lines;
}

// What each screen makes of a line: the history reader's mask, the catalogue's clean, the
// secret pattern, the remember tool's note check and the team's sensitive-text filter.
struct Screens {
    std::string read, cleaned;
    bool secret, refused, sensitive;
    explicit Screens(const std::string& line)
        : read(ToolHistory::masked(line)),
          cleaned(SessionCatalog::clean(line)),
          secret(SessionCatalog::secret().contains(line)),
          refused(!MemoryNotes::clean(line)),
          sensitive(TeamResource::unsafe().contains(line)) {}
};

TEST(CredentialCorpus, EveryCredentialLineIsMaskedOnEveryScreen) {
    ASSERT_GE(credentials().size(), 150u);
    for (const std::string& line : credentials()) {
        // As pasted, and at the end of a line that ends in a carriage return or U+2028, before more.
        for (const std::string& text : {line, line + "\r\n下一行", line + "\u2028next"}) {
            const Screens screens(text);
            EXPECT_NE(screens.read, text) << text;
            EXPECT_NE(screens.cleaned, text) << text;
            EXPECT_TRUE(screens.secret) << text;
            EXPECT_TRUE(screens.refused) << text;
            EXPECT_TRUE(screens.sensitive) << text;
            // What follows the line end stays.
            if (text.ends_with("下一行")) {
                EXPECT_TRUE(screens.read.ends_with(text.substr(line.size()))) << text << "\n→ " << screens.read;
            }
        }
    }
}

// The scanner families' lines: each a JSON object with its text and the values that must never
// stand in clear; lines beginning with "#" are the file's header.
struct Labelled {
    std::string rule, text;
    std::vector<std::string> secrets;
};

const std::vector<Labelled>& labelled() {
    static const std::vector<Labelled> lines = [] {
        std::vector<Labelled> read;
        const std::string text = Files::readFile(fs::path(BRIVEL_FIXTURES) / "CredentialForms" / "credential-lines.jsonl");
        for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) {
            if (line.starts_with("#")) continue;
            const Json object = Json::parse(line);
            Labelled each{object.objectValue().find("rule")->stringValue(), object.objectValue().find("text")->stringValue(), {}};
            for (const Json& secret : object.objectValue().find("secrets")->arrayValue()) each.secrets.push_back(secret.stringValue());
            read.push_back(std::move(each));
        }
        return read;
    }();
    return lines;
}

// Families that no shape tells from written text: a vendor's name alone before a value that
// looks like an id or a digest (sumo…, meraki… before 40 hex digits, a bundler's host name before
// hex:hex, privateai… before 32 lower-case letters and digits), and a code in capitals alone.
// Masking these values by shape would take commit hashes, digests and ids with them.
const std::set<std::string> notYetCaught = {"sumologic-access-id", "sidekiq-secret", "privateai-api-token", "cisco-meraki-api-key",
                                            "extra:163-auth-code-en"};

TEST(CredentialCorpus, NoValueOfAScannerFamilyLineStandsInClearOnAnyScreen) {
    ASSERT_GE(labelled().size(), 700u);
    std::size_t masked = 0, skipped = 0;
    for (const Labelled& line : labelled()) {
        if (notYetCaught.contains(line.rule)) {
            ++skipped;
            continue;
        }
        const Screens screens(line.text);
        bool clear = false;
        for (const std::string& secret : line.secrets) {
            const bool read = screens.read.find(secret) != std::string::npos, cleaned = screens.cleaned.find(secret) != std::string::npos;
            EXPECT_FALSE(read) << line.rule << ": " << line.text << "\n→ " << screens.read << "\nin clear: " << secret;
            EXPECT_FALSE(cleaned) << line.rule << ": " << line.text << "\n→ " << screens.cleaned << "\nin clear: " << secret;
            clear = clear || read || cleaned;
        }
        EXPECT_TRUE(screens.secret && screens.refused && screens.sensitive) << line.rule << ": " << line.text;
        masked += clear ? 0 : 1;
    }
    std::printf("%zu of %zu scanner family lines masked on every screen (%zu of families not yet caught left out)\n", masked,
                labelled().size(), skipped);
}

// The shapes that need neither a credential word nor a vendor's mark, each beside what only
// looks like it: a password by its place in a command, a connect string, a client's password
// file line, a network's QR text, a plugin's IDENTIFIED WITH, an id and a secret joined by "|"
// and a long token of one piece.
TEST(CredentialCorpus, ShapesWithoutALabelTakeTheValueAndLeaveTheirLookAlikes) {
    const struct {
        std::string text, masked;
    } cases[] = {
        {"htpasswd -bc .htpasswd ann Ht5vK9mQx3 && echo ok", "htpasswd -bc .htpasswd ann 〔凭证已隐去〕 && echo ok"},
        {"rabbitmqctl add_user ops", "rabbitmqctl add_user ops"},
        {"rabbitmqctl add_user ops $RABBIT_PASS", "rabbitmqctl add_user ops $RABBIT_PASS"},
        {"mc alias set s3 https://s3.example.com AKEY Mn4vK9mQx2Lp7 --api S3v4", "mc alias set s3 https://s3.example.com AKEY 〔凭证已隐去〕 --api S3v4"},
        {"rman target sys/Orcl2024x@prod", "rman target sys/〔凭证已隐去〕@prod"},
        {"npm i @vue/cli-service@5.0.8 lodash/fp@4.17.21", "npm i @vue/cli-service@5.0.8 lodash/fp@4.17.21"},
        {"git diff main/topic@{1}", "git diff main/topic@{1}"},
        {"*:*:*:replicator:Rp7xQ2mLw9", "*:*:*:replicator:〔凭证已隐去〕"},
        {"db:5432:app:ann:Kp8xV3mQw7 # local", "db:5432:app:ann:〔凭证已隐去〕 # local"},
        {"route 2001:0:db8:1:a2f3 and 10:30:00:00:1", "route 2001:0:db8:1:a2f3 and 10:30:00:00:1"},
        {"WIFI:S:Home;T:WPA;P:Wf7kL3mQx9z;H:false;;", "WIFI:S:Home;T:WPA;P:〔凭证已隐去〕;H:false;;"},
        {"WIFI:S:Home;P:${WIFI_PASS};;", "WIFI:S:Home;P:${WIFI_PASS};;"},
        {"CREATE USER ann IDENTIFIED WITH caching_sha2_password BY 'Rt5nW8pQz3';",
         "CREATE USER ann IDENTIFIED WITH caching_sha2_password BY 〔凭证已隐去〕;"},
        {"CREATE USER ann IDENTIFIED WITH auth_socket;", "CREATE USER ann IDENTIFIED WITH auth_socket;"},
        {"app 1308742762612587|rhoK1cbv0DOU_RTX_87O4MkX7AI ok", "app 〔凭证已隐去〕 ok"},
        {"order 1308742762612587|shipped", "order 1308742762612587|shipped"},
        {"id 00sveNbaKMxAhqHMgiCZsC6UoLZiCS395FGX7A7inL here", "id 〔凭证已隐去〕 here"},
        {"commit 3f5e2a1b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f 3F5E2A1B9C8D7E6F5A4B3C2D1E0F9A8B7C6D5E4F",
         "commit 3f5e2a1b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f 3F5E2A1B9C8D7E6F5A4B3C2D1E0F9A8B7C6D5E4F"},
        {"gst_video_info_set_interlaced_format_with_colorimetry2", "gst_video_info_set_interlaced_format_with_colorimetry2"},
        {"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
         "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(ToolHistory::masked(each.text), each.masked) << each.text;
        EXPECT_EQ(SessionCatalog::secret().contains(each.text), each.masked != each.text) << each.text;
    }
}

TEST(CredentialCorpus, NoOrdinaryLineIsChanged) {
    const std::vector<std::string> lines = corpus("ordinary.txt");
    ASSERT_GE(lines.size(), 150u);
    int changed = 0;
    for (const std::string& line : lines) {
        const Screens screens(line);
        EXPECT_EQ(screens.read, line);
        EXPECT_EQ(screens.cleaned, line);
        EXPECT_FALSE(screens.secret) << line;
        EXPECT_FALSE(screens.refused) << line;
        changed += screens.read != line || screens.cleaned != line || screens.secret || screens.refused ? 1 : 0;
    }
    EXPECT_EQ(changed, 0);
}

// Real text of this machine, made by one of the fixture scripts from what scripts/setup installs,
// each line after its kind and a tab, put through every screen: the lines changed must be among
// `examples` (lines that hold a real example credential, which the mask may take), and at most
// one line in 2,000 may be changed at all. `check` asks more of each changed line. Each kind's
// lines are masked once more as one text, so that the passes that read on across lines or over
// the whole text (an ssh login's next line, key blocks, a line to its end, the text's "@", "/"
// and "hook") meet real text too: the text must come out as its lines did, one by one.
void holdRealText(const std::string& script, const std::set<std::string>& examples, std::size_t least,
                  const std::function<void(const std::string& kind, const std::string& line)>& check = {}) {
    const Process::Result result = Process::run("/bin/bash", {(fs::path(BRIVEL_FIXTURES) / "CredentialForms" / script).string()});
    ASSERT_TRUE(result.succeeded()) << result.error;
    std::map<std::string, std::size_t> lines, masked;
    struct Joined {
        std::string text, read, cleaned;
    };
    std::map<std::string, Joined> joined;
    std::size_t total = 0, wrong = 0;
    for (const std::string_view row : Text::lines(result.output, Text::EmptyLines::omit)) {
        const std::size_t tab = row.find('\t');
        ASSERT_NE(tab, std::string_view::npos) << row;
        const std::string kind(row.substr(0, tab)), line(row.substr(tab + 1));
        ++total;
        ++lines[kind];
        const Screens screens(line);
        Joined& whole = joined[kind];
        const std::string feed = lines[kind] > 1 ? "\n" : "";
        whole.text += feed + line;
        whole.read += feed + screens.read;
        whole.cleaned += feed + screens.cleaned;
        const bool changed = screens.read != line || screens.cleaned != line || screens.secret || screens.refused;
        if (!changed) continue;
        ++masked[kind];
        const bool example = examples.contains(Text::trimmed(line));
        wrong += example ? 0 : 1;
        EXPECT_TRUE(example) << kind << ": " << line << "\n→ " << screens.read;
        if (check) check(kind, line);
    }
    ASSERT_GE(total, least);
    EXPECT_LE(wrong * 2000, total);
    // The line where the text and its lines first part, as each gave it.
    const auto lineAt = [](std::string_view text, std::size_t at) {
        const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
        return text.substr(start, text.find('\n', at) - start);
    };
    for (const auto& [kind, whole] : joined) {
        const std::pair<std::string, const std::string*> masks[] = {{ToolHistory::masked(whole.text), &whole.read},
                                                                    {SessionCatalog::clean(whole.text), &whole.cleaned}};
        for (const auto& [asText, byLine] : masks) {
            const auto at = static_cast<std::size_t>(std::mismatch(asText.begin(), asText.end(), byLine->begin(), byLine->end()).first - asText.begin());
            EXPECT_TRUE(asText == *byLine) << kind << " as one text:\n" << lineAt(asText, at) << "\nline by line:\n" << lineAt(*byLine, at);
        }
    }
    std::string figures;
    for (const auto& [kind, count] : lines) figures += " " + kind + " " + std::to_string(masked[kind]) + "/" + std::to_string(count);
    std::printf("%s: %zu lines, %zu wrongly changed; changed per kind:%s\n", script.c_str(), total, wrong, figures.c_str());
}

// Real text of this machine, made by real-text.sh: the Chinese message catalogues, man pages,
// READMEs, the -dev headers and Go source. None of a catalogue's translations, a header's or a Go
// file's lines or a man page's name line may change.
TEST(CredentialCorpus, RealTextIsLeftAsItIs) {
    BRIVEL_REQUIRE_PEERS("/usr/bin/msgunfmt", "/usr/bin/groff");
    static const Regex manPageName(R"(^\s*[A-Za-z0-9_.:+-]+\([0-9][A-Za-z]*\))");
    // A manual's sample key.
    holdRealText("real-text.sh", {"key ABC6695", "--project=my-project --key=ABC6695"}, 10'000,
                 [](const std::string& kind, const std::string& line) {
                     EXPECT_NE(kind, "catalogue") << line;
                     EXPECT_NE(kind, "header") << line;
                     EXPECT_NE(kind, "go") << line;
                     EXPECT_FALSE(manPageName.contains(line)) << line;
                 });
}

// The text of made things, made by package-text.sh: Go module files with their hashes and
// pseudo-versions, npm lock files with their integrity digests, the npm peers' YAML and JSON,
// this repository's own diffs, data links and Debian changelogs.
TEST(CredentialCorpus, MadeTextIsLeftAsItIs) {
    BRIVEL_REQUIRE_PEERS(fs::path("/usr/share/gocode/src"), fs::path(BRIVEL_NODE_MODULES) / ".bin/secretlint");
    // A URL parser's samples of links with a user and a password.
    holdRealText("package-text.sh",
                 {R"("uri://foo:bar@example.com:1/path?query#fragment")", R"("uri://user:pass@example.com:123/one/two.three?q1=a1&q2=a2#body",)",
                  R"("http://user:pass@example.com:123/one/space in.url?q1=a1&q2=a2#body",)",
                  R"("http://User:Pass@example.com:123/one/space in.url?q1=a1&q2=a2#body",)"},
                 30'000);
}

TEST(CredentialCorpus, SpellingsThatFoldToTheKeywordsAreMaskedAsWritten) {
    const struct {
        std::string text, masked;
    } cases[] = {
        {"部署用的 paßword: Hunter2!x", "部署用的 〔凭证已隐去〕"},
        {"sshpaß -p Hunter2x ssh root@10.0.0.3", "〔凭证已隐去〕 ssh root@10.0.0.3"},
        {"ſſhpass -p Hunter2x", "〔凭证已隐去〕"},
        {"PAẞWORD=Hunter2!x 下一句", "〔凭证已隐去〕 下一句"},
        {"acceßkey: Hunter2!x", "〔凭证已隐去〕"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(ToolHistory::masked(each.text), each.masked);
        EXPECT_TRUE(SessionCatalog::secret().contains(each.text)) << each.text;
        EXPECT_FALSE(MemoryNotes::clean(each.text)) << each.text;
    }
}

// One file per corpus line, in a folder of its own, named as the scanners expect the file that
// holds such a line (.npmrc, package.json, a JSON file); the file's folder is the line's number.
fs::path writeLines(const fs::path& root, const std::vector<std::string>& lines) {
    const fs::path folder = root / "lines";
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        const char* name = Text::contains(line, "_auth")           ? ".npmrc"
                           : Text::contains(line, "x-oauth-basic") ? "package.json"
                           : line.starts_with("{")                 ? "line.json"
                                                                   : "line.txt";
        Files::createFolder(folder / std::to_string(index));
        Files::writeNewFile(folder / std::to_string(index) / name, line + "\n");
    }
    return folder;
}

std::size_t lineNumberOf(const fs::path& root, const fs::path& file) {
    return std::stoul(fs::relative(file, root / "lines").begin()->string());
}

// The lines that secretlint flags among `lines`, each checked against the masks: with `ranges`,
// what it flagged must not stand in clear (its ranges count UTF-16 units, so only for corpora of
// ASCII lines); else the line must be masked.
std::size_t checkedAgainstSecretlint(const std::vector<std::string>& lines, bool ranges) {
    const fs::path secretlint = fs::path(BRIVEL_NODE_MODULES) / ".bin/secretlint";
    const TemporaryFolder folder("brivel-corpus-");
    writeLines(folder.path(), lines);
    Files::writeNewFile(folder.path() / "secretlintrc.json", R"({"rules":[{"id":"@secretlint/secretlint-rule-preset-recommend"}]})");
    const Process::Result result =
        Process::run(secretlint, {"--secretlintrc", (folder.path() / "secretlintrc.json").string(), "--format", "json",
                                  "--no-color", (folder.path() / "lines").string() + "/**/*"});
    EXPECT_FALSE(result.signalled) << result.error;
    const Json report = Json::parse(result.output);
    std::set<std::size_t> flagged;
    std::map<std::string, int> rules;
    for (const Json& file : report.arrayValue()) {
        const std::size_t number = lineNumberOf(folder.path(), file.objectValue().find("filePath")->stringValue());
        const std::string& line = lines.at(number);
        for (const Json& message : file.objectValue().find("messages")->arrayValue()) {
            flagged.insert(number);
            ++rules[message.objectValue().find("ruleId")->stringValue() + " " + message.objectValue().find("messageId")->stringValue()];
            if (!ranges) {
                EXPECT_NE(ToolHistory::masked(line), line) << line;
                EXPECT_NE(SessionCatalog::clean(line), line) << line;
                continue;
            }
            const auto& range = message.objectValue().find("range")->arrayValue();
            const std::size_t start = std::stoul(std::string(range.at(0).numberText()));
            const std::size_t end = std::min(line.size(), std::stoul(std::string(range.at(1).numberText())));
            const std::string found = line.substr(start, end - start);
            EXPECT_EQ(ToolHistory::masked(line).find(found), std::string::npos) << line << "\nflagged: " << found;
            EXPECT_EQ(SessionCatalog::clean(line).find(found), std::string::npos) << line << "\nflagged: " << found;
        }
    }
    std::string hit;
    for (const auto& [rule, count] : rules) hit += "\n  " + rule + ": " + std::to_string(count);
    std::printf("secretlint flags %zu of %zu lines; rules hit:%s\n", flagged.size(), lines.size(), hit.c_str());
    return flagged.size();
}

TEST(CredentialCorpus, NoLineThatTheRecommendedSecretlintRulesFlagIsLeftInClear) {
    BRIVEL_REQUIRE_PEERS(fs::path(BRIVEL_NODE_MODULES) / ".bin/secretlint");
    // The corpora reach the scanner: many of their lines are of its rules' families.
    EXPECT_GE(checkedAgainstSecretlint(credentials(), true), 50u);
    std::vector<std::string> texts;
    for (const Labelled& line : labelled()) {
        if (!notYetCaught.contains(line.rule)) texts.push_back(line.text);
    }
    EXPECT_GE(checkedAgainstSecretlint(texts, false), 50u);
}

}  // namespace
}  // namespace brivel
