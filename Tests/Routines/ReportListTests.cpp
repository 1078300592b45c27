/*
 * Checks the list of run reports derived from a workspace's logs: which runs appear, in what
 * order, under which title and day, and which of them count as reports. The fixture's helpers
 * append events and run records straight to those logs, and the tests read the result back through
 * reportEntries, so the order of helper calls is the order of the log. Other tests work on bare
 * text: whether a reply is structured, and which documents it names within given folders. That
 * document scan is also compared with a regular expression over fixed and random lines. The last
 * tests cover document folders and day keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "BrivelCore/Foundation/Regex.hpp"

#include "BrivelCore/Routines/ReportEntry.hpp"
#include "Routines/RoutineTeam.hpp"

namespace brivel::testing {
namespace {

using Entry = Workspace::ReportEntry;
using Places = Entry::Places;

// Adds log-writing helpers to the team set up by the base fixture. They only append, so the last
// call for a run decides which report and which record count as its newest.
class ReportListTest : public RoutineTest {
protected:
    // A run of 小王: its dispatch, its record and (unless `reply` is none) its report.
    UUID run(std::optional<std::string> reply, std::optional<Date> started, Date finished,
             RunRecord::Outcome outcome = RunRecord::Outcome::completed, std::string instruction = "写周报") {
        // A default-made UUID is a fresh one, which is what keeps the runs of one test apart.
        const UUID id;
        GroupEvent dispatch;
        // The instruction is copied into the order here and moved into the record further down;
        // swapping the two would log a dispatch with a spent string.
        dispatch.kind = GroupEvent::Kind::dispatch({Assignment(dev, instruction)});
        dispatch.runs = std::vector<UUID>{id};
        workspace.events.push_back(std::move(dispatch));
        workspace.runs.push_back(RunRecord{id, dev.rawValue, dev.title, Engine::codex, project, std::nullopt, started, finished, outcome,
                                           std::move(instruction), std::nullopt});
        // With a reply the log ends in the dispatch followed by its report, so the dispatch lies
        // at size() - 2, which the day test below relies on. Without one the dispatch is the last
        // event.
        if (reply) report(id, *reply);
        return id;
    }

    // The run is optional because a report may belong to none; such a report must not produce an
    // entry. Several reports for one run may be logged, and the last one counts.
    void report(std::optional<UUID> id, std::string text, std::optional<Artifact> artifact = std::nullopt) {
        GroupEvent event;
        event.kind = GroupEvent::Kind::report(dev, std::move(text), std::move(artifact));
        event.run = id;
        workspace.events.push_back(std::move(event));
    }

    std::vector<UUID> ids() {
        std::vector<UUID> found;
        for (const Entry& entry : workspace.reportEntries(business)) found.push_back(entry.id());
        return found;
    }

    // Returns a copy, since the list it searches is a temporary that ends with the loop. A missing
    // run throws, so the test fails at once instead of checking some empty entry.
    Entry entry(const UUID& id) {
        for (Entry& entry : workspace.reportEntries(business)) {
            if (entry.id() == id) return entry;
        }
        throw std::logic_error("no entry");
    }
};

// Of six runs and one report without a run, two entries remain. The run called twice comes first
// because its newest report was logged after the one of first.
TEST_F(ReportListTest, ListsEachCompletedRunOnceAtItsNewestReport) {
    const Date morning = shanghai("2025-03-07T09:00");
    const UUID first = run("第一版", morning, morning.adding(60));
    const UUID stopped = run("停下前的话", morning, morning.adding(60), RunRecord::Outcome::stopped);
    report(std::nullopt, "没有运行的回报");
    const UUID twice = run("旧回报", morning, morning.adding(60));
    const UUID emptied = run("旧回报", morning, morning.adding(60));
    const UUID unreported = run(std::nullopt, morning, morning.adding(60));
    report(twice, "新回报");
    // An empty newest report takes the run off the list; the older 旧回报 is not used in its place.
    report(emptied, "");
    // A stopped record after a completed one leaves the completed one standing.
    workspace.runs.push_back(workspace.runs.front());
    workspace.runs.back().outcome = RunRecord::Outcome::stopped;
    (void)stopped, (void)unreported;

    EXPECT_EQ(ids(), (std::vector<UUID>{twice, first}));
    const Entry newer = entry(twice);
    EXPECT_EQ(newer.title(), "新回报");
    EXPECT_EQ(newer.task().assignment, Assignment(dev, "写周报"));
    // Records were logged in the order first, stopped, twice, so index 2 is the record of this
    // run.
    EXPECT_EQ(newer.task().record, workspace.runs[2]);
}

TEST_F(ReportListTest, ALongLogFindsEveryCompletedRunAndItsLastRecord) {
    // Enough runs for identifiers to share places in the lookup.
    const Date morning = shanghai("2025-03-07T09:00");
    std::vector<UUID> expected;
    for (int i = 0; i < 3000; ++i) {
        // Multiples of 7 get a stopped record and multiples of 11 a second, completed one. Run 7
        // is therefore missing from the list, while run 77 is stopped first, completed later and
        // listed.
        const bool stopped = i % 7 == 0;
        const UUID id = run("回报" + std::to_string(i), morning, morning.adding(60),
                            stopped ? RunRecord::Outcome::stopped : RunRecord::Outcome::completed);
        if (i % 11 == 0) {
            workspace.runs.push_back(workspace.runs.back());
            workspace.runs.back().instruction = "重做 " + std::to_string(i);
            workspace.runs.back().outcome = RunRecord::Outcome::completed;
        }
        // Of 3000 runs, 429 are stopped and 39 of those (the multiples of 77, with 0) are
        // completed again, which leaves 3000 - 429 + 39 = 2610 entries.
        if (!stopped || i % 11 == 0) expected.push_back(id);
    }
    // The log grows from old to new but the list runs from new to old.
    std::reverse(expected.begin(), expected.end());

    const std::vector<Entry> entries = workspace.reportEntries(business);
    ASSERT_EQ(ids(), expected);
    for (const Entry& entry : entries) {
        // The prefix is measured in bytes, as substr counts them, so 回报22 leaves the number 22.
        const std::string number = entry.title().substr(std::string("回报").size());
        // Run 22 has two records and must show the instruction of the later one, 重做 22; run 23 has
        // one record and keeps 写周报.
        EXPECT_EQ(entry.task().record->instruction, std::stoi(number) % 11 == 0 ? "重做 " + number : "写周报");
    }
}

// The day of an entry comes from the newest routine mark if that is a proper day key, else from
// the record's start, else from its finish. A mark gives midnight of its day, whereas start and
// finish keep their time.
TEST_F(ReportListTest, ARoutineRunBelongsToItsOccurrenceDay) {
    // Started before midnight of its day, reported after it.
    const UUID late = run("早报", shanghai("2025-03-07T23:50"), shanghai("2025-03-08T00:10"));
    // The run was logged with a reply, so its dispatch is the last event but one. Reading at
    // back() would put the mark on the report.
    workspace.events[workspace.events.size() - 2].routineOccurrence = RoutineOccurrence{routine().id, "2025-03-07"};
    const UUID retried = run("早报", shanghai("2025-03-08T00:20"), shanghai("2025-03-08T00:30"));
    workspace.events[workspace.events.size() - 2].routineOccurrence = RoutineOccurrence{routine().id, "2025-03-07"};
    const UUID plain = run("回报", shanghai("2025-03-07T23:50"), shanghai("2025-03-08T00:10"));
    // With neither mark nor start, only the finish is left to give the day.
    const UUID unstarted = run("回报", std::nullopt, shanghai("2025-03-08T00:10"));
    const UUID badKey = run("回报", shanghai("2025-03-07T10:00"), shanghai("2025-03-07T11:00"));
    // The key lacks its leading zeros, so it is no day key and the start at 10:00 is used.
    workspace.events[workspace.events.size() - 2].routineOccurrence = RoutineOccurrence{routine().id, "2025-3-7"};
    // The newest mark decides, wherever it lies in the log, also when it is no day key.
    const auto mark = [&](const UUID& id, std::string day) {
        GroupEvent marked;
        marked.kind = GroupEvent::Kind::dispatch({Assignment(dev, "写周报")});
        marked.runs = std::vector<UUID>{id};
        marked.routineOccurrence = RoutineOccurrence{routine().id, std::move(day)};
        workspace.events.push_back(std::move(marked));
    };
    // No reply is passed, so the report can be logged between the two marks. The second mark,
    // after the report, must still win: the 6th, not the 5th.
    const UUID remarked = run(std::nullopt, shanghai("2025-03-07T10:00"), shanghai("2025-03-07T11:00"));
    mark(remarked, "2025-03-05");
    report(remarked, "回报");
    mark(remarked, "2025-03-06");
    const UUID unmarked = run(std::nullopt, shanghai("2025-03-07T10:00"), shanghai("2025-03-07T11:00"));
    mark(unmarked, "2025-03-05");
    report(unmarked, "回报");
    // February has no 30th. The earlier, valid mark for the 5th is not taken up again; the day
    // falls back to the start of the run.
    mark(unmarked, "2025-02-30");

    EXPECT_EQ(entry(remarked).day(), shanghai("2025-03-06T00:00"));
    EXPECT_EQ(entry(unmarked).day(), shanghai("2025-03-07T10:00"));
    EXPECT_EQ(entry(late).day(), shanghai("2025-03-07T00:00"));
    EXPECT_EQ(entry(retried).day(), shanghai("2025-03-07T00:00"));
    EXPECT_EQ(entry(plain).day(), shanghai("2025-03-07T23:50"));
    EXPECT_EQ(entry(unstarted).day(), shanghai("2025-03-08T00:10"));
    EXPECT_EQ(entry(badKey).day(), shanghai("2025-03-07T10:00"));
}

TEST_F(ReportListTest, TitlesComeFromTheFirstLine) {
    // Stands in as title when the reply yields none, cut to 80 of its 100 letters.
    const std::string instruction(100, 'i');
    // A title takes at most 180 characters from the reply: 200 letters give 180, and text behind
    // 180 line breaks is not reached. The first non-empty line alone is considered, so if nothing
    // is left of it without its marks and blanks, the instruction is used and not the second line.
    const struct {
        std::string reply;
        std::string title;
    } cases[] = {
        {"## **周报：3月**\n正文", "周报：3月"},
        {"\n\n> 引用 **重点** 结束\t", "引用 重点 结束"},
        {"\n  \n正文", std::string(80, 'i')},  // a line of blanks is not empty
        {"#*  \t\n第二行", std::string(80, 'i')},  // the first line is marks only
        {std::string(180, '\n') + "迟到的正文", std::string(80, 'i')},
        {std::string(200, 'a'), std::string(180, 'a')},
        {"**\r\n第二行", std::string(80, 'i')},
    };
    for (const auto& c : cases) {
        const UUID id = run(c.reply, shanghai("2025-03-07T09:00"), shanghai("2025-03-07T09:10"),
                            RunRecord::Outcome::completed, instruction);
        EXPECT_EQ(entry(id).title(), c.title) << c.reply;
    }
}

TEST_F(ReportListTest, ReportsAreWriteUpsNamedDocumentsOrArtifacts) {
    const Date morning = shanghai("2025-03-07T09:00");
    // Logs a run without a reply and adds the report by hand, since run() cannot pass an artifact.
    // A question is tied to the run by the last field of the feedback; the result it names is a
    // fresh id that no run has, so that tie alone makes the run an answer.
    const auto isReport = [&](std::string reply, std::optional<Artifact> artifact = std::nullopt, bool question = false) {
        const UUID id = run(std::nullopt, morning, morning.adding(60));
        report(id, std::move(reply), std::move(artifact));
        if (question) business.addFeedback(ResultFeedback{UUID(), UUID(), "为什么？", morning, id});
        return entry(id).isReport();
    };
    // The artifact alone decides here, as the text is a plain message like the one that is refused
    // two checks later.
    EXPECT_TRUE(isReport("完成了", Artifact{"a", dev, "a.md", "标题", "正文"}));
    EXPECT_TRUE(isReport("## 3 月经营分析\n正文"));
    EXPECT_FALSE(isReport("完成了，一切正常。"));
    EXPECT_TRUE(isReport("完成了。\n已生成：docs/周报.md"));  // read in the run's project folder
    EXPECT_FALSE(isReport("完成了。\n已生成：/etc/周报.md"));   // nowhere of the team's
    // An answer to a follow-up question is a report only when it names a document.
    EXPECT_FALSE(isReport("## 周报\n答复", std::nullopt, true));
    EXPECT_TRUE(isReport("答复\n[周报](周报.md)", std::nullopt, true));
}

TEST(ReportEntryTests, StructuredRepliesOpenWithAReportHeading) {
    // Without places no file can count as a document, so the table tests headings alone. One to
    // three marks followed by a blank are needed, and the word canvas must stand by itself:
    // Canvas: 看板 passes, canvases does not.
    const Places none;
    const std::string seven = "一\n二\n三\n四\n五\n六\n七\n";
    const std::pair<std::string, bool> cases[] = {
        {"# 日报", true},
        {"  ## **周报** 3月", true},
        {"第一行\n\n\n第二行\n### 市场分析", true},
        {seven + "八\n### 市场分析", false},  // the ninth non-empty line
        {seven + "### 市场分析", true},       // the eighth
        // Every line break counts, a CR LF pair and runs of breaks as one.
        {"一\r二\r\n三\v四\f五\u0085六\u2028七\u2029\r\n\r\n### 市场分析", true},
        {"一\r二\r\n三\v四\f五\u0085六\u2028七\u2029八\r\n### 市场分析", false},
        {"#### 市场分析", false},
        {"#周报", false},
        {"周报\n正文", false},
        {"# CANVAS 看板", true},
        {"# canvases", false},
        {"# 项目canvas", false},
        {"# Canvas: 看板", true},
        {"正文\n已导出：/r/x.csv", false},  // no places: no document
    };
    for (const auto& [text, structured] : cases) EXPECT_EQ(Entry::structured(text, none), structured) << text;
    // The same text was refused at the end of the table. With /r among the places its file is a
    // document, and that is enough to count as structured.
    EXPECT_TRUE(Entry::structured("正文\n已导出：/r/x.csv", Places{{"/r"}, std::nullopt}));
}

TEST(ReportEntryTests, DocumentsAreOnlyTheUsersOwnFilesAndWebLinks) {
    // Relative names are read in /p/app, which also counts as one of the folders though the list
    // lacks it. The "/" in the list must not open the whole disk, as the case /anywhere/x.md
    // shows.
    const Places places{{"/r", "/p/other", "/", "relative"}, "/p/app"};
    const struct {
        std::string text;
        std::vector<std::string> links;
    } cases[] = {
        {"没有文件", {}},
        {"见 [周报](/p/app/docs/周报.md)。", {"file:///p/app/docs/%E5%91%A8%E6%8A%A5.md"}},
        {"附件：/r/2025-03-07 行业早报.md", {"file:///r/2025-03-07%20%E8%A1%8C%E4%B8%9A%E6%97%A9%E6%8A%A5.md"}},
        {"[a](</p/other/a b.pdf>) 与 附件： /p/other/a b.pdf", {"file:///p/other/a%20b.pdf"}},  // once
        {"report.md\n[报告](report.md)", {"file:///p/app/report.md"}},
        {"my report.md", {}},  // a bare name on its line is one word
        {"已保存：my report.md", {"file:///p/app/my%20report.md"}},
        {"已生成 表格.xlsx，请查收", {"file:///p/app/%E8%A1%A8%E6%A0%BC.xlsx"}},
        {"/r/a.html】", {"file:///r/a.html"}},
        {"[在线版](https://example.com/report.pdf) [旧版](HTTP://example.com/r.html)",
         {"https://example.com/report.pdf", "HTTP://example.com/r.html"}},
        {"[x](file:///r/a.md) [y](file://localhost/r/b.md) [z](FILE:/r/c.md)",
         {"file:///r/a.md", "file:///r/b.md", "file:///r/c.md"}},
        // What an agent's reply must not make the interface open:
        {"[x](javascript:alert`1`//.html)", {}},
        {"[x](data:text/html,<b>hi</b>.html)", {}},
        {"[x](file:///etc/passwd.md)", {}},
        {"[x](/etc/shadow.csv)", {}},
        {"[x](../../../etc/x.md)", {}},
        {"[x](/p/app/../../etc/x.md)", {}},
        {"[x](file:///p/app/%2E%2E/%2E%2E/etc/x.md)", {}},
        {"[x](file:///p/app/a%00.md)", {}},
        {"[x](file:///p/app/a%0A.md)", {}},
        {"[x](file://evil.example/p/app/x.md)", {}},
        {"[x](/p/application/x.md)", {}},
        {"[x](/p/app.md)", {}},
        {"[x](/r)", {}},
        {"[x](smb://evil.example/share/x.docx)", {}},
        {"[x](ftp://example.com/a.pdf)", {}},
        {"[x](x-apple.systempreferences:a.md)", {}},
        {"[x](https://exa mple.com/a.pdf)", {}},
        {"[x](https:///a.pdf)", {}},
        {"[x](/anywhere/x.md)", {}},  // "/" is no folder of the team's
        {"[ok](/p/app/./sub/../ok.md)", {"file:///p/app/ok.md"}},
    };
    // Paths are decoded and resolved before they are compared with the folders:
    // /p/app/./sub/../ok.md becomes /p/app/ok.md and stays, while %2E%2E steps lead out and are
    // dropped. The comparison goes by whole path parts, so /p/application is not inside /p/app.
    for (const auto& c : cases) EXPECT_EQ(Entry::documents(c.text, places), c.links) << c.text;

    // Without a folder to read it in, a relative name names nothing.
    EXPECT_TRUE(Entry::documents("[报告](report.md)", Places{{"/p/app"}, std::nullopt}).empty());
}

// The pattern below looks ahead, so it runs on the backtracking engine, asked for wherever the
// options offer a choice of engine.
template <typename Options>
auto backtracking(Options options, int) -> decltype(options.backtracking = true, Options()) {
    options.backtracking = true;
    return options;
}
// Taken when the options have no such member. The caller passes 0, an int, so the overload above
// is the better match as long as its decltype is valid; if not, it drops out and 0 converts to
// long.
template <typename Options>
Options backtracking(Options options, long) {
    return options;
}

// The reading of references as the search pattern it replaces defines it, run by the
// backtracking engine on each line: the hand scan must find exactly what it finds.
std::vector<std::string> documentsBySearch(std::string_view text, const Places& places) {
    // Compiled once, as the tests call this thousands of times. A reference opens with a link
    // bracket, a label or the start of the line; group 1 then grows until an extension is followed
    // by something that may end a name. In ](a.md.pdf) the stop at .md fails, because .pdf
    // follows, so the name is a.md.pdf.
    static const Regex reference(
        "(?im)(?:\\]\\(<?|附件[：: ]+|已(?:生成|保存|导出)[：: ]*|^)([^\\n<>()]*?\\.(?:canvas|md|markdown|html?|docx?|xlsx?|csv|pdf))"
        "(?=>?\\)|\\s*$|[，。】」])",
        backtracking(RegexOptions{}, 0));
    std::vector<std::string> found;
    // The pattern needs a literal dot, so a text without one cannot match.
    if (text.find('.') == std::string_view::npos) return found;
    // Lines are cut at the line feed alone; CR, U+2028 and the like stay inside for the pattern to
    // judge. The <= lets an empty last line through, and start = end + 1 then passes the size and
    // ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        for (const RegexMatch& match : reference.allMatches(line)) {
            // Each match alone, so that the scan's own rules (a bare name is one word, the link
            // must lead to the places) apply to it as they do to any reference.
            const std::string name(match.text(1));
            // Every opening but the line start consumes a character, so equal starts mean a bare
            // name. It is handed on unchanged, and my report.md is refused as two words; after 附件：
            // the same name is wrapped as a link and accepted.
            const bool bare = match.start() == match.range(1)->start;
            const std::string alone = bare ? name : "](" + name + ")";
            // Doubles are dropped across lines as well, and the first occurrence fixes a link's
            // position, because the results are compared as lists.
            for (std::string& link : Entry::documents(alone, places))
                if (std::find(found.begin(), found.end(), link) == found.end()) found.push_back(std::move(link));
        }
    }
    return found;
}

TEST(ReportEntryTests, DocumentsFindWhatTheSearchPatternFinds) {
    // /r is both the folder for relative names and an allowed one. Names like a.md thus lead to a
    // link, and a difference between scan and pattern shows up instead of vanishing in two empty
    // lists.
    const Places places{{"/r"}, "/r"};
    const std::string many(2000, ' ');
    std::string openers, links, unclosed;
    for (int n = 0; n < 300; ++n) {
        openers += "附件：已保存 ](";
        links += "[" + std::to_string(n) + "](/r/" + std::to_string(n) + ".md) ";
        unclosed += "](x.m";
    }
    const std::vector<std::string> texts{
        "附件：：a.md", "附件a.md", "附件 a.md", "已保存a.md", "已导出：: b.pdf。", "](<a.md>)", "](<a.md)", "](a.md>)",
        "x](a.md)", "](a(b).md)", "](a.md.pdf)", "a.htm", "a.html", "a.HTML", "a.htmlx", "a.docx)", "a.doc)x",
        "a.xlsx，", "a.xls】", "a.csv」", "A.CANVAS", "a.markdown", "a.mark", "a.c\u017Fv", "a.mar\u212Adown",
        "a.md\u3000", "a.md \t", "a.md x", "a.md\rb.pdf", "a.md \r", "x\rb.md", "x\u2028b.md", "x\u0085b.md", "x\vb.md",
        "a.md\u2029", "附件：x\r", ".md", "附件：.md", "a b.md", "/r/a b.md", "](a b.md)", "]( a.md )",
        "已生成已保存：a.md", "附件：附件：a.md", "a.md.md", "a.mdmd", "附件： a.md  b.md", "a.pdf)b.md",
        "附件：" + many + "a.md", "附件：" + many, many + "a.md", openers, openers + "a.md", links, unclosed,
        unclosed + ".md", "第一行\n附件：a.md\n\n已保存 b.docx\r\n[c](c.pdf)",
    };
    for (const std::string& text : texts) EXPECT_EQ(Entry::documents(text, places), documentsBySearch(text, places)) << text;

    // Lines made of the pieces that decide a reference, drawn at random (the seed is fixed).
    const std::vector<std::string> pieces{"](", "](<", "附件", "已保存", "已导出", "：", ":", " ", ".", "md", "MD", "html", "htm",
                                          "docx", "doc", "pdf", "canvas", "markdown", ")", ">", "<", "(", "，", "】", "\r",
                                          "\u2028", "\t", "\u3000", "a", "/r/", "\u017F", "\u212A", "x"};
    // The standard fixes the output of mt19937 for a given seed, while that of its distributions
    // is left to the library. Taking remainders therefore draws the same lines on every platform.
    std::mt19937 random(58);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Lengths run from 0 to 23 pieces, so the empty text is among them.
        const std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        EXPECT_EQ(Entry::documents(text, places), documentsBySearch(text, places)) << text;
    }
}

TEST(ReportEntryTests, ManyOpeningsWithoutAReferenceStillFindTheOneThatFollows) {
    const Places places{{"/r"}, std::nullopt};
    std::string openers, unclosed;
    for (int n = 0; n < 2000; ++n) {
        openers += "附件：已保存 ](";
        unclosed += "](x.m ";
    }
    EXPECT_TRUE(Entry::documents(openers, places).empty());
    EXPECT_EQ(Entry::documents(openers + "/r/a.md)", places), std::vector<std::string>{"file:///r/a.md"});
    // A name cannot contain a parenthesis, so each unclosed ](x.m ends at the next opening and
    // only the last one reaches an extension.
    EXPECT_EQ(Entry::documents(unclosed + "](/r/a.md)", places), std::vector<std::string>{"file:///r/a.md"});
    // The first opening reaches a reference far along the line: the name is all that follows it.
    const std::string names = "附件：" + std::string(5000, 'x') + ".md";
    EXPECT_EQ(Entry::documents(names, Places{{"/r"}, "/r"}), std::vector<std::string>{"file:///r/" + std::string(5000, 'x') + ".md"});
}

TEST_F(ReportListTest, DocumentFoldersAreTheResultAndProjectFolders) {
    const std::vector<std::string> folders = workspace.documentFolders(business);
    // The result folder has to come first; the routine's folder and the project may stand anywhere
    // in the list.
    EXPECT_EQ(folders.front(), (home.path() / "Documents" / "Brivel资料").string());
    EXPECT_NE(std::find(folders.begin(), folders.end(), routine().folder), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), project), folders.end());
}

TEST_F(ReportListTest, DayKeysTurnBackIntoDays) {
    const std::pair<const char*, std::optional<Date>> cases[] = {
        {"2025-03-07", shanghai("2025-03-07T00:00")},
        {"2024-02-29", shanghai("2024-02-29T00:00")},
        {"2025-02-30", std::nullopt},
        {"2025-3-7", std::nullopt},
        {"2025-03-xx", std::nullopt},
        {"2025-03", std::nullopt},
        {"2025--03-07", std::nullopt},  // the empty piece is dropped, but the key then differs
        {"", std::nullopt},
    };
    // A key is valid only if the day read from it is written the same way again. 2025-3-7 names a
    // real day but would come back as 2025-03-07, so it is refused.
    for (const auto& [key, date] : cases) EXPECT_EQ(Routine::calendarDate(key), date) << key;

    // The day of a saved file comes from fileDay, then from since, then from a date at the start
    // of the file name. The key "bad" is passed over for since, which keeps its 08:30; a date at
    // the end of the name does not count, and without a file there is no day.
    const struct {
        std::optional<std::string> file;
        std::optional<std::string> fileDay;
        std::optional<Date> since;
        std::optional<Date> day;
    } saved[] = {
        {std::nullopt, "2025-03-07", shanghai("2025-03-07T08:30"), std::nullopt},
        {"/r/2025-03-06 早报.md", "2025-03-07", shanghai("2025-03-05T08:30"), shanghai("2025-03-07T00:00")},
        {"/r/2025-03-06 早报.md", "bad", shanghai("2025-03-05T08:30"), shanghai("2025-03-05T08:30")},
        {"/r/2025-03-06 早报.md", std::nullopt, std::nullopt, shanghai("2025-03-06T00:00")},
        {"/r/早报 2025-03-06.md", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : saved) {
        Routine made = routine();
        made.file = c.file;
        made.fileDay = c.fileDay;
        made.since = c.since;
        EXPECT_EQ(made.savedDay(), c.day) << c.file.value_or("-");
    }
}

}  // namespace
}  // namespace brivel::testing
