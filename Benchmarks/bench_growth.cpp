// Growth of every reader of outside text on the shapes that hurt such code: openings without
// closings, long runs of blanks, many repeated keywords, CR-only lines, runs of one byte, deep
// nesting. Each entry and shape runs at a size n where one call takes at least 10 ms, and at 4n,
// in the same run; growth is t(4n) / t(n) / 4, so 1 is linear and 4 quadratic. An entry that
// already takes over 2 s at n is not run at 4n: its growth is extrapolated from its last
// doubling. Last line: the worst growth of the entries that reached 10 ms.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <limits>
#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/Dispatch/BlockLines.hpp"
#include "BrivelCore/Dispatch/Squad.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/Projects/LocalProject.hpp"
#include "BrivelCore/Routines/ReportEntry.hpp"
#include "BrivelCore/History/CollectRequest.hpp"
#include "BrivelCore/Search/PublicSearch.hpp"
#include "BrivelCore/Search/TeamSearch.hpp"
#include "BrivelCore/Foundation/TermSet.hpp"
#include "BrivelCore/Secretary/ClockTime.hpp"
#include "BrivelCore/Secretary/RoutineRequest.hpp"
#include "BrivelCore/Secretary/SecretaryRequest.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"
#include "BrivelCore/Secretary/SecretaryTurn.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/ChatFile.hpp"
#include "BrivelCore/Workspace/DecisionBlock.hpp"
#include "BrivelCore/Workspace/Estimate.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"
#include "BrivelCore/Workspace/PhasePlan.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"
#include "Memory/MemoryTeam.hpp"
#include "Support/Caches.hpp"
#include "Support/PdfFixture.hpp"
#include "Support/ZipFixture.hpp"

#include <zlib.h>

namespace {

using namespace brivel;
using Clock = std::chrono::steady_clock;
using Call = std::function<void()>;

constexpr double enough = 0.010;    // seconds: the least time one call at n must take
constexpr double tooLong = 2.0;     // seconds: at n, beyond this 4n is not run
constexpr std::size_t most = 1 << 25;  // the largest n tried

// One reader on one shape: `make(n)` builds an input of size n and returns the call to time.
struct Entry {
    std::string name;
    std::string shape;
    std::function<Call(std::size_t n)> make;
    std::size_t start = 1024;
    std::size_t largest = most;
    bool fresh = true;  // each timed call on a newly made input (false: one input, called again)
};

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

// The shapes of text, each of about n bytes.
struct Shape {
    std::string name;
    std::function<std::string(std::size_t)> text;
};

std::vector<Shape> shapes(const std::vector<std::pair<std::string, std::string>>& openings) {
    std::vector<Shape> result;
    for (const auto& [name, opening] : openings)
        result.push_back({"openings " + name, [opening = opening](std::size_t n) { return repeated(opening, n); }});
    result.push_back({"blanks", [](std::size_t n) { return "a" + std::string(n, ' ') + "b"; }});
    result.push_back({"blank lines", [](std::size_t n) { return repeated(" \n", n); }});
    result.push_back({"CR-only lines", [](std::size_t n) { return repeated("a b\r", n); }});
    result.push_back({"one byte", [](std::size_t n) { return std::string(n, 'a'); }});
    result.push_back({"nesting", [](std::size_t n) { return repeated("[{(<", n / 2) + repeated(">)}]", n / 2); }});
    return result;
}

// Every text reader with its own openings and keywords.
void textEntries(std::vector<Entry>& entries, const std::string& name, const std::vector<std::pair<std::string, std::string>>& openings,
                 std::function<void(const std::string&)> read, std::size_t largest = most, const std::vector<Shape>& extra = {}) {
    std::vector<Shape> all = shapes(openings);
    all.insert(all.end(), extra.begin(), extra.end());
    for (const Shape& shape : all) {
        entries.push_back({name, shape.name, [shape, read](std::size_t n) -> Call {
                               // Each call its own text (a count at its end), so that a reader
                               // that keeps its answers for texts it has seen is timed reading.
                               static std::size_t made = 0;
                               auto text = std::make_shared<std::string>(shape.text(n) + std::to_string(++made));
                               return [text, read] {
                                   try {
                                       read(*text);
                                   } catch (const ClientError&) {
                                       // a refusal with its sentence is an answer too
                                   }
                               };
                           }, 1024, largest});
    }
}

template <typename T>
void keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

std::string jsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out + "\"";
}

SecretaryRouter router() {
    std::vector<Role> members;
    const char* const names[] = {"研发-王明", "市场-李华", "财务-张芳", "HR-刘磊", "产品-陈静"};
    for (int i = 0; i < 5; ++i)
        members.push_back(Role{"M" + std::to_string(i), names[i], "负责" + std::string(names[i]),
                               {"接口", "数据库", "海报", "报销", "招聘"}, i + 1, std::nullopt});
    return SecretaryRouter(members, std::nullopt, {}, {}, {}, {}, std::nullopt, {}, Role::secretary("小秘", 0));
}

// ---- The credential scan's values, and the patterns left on the backtracking engine ----

// The credential scan on texts full of values: a value after every keyword on one line, one line
// repeated, distinct lines, sshpass and ssh logins; the finder alone and through the catalogue's
// scan of one pasted message.
void credentialEntries(std::vector<Entry>& all) {
    const std::vector<Shape> valued = {
        {"values on one line", [](std::size_t n) { return repeated("password=Qx123kz9! ", n); }},
        {"repeated lines", [](std::size_t n) { return repeated("password=Qx123kz9!\n", n); }},
        {"distinct lines", [](std::size_t n) {
             std::string text;
             for (std::size_t i = 0; text.size() < n; ++i) text += "password=Qx" + std::to_string(i) + "kz9!\n";
             return text;
         }},
        {"sshpass lines", [](std::size_t n) { return repeated("sshpass -p Ab1!cd ssh root@10.0.0.1 -p 2222\n", n); }},
        {"ssh logins", [](std::size_t n) { return repeated("ssh root@10.0.0.1\nTr0ub4dor&3\n", n); }},
    };
    for (const Shape& shape : valued) {
        all.push_back({"credential values", shape.name, [shape](std::size_t n) -> Call {
                           auto text = std::make_shared<std::string>(shape.text(n));
                           return [text] { keep(CredentialFinder::find(*text, Credential::Source{std::nullopt, "t", std::nullopt}, true)); };
                       }, 1024, 1 << 24, false});
    }
    // One pasted message of the shape in the user's Claude Code log.
    for (const Shape& shape : {valued[1], valued[2]}) {
        all.push_back({"catalogue credentials", shape.name, [shape](std::size_t n) -> Call {
                           auto folder = std::make_shared<TemporaryFolder>("brivel-growth-");
                           const std::filesystem::path home = folder->path() / "home";
                           const std::filesystem::path log =
                               home / ".claude/projects/-work-ann-app/5f0c2a1e-7b3d-4c9a-9e21-3a4b5c6d7e81.jsonl";
                           std::filesystem::create_directories(log.parent_path());
                           std::ofstream(log) << R"({"cwd":"/work/ann/app","sessionId":"5f0c2a1e-7b3d-4c9a-9e21-3a4b5c6d7e81",)"
                                              << R"("type":"user","message":{"role":"user","content":)" << jsonQuoted(shape.text(n))
                                              << R"(},"uuid":"u1","timestamp":"2025-06-01T11:00:00.000Z"})" << "\n";
                           return [folder, home] { keep(SessionCatalog{home}.credentials()); };
                       }, 1024, 1 << 22, false});
    }
}

// A reader whose patterns still run on the backtracking engine, on one shape at the size its
// caller caps the text to.
struct AtCap {
    std::string name;
    std::string shape;
    std::string text;
    std::function<void(const std::string&)> read;
};

constexpr double capGoal = 0.010;  // seconds: the most one call at the cap may take

std::vector<AtCap> capEntries() {
    // 6000 characters, the cap of the secretary's readers: the shape between a head and a tail
    // (so that trimming keeps it).
    const auto capped = [](const std::string& head, std::string_view piece, const std::string& tail = "x") {
        std::string text = head;
        std::size_t characters = Text::characterCount(head) + Text::characterCount(tail);
        while (characters + Text::characterCount(piece) <= 6000) {
            text += piece;
            characters += Text::characterCount(piece);
        }
        return text + tail;
    };
    const std::vector<std::pair<std::string, std::string>> pieces = {
        {"digits", "1"}, {"Chinese numerals", "三"}, {"U+3000", "\u3000"}, {"blanks", " "}, {"tabs", "\t"},
        {"points", "三点"}, {"colons", "1:"}, {"period words", "下午"}, {"weekdays", "每周一、"}, {"folders", " ~/"},
        {"arrangements", "帮我约"}, {"整", "点整"}, {"weekday ranges", "周一到周五、"}, {"minutes", "三点十五"}};
    const Calendar shanghai(*TimeZone::named("Asia/Shanghai"));
    const Date now = *shanghai.date(DateComponents{2025, 3, 12, 10, 0, 0});
    std::vector<AtCap> all;
    for (const auto& [shape, piece] : pieces) {
        all.push_back({"appointment reading", shape, capped("明天", piece, "开会"), [shanghai, now](const std::string& text) {
                           keep(SecretaryRequest::read(text, true, Role::secretary(), now, shanghai));
                       }});
        all.push_back({"routine reading", shape, capped("每天9点整理", piece),
                       [](const std::string& text) { keep(RoutineRequest::read(text)); }});
        all.push_back({"clock time", shape, capped("", piece), [](const std::string& text) { keep(ClockTime::read(text)); }});
        all.push_back({"routine title", shape, capped("", piece), [](const std::string& text) { keep(RoutineRequest::titleOf(text)); }});
    }
    // A folder name, at most 255 bytes.
    for (const auto& [shape, piece] : std::vector<std::pair<std::string, std::string>>{
             {"versions", "v1."}, {"numbers", "1.1"}, {"dashes", "-v1"}, {"digits", "1"}}) {
        all.push_back({"project version", shape, repeated(piece, 252).substr(0, 255),
                       [](const std::string& name) { keep(ProjectVersion::read(name, "/p")); }});
    }
    return all;
}

// Each capped reader's slowest shape, best of three calls; a call over the goal is marked.
void capChecks(const std::string& only) {
    std::size_t over = 0;
    bool any = false;
    for (const AtCap& entry : capEntries()) {
        const std::string name = entry.name + " / at the cap, " + entry.shape;
        if (!only.empty() && name.find(only) == std::string::npos) continue;
        any = true;
        double best = std::numeric_limits<double>::infinity();
        for (int round = 0; round < 3; ++round) {
            const auto start = Clock::now();
            entry.read(entry.text);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
        if (best > capGoal) ++over;
        std::printf("%-48s %6zu bytes  t %9.3f ms%s\n", name.c_str(), entry.text.size(), best * 1e3,
                    best > capGoal ? "  over the 10 ms goal" : "");
        std::fflush(stdout);
    }
    if (any) std::printf("capped readers over the 10 ms goal: %zu\n", over);
}

std::vector<Entry> entries() {
    std::vector<Entry> all;
    const auto add = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& openings,
                         std::function<void(const std::string&)> read, std::size_t largest = most, const std::vector<Shape>& extra = {}) {
        textEntries(all, name, openings, std::move(read), largest, extra);
    };

    // History logs: the line scanner, each line as a message of every tool, and what is shown.
    add("history lines", {{"\"{\"", "{\"a\":\"{"}},
        [](const std::string& text) {
            std::size_t count = 0;
            ToolHistory::lines(text, 0, [&](std::string_view line, std::int64_t) { count += line.size(); });
            keep(count);
        });
    add("history message", {{"system-reminder", "<system-reminder>a"}, {"quotes", "\\\""}},
        [](const std::string& text) {
            const std::string line = R"({"type":"user","message":{"role":"user","content":)" + jsonQuoted(text) + "}}";
            for (const Engine engine : allEngines) keep(ToolHistory::message(line, engine, false));
        });
    add("visible", {{"system-reminder", "<system-reminder>a"}, {"leading tags", "<command-name>"}},
        [](const std::string& text) { keep(ToolHistory::visible(text)); });

    // The masks, the catalogue's clean, the credential scan and the team's sensitive-text filter.
    const std::vector<std::pair<std::string, std::string>> secrets{
        {"ssh CR", "ssh a@b\r"}, {"ssh LS", "ssh a@b\u2028"}, {"password", "password "}, {"密码", "密码："},
        {"PEM", "-----BEGIN PRIVATE KEY-----\n"}, {"bearer", "Authorization: Bearer "}, {"dots", "a.a."},
        // the forms of the table's second part and the folded spellings
        {"label 都是", "密码都是"}, {"令牌", "令牌："}, {"secret key", "SecretKey a"}, {"redis", "redis-cli -a "},
        {"echo pipe", "echo a1|"}, {"hash", ":$apr1$"}, {"webhook", "hooks.slack.com/services/"}, {"prefix", "shpat_"},
        {"key body", "MIIEvQIBADAN"}, {"dotted", "SG.a"}, {"ß", "paßword: "}, {"ſ", "ſſhpass -p "},
        // candidates that never complete before each real token
        {"user before token", ",-u=x,sk-AAAAAAAAAAAAAAAA"}, {"user and token", "--user=a,ghp_AAAAAAAAAAAAAAAAAAAA,"},
        {"password and token", "password=aaaa.sk-AAAAAAAAAAAAAAAA."}};
    // Near starts of every shape the masks know: each literal a shape needs, then a value that
    // never completes it.
    std::vector<std::pair<std::string, std::string>> nearStarts;
    for (const std::string_view literal : CredentialForms::requiredLiterals()) {
        nearStarts.emplace_back("near " + std::string(literal), std::string(literal) + "=aaaa.sk-AAAAAAAAAAAAAAAA.");
    }
    add("mask near starts (history)", nearStarts, [](const std::string& text) { keep(ToolHistory::masked(text)); });
    add("mask near starts (clean)", nearStarts, [](const std::string& text) { keep(SessionCatalog::clean(text)); });
    // One ssh command with its "@", then a line of nothing but more openers of one (each of which
    // once sent a search for the "@" to the line's end); text glued around "://".
    const std::vector<Shape> openers = {
        {"ssh openers", [](std::size_t n) { return "ssh a@b\n" + repeated("ssh ", n) + "\n"; }},
        {"ssh CR openers", [](std::size_t n) { return "ssh a@b\n" + repeated("ssh \r", n) + "\n"; }},
        {"glued links", [](std::size_t n) { return repeated("a://b", n); }},
        {"glued links and ats", [](std::size_t n) { return repeated("a://b:c", n) + "@"; }},
    };
    add("mask (history)", secrets, [](const std::string& text) { keep(ToolHistory::masked(text)); }, most, openers);
    add("credential forms", {}, [](const std::string& text) { keep(CredentialForms::found(text)); }, most, openers);
    add("mask (shared password)", secrets, [](const std::string& text) { keep(SessionCatalog::maskSharedPassword(text)); });
    add("mask (logins)", secrets, [](const std::string& text) { keep(SessionCatalog::maskLogins(text)); });
    add("mask (key blocks)", secrets, [](const std::string& text) { keep(SessionCatalog::maskKeyBlocks(text)); });
    add("catalogue clean", secrets, [](const std::string& text) { keep(SessionCatalog::clean(text)); });
    add("credential scan", secrets,
        [](const std::string& text) { keep(CredentialFinder::find(text, Credential::Source{std::nullopt, "t", std::nullopt}, false)); });
    add("sensitive filter", secrets, [](const std::string& text) { keep(TeamResource::unsafe().contains(text)); });

    // The conversation call as an agent makes it: the user's own Claude Code log of the project
    // folder holds one message of the shape.
    for (const Shape& shape : shapes({{"system-reminder", "<system-reminder>a"}, {"ssh CR", "ssh a@b\r"}})) {
        all.push_back({"conversation call", shape.name, [shape](std::size_t n) -> Call {
                           struct Setup {
                               testing::MemoryTeam team;
                               std::unique_ptr<ToolHistory> history;
                               std::unique_ptr<MemoryInterface> server;
                           };
                           auto setup = std::make_shared<Setup>();
                           const std::filesystem::path home = setup->team.folder() / "home";
                           const std::filesystem::path log =
                               home / ".claude/projects/-work-ann-app/5f0c2a1e-7b3d-4c9a-9e21-3a4b5c6d7e81.jsonl";
                           std::filesystem::create_directories(log.parent_path());
                           const std::string head = R"({"cwd":"/work/ann/app","sessionId":"5f0c2a1e-7b3d-4c9a-9e21-3a4b5c6d7e81",)";
                           std::ofstream(log) << head << R"("type":"user","message":{"role":"user","content":)"
                                              << jsonQuoted(shape.text(n)) << R"(},"uuid":"u1","timestamp":"2025-06-01T11:00:00.000Z"})" << "\n"
                                              << head << R"("type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"好的"}]},)"
                                              << R"("uuid":"a1","timestamp":"2025-06-01T11:00:05.000Z"})" << "\n";
                           setup->team.employee("A", "小王", "/work/ann/app");
                           setup->history = std::make_unique<ToolHistory>(home);
                           setup->server = std::make_unique<MemoryInterface>(Engine::claude, setup->team.file(), false,
                                                                             std::set<std::string>{}, *setup->history);
                           return [setup] {
                               keep(setup->server->answer(R"({"id":1,"method":"tools/call","params":{"name":"brivel_conversation",)"
                                                          R"("arguments":{"project":"/work/ann/app"}}})"));
                           };
                       }, 1024, 1 << 22});
    }

    // Team search reads log lines of every tool.
    add("team search line", {{"reminder", "<system-reminder>a"}, {"quotes", "\\\""}},
        [](const std::string& text) {
            const std::string line = R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":)" +
                                     jsonQuoted(text) + "}]}}";
            for (const Engine engine : allEngines) keep(TeamSearch::message(line, engine));
        });

    // Research: the web answer's text made plain.
    add("research plain", {{"<", "<"}, {"<a", "<a "}, {"&", "&amp"}},
        [](const std::string& text) { keep(PublicSearch::plain(text)); });

    // The report list's documents and report headings.
    const Workspace::ReportEntry::Places places{{"/r"}, "/r"};
    add("report documents", {{"附件", "附件：a.m"}, {"已保存", "已保存 a.m"}, {"](", "](a.m"}, {"dots", ".m"},
                             {"mixed", "附件：](已保存 x.m"}, {"links", "[a](/r/a.md) "}},
        [places](const std::string& text) { keep(Workspace::ReportEntry::documents(text, places)); });
    add("report structured", {{"heading", "# 日报\n"}, {"附件", "附件："}},
        [places](const std::string& text) { keep(Workspace::ReportEntry::structured(text, places)); });

    // The reply-block parsers and the block lines under them.
    add("reply blocks", {{"memory fence", "```brivel-memory\n"}, {"collect", "<brivel-collect>"}, {"hire", "【招聘】"},
                         {"question", "```brivel-question\n"}},
        [](const std::string& text) {
            keep(MemoryNotes::split(text));
            keep(ReplyBlocks::cutBeforeMemory(text, ReplyBlocks::collectTag));
            keep(HireRequest::fromBlock(text));
            keep(CollectRequest::fromBlock(text));
            keep(CapabilityRequest::fromBlock(text));
            keep(DecisionBlock::parse(text));
        });
    add("block lines", {{"keys", "名称："}, {"dash", "- "}},
        [](const std::string& text) { keep(blockLines(text, U" \t")); });

    // 【评审】, phase plans and the other initiative line readers.
    add("review estimate", {{"工期", "【评审】工期：  "}, {"成本", "成本：¥ "}},
        [](const std::string& text) { keep(Estimate::from(text)); });
    for (const std::string marker : {"【评审】工期：", "【评审】成本：¥"}) {
        all.push_back({"review estimate", "blanks after " + marker, [marker](std::size_t n) -> Call {
                           auto text = std::make_shared<std::string>(marker + std::string(n, ' ') + "x");
                           return [text] { keep(Estimate::from(*text)); };
                       }});
    }
    add("phase plan", {{"headings", "# 下一阶段\n"}, {"bars", "|"}, {"header", "| 优先级 | 负责人 | 任务 |\n"}},
        [](const std::string& text) { keep(PhasePlan::rows(text)); });
    all.push_back({"phase plan", "distinct rows", [](std::size_t n) -> Call {
                       auto text = std::make_shared<std::string>("# 下一阶段\n| 优先级 | 负责人 | 任务 |\n|---|---|---|\n");
                       for (std::size_t i = 0; text->size() < n; ++i) *text += "| P1 | 小王 | 任务" + std::to_string(i) + " |\n";
                       return [text] { keep(PhasePlan::rows(*text)); };
                   }});
    add("initiative lines", {{"目标", "目标："}, {"缺口", "缺口："}},
        [](const std::string& text) {
            keep(Initiative::requestedGoal(text));
            keep(Initiative::researchGap(text));
        });

    // The router and the secretary's readers.
    add("router", {{"@", "@"}, {"然后", "，然后"}, {"让", "让王明"}},
        [](const std::string& text) {
            static const SecretaryRouter shared = router();
            keep(shared.route(text));
        }, 1 << 22);
    add("router terms", {{"@", "@"}, {"words", "接口 数据库 "}},
        [](const std::string& text) { keep(TermSet::of(text)); });
    add("secretary readers", {{"每天", "每天 9 点"}, {"squad", "【小组】"}},
        [](const std::string& text) {
            keep(RoutineRequest::read(text));
            keep(Squad::fromReply(text));
            keep(SecretaryTurn::summaryDayOffset(text));
        });

    // Attachments: a text PDF whose pages share one stream, a Word document (a zip bomb, deep
    // nesting, many paragraphs), a picture of many chunks. They start where reading outweighs
    // starting the reader (a forked child, unzip), and a Word document stays under the 16 MiB
    // at which it is refused.
    const auto admit = [](std::string name, std::shared_ptr<Data> data) -> Call {
        return [name, data] {
            try {
                keep(ChatFile(name, *data));
            } catch (const ClientError&) {
                // a refusal is an answer too
            }
        };
    };
    all.push_back({"pdf admission", "shared stream, 100 pages",
                   [admit](std::size_t n) { return admit("a.pdf", std::make_shared<Data>(testing::sharedContentPdf(100, n / 4))); },
                   1 << 16, 1 << 24});
    all.push_back({"pdf admission", "one page",
                   [admit](std::size_t n) { return admit("a.pdf", std::make_shared<Data>(testing::sharedContentPdf(1, n / 4))); },
                   1 << 20, 1 << 26});
    const auto docx = [](const std::string& body) {
        return std::make_shared<Data>(testing::zipOf({{"word/document.xml",
            R"(<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
            body + "</w:body></w:document>"}}));
    };
    all.push_back({"docx admission", "one byte (zip bomb)",
                   [admit, docx](std::size_t n) { return admit("a.docx", docx("<w:p><w:r><w:t>" + std::string(n, 'a') + "</w:t></w:r></w:p>")); },
                   1 << 20, 1 << 22});
    all.push_back({"docx admission", "nesting",
                   [admit, docx](std::size_t n) {
                       std::string body;
                       const std::size_t depth = n / 16;
                       for (std::size_t i = 0; i < depth; ++i) body += "<w:sdt>";
                       body += "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
                       for (std::size_t i = 0; i < depth; ++i) body += "</w:sdt>";
                       return admit("a.docx", docx(body));
                   }, 1 << 18, 1 << 21});
    all.push_back({"docx admission", "paragraphs",
                   [admit, docx](std::size_t n) { return admit("a.docx", docx(repeated("<w:p><w:r><w:t>a b</w:t><w:tab/></w:r></w:p>", n))); },
                   1 << 20, 1 << 21});

    // A picture of many chunks before its pixels.
    all.push_back({"image admission", "chunks", [admit](std::size_t n) {
                       std::string png("\x89PNG\r\n\x1a\n", 8);
                       const auto chunk = [&](std::string_view type, const std::string& body) {
                           for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((body.size() >> shift) & 0xFF);
                           const std::string typed = std::string(type) + body;
                           png += typed;
                           const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
                           for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xFF);
                       };
                       chunk("IHDR", std::string("\0\0\0\x01\0\0\0\x01\x08\0\0\0\0", 13));
                       while (png.size() < n) chunk("tEXt", std::string("k\0v", 3));
                       const std::string row("\0\0", 2);
                       uLongf packedSize = compressBound(row.size());
                       std::string packed(packedSize, '\0');
                       compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.data()), row.size());
                       packed.resize(packedSize);
                       chunk("IDAT", packed);
                       chunk("IEND", "");
                       return admit("a.png", std::make_shared<Data>(png.begin(), png.end()));
                   }, 1 << 12, 1 << 23});

    credentialEntries(all);
    // The folder scan: many version groups, and folders nested deep.
    const auto scan = [](std::function<void(const std::filesystem::path& home, std::size_t n)> build) {
        return [build](std::size_t n) -> Call {
            auto folder = std::make_shared<TemporaryFolder>("brivel-growth-");
            const std::filesystem::path home = folder->path() / "home";
            build(home, n);
            return [folder, home] { keep(LocalProjectIndex::scan(home, {}, {}, {}, Business())); };
        };
    };
    const auto touch = [](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "";
    };
    all.push_back({"folder scan", "version groups", scan([touch](const std::filesystem::path& home, std::size_t n) {
                       for (std::size_t g = 0; g < n / 64; ++g) {
                           const auto parent = home / "r" / ("p" + std::to_string(g));
                           touch(parent / "v1" / "main.py");
                           touch(parent / "v2" / "main.py");
                       }
                   }), 1 << 12, 1 << 19, false});
    // Folders nested n / 16 deep, each with a file (4n stays within PATH_MAX).
    all.push_back({"folder scan", "nesting", scan([touch](const std::filesystem::path& home, std::size_t n) {
                       std::filesystem::path folder = home / "r";
                       for (std::size_t depth = 0; depth < n / 16; ++depth) {
                           folder /= "d";
                           touch(folder / "notes.md");
                       }
                   }), 1 << 8, 1 << 12, false});
    return all;
}

// One call. From 1 MB on, its input and the caches are cold: an input that stays in the
// last-level cache would otherwise be timed against one four times larger read from memory, and
// the cache's size counted as growth. (Below that, n and 4n are both served from the caches.)
double seconds(const Call& call, std::size_t n) {
    if (n >= (std::size_t(1) << 20)) bench::flushCaches();
    const auto start = Clock::now();
    call();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of a few calls (two for slow ones, so that the first, which faults in its memory,
// is never the only one).
double timed(const Entry& entry, std::size_t n) {
    Call call = entry.make(n);
    double best = seconds(call, n);
    if (best > tooLong) return best;
    for (int again = 0; again < 3 && (again == 0 || best < 0.2); ++again) {
        if (entry.fresh) call = entry.make(n);
        best = std::min(best, seconds(call, n));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process, so that a repeated call reuses pages instead of
    // faulting fresh ones in, which at 4n would be counted as the reader's growth.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    const std::string only = argc > 1 ? argv[1] : "";
    double worst = 0;
    std::string worstName;
    for (const Entry& entry : entries()) {
        const std::string name = entry.name + " / " + entry.shape;
        if (!only.empty() && name.find(only) == std::string::npos) continue;
        std::size_t n = entry.start;
        double time = timed(entry, n);
        double previous = 0;
        while (time < enough && n * 2 <= entry.largest) {
            n *= 2;
            previous = time;
            time = timed(entry, n);
        }
        double growth;
        if (time > tooLong) {
            // Extrapolated from the last doubling: two more doublings at the same rate.
            growth = previous > 0 ? std::pow(time / previous, 2) / 4 : 4;
            std::printf("%-48s n %9zu  t(n) %9.2f ms  t(4n) skipped      growth %5.2f (extrapolated)\n", name.c_str(), n,
                        time * 1e3, growth);
        } else {
            const double later = timed(entry, 4 * n);
            growth = later / time / 4;
            std::printf("%-48s n %9zu  t(n) %9.2f ms  t(4n) %9.2f ms  growth %5.2f%s\n", name.c_str(), n, time * 1e3,
                        later * 1e3, growth, time < enough ? " (under 10 ms at its largest n)" : "");
        }
        std::fflush(stdout);
        // A reader still under the floor at its largest size is too quick to measure growth on.
        if (time >= enough && growth > worst) {
            worst = growth;
            worstName = name;
        }
    }
    capChecks(only);
    std::printf("worst: %s\n", worstName.c_str());
    std::printf("ratio %.3f\n", worst);
}
