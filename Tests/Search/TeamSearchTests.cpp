/*
 * Checks the search over the team's own records: tool logs on disk, the workspace's chat, memories
 * and decisions, and customers. The tests follow the path of the data: list the log files, label
 * them with a project, read one line as a message, scan a file for its two best lines, then merge
 * and rank everything in run. Home builds the folders and the line builders fill them with JSON. A
 * scan tells nullopt, meaning the file was not checked, from an empty list, and several tests rest
 * on that difference.
 */
#include "BrivelCore/Search/TeamSearch.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "Memory/MemoryMembers.hpp"
#include "../../Benchmarks/Support/SessionLogs.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using TeamSearch::Transcript;

// A home folder with tool logs written file by file, each with a chosen modification time.
class Home {
public:
    Home() : folder_("brivel-search-") {}

    const fs::path& path() const { return folder_.path(); }

    // Creates the parent folders and returns the full path. The time is set after the writing,
    // which would otherwise replace it. Transcripts are sorted by this time, and undated lines
    // borrow it.
    fs::path write(const fs::path& relative, std::string_view bytes, std::int64_t modified = 1'700'000'000) {
        const fs::path file = path() / relative;
        fs::create_directories(file.parent_path());
        Files::writeFileAtomically(file, bytes);
        const struct timespec times[2] = {{modified, 0}, {modified, 0}};
        // An EXPECT is used because the ASSERT forms return without a value and do not compile in
        // a function that returns a path.
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        return file;
    }

private:
    TemporaryFolder folder_;
};

// The closing line feed matters: a first line without one gives no project label. The folder is
// inserted as it stands, so it must already be valid inside a JSON string.
std::string codexHead(std::string_view cwd) {
    return R"({"timestamp":"2025-06-01T08:00:00.000Z","type":"session_meta","payload":{"id":"x","cwd":")" +
           std::string(cwd) + "\"}}\n";
}

// The text is not escaped, which lets a test pass a JSON escape through to the log. extra is raw
// JSON for further members and must begin with a comma. The stamp has a fraction by default
// because a date without one is not read.
std::string codexLine(std::string_view role, std::string_view text, std::string_view extra = "",
                      std::string_view stamp = "2025-06-01T08:30:00.123Z") {
    const std::string kind = role == "user" ? "input_text" : "output_text";
    return R"({"timestamp":")" + std::string(stamp) + R"(","type":"response_item","payload":{"type":"message","role":")" +
           std::string(role) + "\"" + std::string(extra) + R"(,"content":[{"type":")" + kind + R"(","text":")" +
           std::string(text) + "\"}]}}\n";
}

// The working folder is fixed, so a line built here names the project api-server. extra goes in
// before message and must begin with a comma.
std::string claudeLine(std::string_view role, std::string_view text, std::string_view extra = "") {
    return R"({"type":")" + std::string(role) + "\"" + std::string(extra) + R"(,"message":{"role":")" + std::string(role) +
           R"(","content":")" + std::string(text) + R"("},"timestamp":"2025-06-02T09:00:00.500Z","cwd":"/work/api-server"})" +
           "\n";
}

// Scores 100 on a text holding the word: 10 for each of its six characters, plus 40 for the
// phrase. The totals expected below build on that number.
const SearchQuery deploy{{"deploy"}, "deploy", {"deploy"}, {}};

std::vector<std::string> names(const std::vector<Transcript>& found, const fs::path& home) {
    std::vector<std::string> result;
    for (const auto& transcript : found) result.push_back(fs::relative(transcript.url, home).string());
    return result;
}

TEST(TeamSearchFiles, ListingPrunesAndOrders) {
    Home home;
    // Its first 14 characters are Brivel-Agenda-, so substr(14) below leaves the UUID. The folder
    // names built from it show that the skip ignores case and allows a prefix, but not a suffix
    // such as -more.
    const std::string agenda = "Brivel-Agenda-8E2A4C1D-3B5F-4A6E-9C7D-0F1E2D3C4B5A";
    // Of the 15 files written here, 8 must be listed. Six of the seven others carry the time 500,
    // so they would come first if they were let in.
    home.write(".codex/sessions/2025/06/a.jsonl", "x", 100);
    home.write(".codex/sessions/2025/06/b.jsonl", "x", 300);
    home.write(".codex/sessions/2025/06/Upper.JSONL", "x", 500);
    home.write(".codex/sessions/2025/06/.hidden.jsonl", "x", 500);
    home.write(".codex/sessions/logs.jsonl/inner.jsonl", "x", 200);  // a folder named like a log is entered
    home.write(".codex/sessions/node_modules/x.jsonl", "x", 500);
    home.write(".codex/sessions/" + agenda + "/kept.jsonl", "x", 100);  // only the Cursor folder skips these
    home.write(".codex/archived_sessions/old.jsonl", "x", 100);
    home.write(".claude/projects/-work-app/c.jsonl", "x", 100);
    home.write(".claude/projects/-work-app/subagents/s.jsonl", "x", 500);
    home.write(".cursor/projects/work-app/agent-transcripts/d.jsonl", "x", 100);
    home.write(".cursor/projects/" + agenda + "/e.jsonl", "x", 500);
    home.write(".cursor/projects/x-brivel-agenda-" + agenda.substr(14) + "/f.jsonl", "x", 100);
    home.write(".cursor/projects/" + agenda + "-more/g.jsonl", "x", 100);
    home.write(".cursor/projects/canvases/h.jsonl", "x", 500);

    const auto found = TeamSearch::transcripts(home.path());
    const auto listed = names(found, home.path());
    // Newest first; equal times keep the folders' order, then the walk's.
    ASSERT_EQ(listed.size(), 8u) << ::testing::PrintToString(listed);
    EXPECT_EQ(listed[0], ".codex/sessions/2025/06/b.jsonl");
    EXPECT_EQ(listed[1], ".codex/sessions/logs.jsonl/inner.jsonl");
    // The six files that share the time 100, where the order of the tool folders decides.
    const std::vector<std::string> oldest(listed.begin() + 2, listed.end());
    // Gives the position, or the size of the list when the name is absent. A result below the size
    // therefore means listed, and one equal to it means left out.
    const auto at = [&](const std::string& name) { return std::find(oldest.begin(), oldest.end(), name) - oldest.begin(); };
    // Both files lie in the first folder, but their order between themselves depends on the walk,
    // so each is compared with the archived file alone.
    for (const std::string& name : {std::string(".codex/sessions/2025/06/a.jsonl"), ".codex/sessions/" + agenda + "/kept.jsonl"}) {
        EXPECT_LT(at(name), at(".codex/archived_sessions/old.jsonl")) << name;
    }
    EXPECT_LT(at(".codex/archived_sessions/old.jsonl"), at(".claude/projects/-work-app/c.jsonl"));
    EXPECT_LT(at(".claude/projects/-work-app/c.jsonl"), at(".cursor/projects/work-app/agent-transcripts/d.jsonl"));
    EXPECT_LT(at(".cursor/projects/" + agenda + "-more/g.jsonl"), std::ptrdiff_t(oldest.size()));
    EXPECT_EQ(at(".cursor/projects/x-brivel-agenda-" + agenda.substr(14) + "/f.jsonl"), std::ptrdiff_t(oldest.size()));
    EXPECT_EQ(found[0].tool, Engine::codex);
    EXPECT_EQ(found[0].size, 1);
    EXPECT_EQ(found[0].modified, Date::fromUnix(300));

    // A home without any of the tool folders is no error.
    const Home empty;
    EXPECT_TRUE(TeamSearch::transcripts(empty.path()).empty());
}

// A tool folder kept on another disk and linked into the home is walked; links below it are not.
TEST(TeamSearchFiles, ALinkedToolFolderIsWalked) {
    Home home, elsewhere;
    elsewhere.write("sessions/2025/a.jsonl", "x", 300);
    elsewhere.write("other/b.jsonl", "x", 200);
    fs::create_directories(home.path() / ".codex");
    // Only this link stands at the place of a tool folder. The two made next, one to a folder and
    // one to a file, lie below it and must add nothing.
    fs::create_directory_symlink(elsewhere.path() / "sessions", home.path() / ".codex/sessions");
    fs::create_directory_symlink(elsewhere.path() / "other", elsewhere.path() / "sessions/2025/linked");
    fs::create_symlink(elsewhere.path() / "other/b.jsonl", elsewhere.path() / "sessions/c.jsonl");

    const auto found = TeamSearch::transcripts(home.path());
    ASSERT_EQ(found.size(), 1u);
    // The path is given as seen through the home, not resolved to the other disk.
    EXPECT_EQ(found[0].url, home.path() / ".codex/sessions/2025/a.jsonl");
}

TEST(TeamSearchFiles, ProjectLabels) {
    // The file need not exist: the label is worked out from the path and the bytes passed in.
    const Transcript codex{"/h/.codex/sessions/a.jsonl", Engine::codex};
    EXPECT_EQ(TeamSearch::folder(codex, codexHead("/work/shop/") + "rest"), "shop");
    EXPECT_EQ(TeamSearch::folder(codex, codexHead("/work/shop")), "shop");
    // The first 40 bytes hold no line feed, so the first line may be incomplete and is not read.
    EXPECT_FALSE(TeamSearch::folder(codex, codexHead("/work/shop").substr(0, 40)));  // no line feed
    EXPECT_FALSE(TeamSearch::folder(codex, "\n" + codexHead("/work/shop")));
    EXPECT_FALSE(TeamSearch::folder(codex, R"({"payload":{"cwd":5}})" "\n"));
    // The first line's length: 1,999,999 bytes are read, 2,000,000 are not.
    const std::string head = R"({"payload":{"cwd":"/w/big"},"pad":")";
    const std::string tail = "\"}";
    // The padding makes the line exactly 1,999,999 bytes long without its line feed. The next case
    // is one byte longer and gives no label.
    const std::string fits = head + std::string(1'999'999 - head.size() - tail.size(), 'p') + tail;
    EXPECT_EQ(TeamSearch::folder(codex, fits + "\n"), "big");
    EXPECT_FALSE(TeamSearch::folder(codex, head + std::string(2'000'000 - head.size() - tail.size(), 'p') + tail + "\n"));

    // A Cursor label comes from the path alone: the folder below projects is cut at its dashes and
    // the last part that is not empty is taken. So home-shop- gives shop, and a name of dashes
    // gives nothing.
    const auto cursor = [](const std::string& path) { return TeamSearch::folder({path, Engine::cursor}, ""); };
    EXPECT_EQ(cursor("/h/.cursor/projects/home-me-webapp/agent-transcripts/x.jsonl"), "webapp");
    EXPECT_EQ(cursor("/h/.cursor/projects/plain/x.jsonl"), "plain");
    EXPECT_EQ(cursor("/h/.cursor/projects/home-shop-/x.jsonl"), "shop");
    EXPECT_FALSE(cursor("/h/.cursor/projects"));
    EXPECT_FALSE(cursor("/h/.cursor/projects/---/x.jsonl"));
    // A Claude path gives no label even when the bytes begin with a line that names a folder;
    // there the name comes from the message lines.
    EXPECT_FALSE(TeamSearch::folder({"/h/.claude/projects/a/x.jsonl", Engine::claude}, codexHead("/w/x")));
}

TEST(TeamSearchMessage, LineFormsOfTheThreeTools) {
    struct Case {
        Engine tool;
        std::string line;
        std::optional<std::string> text;  // none: no message
        bool user = true;
    };
    // The cases cover which roles and phases count, which opening texts mark a message as
    // machine-made, and how content is read as a string or a list. A phase or flag of the wrong
    // type is ignored, so phase 7 and isMeta as a string leave the message in.
    const std::vector<Case> cases{
        {Engine::codex, codexLine("user", "deploy it"), "deploy it"},
        {Engine::codex, codexLine("assistant", "done", R"(,"phase":"final_answer")"), "done", false},
        {Engine::codex, codexLine("assistant", "thinking", R"(,"phase":"commentary")"), std::nullopt},
        {Engine::codex, codexLine("assistant", "odd phase", R"(,"phase":7)"), "odd phase", false},
        {Engine::codex, codexLine("user", "<environment_context>"), std::nullopt},
        {Engine::codex, codexLine("user", "# AGENTS.md rules"), std::nullopt},
        {Engine::codex, codexLine("assistant", "# AGENTS.md rules"), "# AGENTS.md rules", false},
        {Engine::codex, codexLine("developer", "x"), std::nullopt},
        {Engine::codex, codexLine("user", "   "), std::nullopt},
        {Engine::codex, R"({"payload":{"type":"reasoning","role":"assistant","content":"x"}})", std::nullopt},
        // The word spelled with an escape is still the word.
        {Engine::codex, R"({"payload":{"type":"m\u0065ssage","role":"user","content":"escaped"}})", "escaped"},
        {Engine::claude, R"({"messag\u0065":{"role":"user","content":"escaped"}})", "escaped"},
        {Engine::claude, claudeLine("user", "部署脚本"), "部署脚本"},
        {Engine::claude, claudeLine("assistant", "x", R"(,"isSidechain":true)"), std::nullopt},
        {Engine::claude, claudeLine("user", "x", R"(,"isMeta":true)"), std::nullopt},
        {Engine::claude, claudeLine("user", "kept", R"(,"isMeta":"true")"), "kept"},
        {Engine::claude, R"({"role":"assistant","message":{"content":[{"type":"text","text":"a"},{"type":"tool_use","text":"b"},{"type":"text","text":"c"}]}})",
         "a\nc", false},
        {Engine::cursor, R"({"role":"user","message":{"content":[{"type":"text","text":"<user_query>\n部署脚本在哪\n</user_query>"}]}})",
         "部署脚本在哪"},
        {Engine::cursor, R"({"role":"user","message":{"content":[{"type":"text","text":"<user_query><b>x</b></user_query>"}]}})",
         std::nullopt},
        {Engine::cursor, R"({"role":"user","message":{"content":"</user_query>x<user_query>"}})", std::nullopt},
        {Engine::cursor, "not json", std::nullopt},
        {Engine::cursor, "[1,2]", std::nullopt},
        // Tool results carry no text; of a member given twice only the first counts, wherever
        // the members stand.
        {Engine::claude, R"({"message":{"role":"user","content":[{"tool_use_id":"t","type":"tool_result","content":"out"}]}})",
         std::nullopt},
        {Engine::claude, R"({"message":{"role":"user","content":[{"type":"tool_result","content":"out"},"x",{"text":"said","type":"text"}]}})",
         "said"},
        {Engine::claude, R"({"message":{"role":"user","content":[{"type":"tool_result","type":"text","text":"x"}]}})", std::nullopt},
        {Engine::claude, R"({"message":{"role":"user","content":[{"type":"text","type":"tool_result","text":"x"}]}})", "x"},
        {Engine::claude, R"({"message":{"role":"user","content":[{"type":"text","text":5,"text":"x"}]}})", std::nullopt},
        {Engine::claude, R"({"message":{"role":"user","content":[{"type":"text"}],"content":"later"}})", std::nullopt},
        {Engine::claude, R"({"message":{"role":"user","content":"first","content":[]}})", "first"},
        {Engine::claude, R"({"message":1,"message":{"role":"user","content":"x"}})", std::nullopt},
        {Engine::claude, R"({"message":{"role":"user","con\u0074ent":"spelled"}})", "spelled"},
        {Engine::claude, R"({"message":{"role":"user","content":"cut"})", std::nullopt},
        {Engine::claude, R"({"message":{"role":"user","content":[{"type":"text","text":"x\q"}]}})", std::nullopt},
        {Engine::codex, R"({"payload":{"content":[{"type":"output_text","text":"late type"}],"role":"assistant","type":"message"}})",
         "late type", false},
        {Engine::codex, R"({"payload":{"type":"function_call_output","role":"user","content":"message"}})", std::nullopt},
        {Engine::codex, R"({"payload":{"type":"message","type":"reasoning","role":"user","content":"first type"}})", "first type"},
    };
    for (const auto& item : cases) {
        // The line builders end with a line feed, which is trimmed here because message() is given
        // a single line.
        const auto line = TeamSearch::message(Text::trimmed(item.line), item.tool);
        // Stops on a mismatch, so that past the next check both optionals are known to hold a
        // value.
        ASSERT_EQ(line.has_value(), item.text.has_value()) << item.line;
        if (!line) continue;
        EXPECT_EQ(line->text, *item.text) << item.line;
        EXPECT_EQ(line->user, item.user) << item.line;
    }
    // Dates need the fraction; the project is the working folder's last component.
    const auto dated = TeamSearch::message(Text::trimmed(claudeLine("user", "x")), Engine::claude);
    ASSERT_TRUE(dated);
    EXPECT_EQ(dated->date, Date::fromISO8601("2025-06-02T09:00:00.500Z", Date::ISO8601Fraction::required));
    EXPECT_EQ(dated->project, "api-server");
    const auto whole = TeamSearch::message(Text::trimmed(codexLine("user", "x", "", "2025-06-01T08:30:00Z")), Engine::codex);
    ASSERT_TRUE(whole);
    // The stamp has no fraction, so the date is missing although the message itself is read.
    // codexLine names no folder, hence no project.
    EXPECT_FALSE(whole->date);
    EXPECT_FALSE(whole->project);
}

TEST(TeamSearchScan, LinesFormsAndBestTwo) {
    Home home;
    const auto transcript = [&](const fs::path& file, Engine tool) {
        return Transcript{file, tool, Date::fromUnix(1'700'000'000), std::int64_t(fs::file_size(file))};
    };
    // Without a third argument the deadline is never reached.
    const auto scan = [&](const Transcript& t, const SearchQuery& query, Date until = Date::distantFuture()) {
        return TeamSearch::scan(t, query, until);
    };

    // The forms of an ASCII term; one hit per line however many needles it holds.
    const fs::path forms = home.write("forms.jsonl", codexHead("/w/shop") + codexLine("assistant", "deploy DEPLOY Deploy") +
                                                         codexLine("user", "dePloy") +
                                                         codexLine("user", "DEPLOY now", "", "2025-06-03T00:00:00.000Z"));
    // The word written dePloy is not among the forms looked for, so that line gives no hit.
    auto found = scan(transcript(forms, Engine::codex), deploy);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    // Equal scores: the later date first. The reply names no folder: the first line's gives the label.
    EXPECT_EQ((*found)[0].second.text, "DEPLOY now");
    EXPECT_EQ((*found)[0].second.title, "我 · shop");
    EXPECT_EQ((*found)[1].second.title, "AI · shop");
    EXPECT_EQ((*found)[1].second.source, "Codex");
    EXPECT_EQ((*found)[0].first, 100);

    // Lines at the cap: 399,999 bytes are read, 400,000 are skipped. The last line has no line feed.
    const auto padded = [](std::size_t length) {
        const std::string head = R"({"role":"user","message":{"content":"deploy)";
        const std::string tail = R"("}})";
        return head + std::string(length - head.size() - tail.size(), ' ') + tail;
    };
    const fs::path capped = home.write("capped.jsonl", padded(400'000) + "\n" + padded(399'999));
    found = scan(transcript(capped, Engine::claude), deploy);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 1u);
    const fs::path over = home.write("over.jsonl", padded(400'000));
    // An empty list, not nullopt: the line was refused for its length, but the file was scanned.
    EXPECT_EQ(scan(transcript(over, Engine::claude), deploy)->size(), 0u);
    // One line of 50 MB full of the term is passed over whole, and a normal line after it is read.
    std::string huge = R"({"role":"user","message":{"content":")";
    while (huge.size() < 50'000'000) huge += "deploy the shop ";
    const fs::path single = home.write("single.jsonl", huge + "\"}}\n" + padded(100));
    found = scan(transcript(single, Engine::claude), deploy);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 1u);

    // Three matches scoring 90, 150 and 90: the 150 one and the newer 90 one stay.
    const SearchQuery terms{{"alphabet", "alpha", "beta"}, "zzz", {"alpha", "beta"}, {}};
    const fs::path ranked =
        home.write("ranked.jsonl", codexLine("user", "alpha beta", "", "2025-01-01T00:00:00.000Z") +
                                       codexLine("user", "alphabet beta", "", "2025-01-01T00:00:00.000Z") +
                                       codexLine("user", "beta alpha", "", "2025-02-01T00:00:00.000Z"));
    found = scan(transcript(ranked, Engine::codex), terms);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].first, 150);
    // The two lines scoring 90 differ in date, and the one from February pushes out the one from
    // January.
    EXPECT_EQ((*found)[1].second.text, "beta alpha");

    // Undated lines take the file's time; a Chinese term is found only as written.
    const fs::path chinese =
        home.write("chinese.jsonl", R"({"type":"user","message":{"role":"user","content":"部署脚本"},"cwd":"/work/api-server"})");
    const SearchQuery script{{"部署"}, "部署", {"部署"}, {}};
    found = scan(transcript(chinese, Engine::claude), script);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].second.title, "我 · api-server");
    EXPECT_EQ((*found)[0].second.date, Date::fromUnix(1'700'000'000));

    // The deadline: read only at an occurrence.
    EXPECT_FALSE(scan(transcript(forms, Engine::codex), deploy, Date::distantPast()));
    const fs::path none = home.write("none.jsonl", codexLine("user", "nothing here"));
    // The same passed deadline does no harm in a short file without the term: it is scanned to its
    // end and counts as checked.
    ASSERT_TRUE(scan(transcript(none, Engine::codex), deploy, Date::distantPast()));
    EXPECT_TRUE(scan(transcript(home.write("empty.jsonl", ""), Engine::codex), deploy)->empty());
}

// A word in a log spelled exactly as the user typed it is found, whatever mixture of cases it has.
TEST(TeamSearchScan, FindsTheSpellingTheUserTyped) {
    Home home;
    for (const std::string word : {"iPhone", "GitHub", "JavaScript", "macOS", "Ärger", "İstanbul"}) {
        // The query is made from a message, so the typed spelling travels with the lowered term.
        // Terms such as İstanbul change their bytes when lowered, and a search for the lowered
        // form alone would miss them.
        const auto query = SearchQuery::make("关于 " + word, Role::secretary());
        ASSERT_TRUE(query) << word;
        const fs::path file = home.write("typed.jsonl", codexLine("user", "the " + word + " notes"));
        const auto found = TeamSearch::scan({file, Engine::codex, Date::fromUnix(0)}, *query, Date::distantFuture());
        ASSERT_TRUE(found) << word;
        ASSERT_EQ(found->size(), 1u) << word;
        EXPECT_EQ((*found)[0].second.text, "the " + word + " notes");
    }
    // Only the spelling typed: another mixture of cases is still not looked for.
    const auto query = SearchQuery::make("iPhone", Role::secretary());
    // IPhone is neither the typed spelling nor one of the simple forms, so the scan succeeds with
    // no hits.
    const fs::path file = home.write("other.jsonl", codexLine("user", "the IPhone notes"));
    EXPECT_TRUE(TeamSearch::scan({file, Engine::codex, Date::fromUnix(0)}, *query, Date::distantFuture())->empty());
}

// The scan read literally, one needle after the other, each line at most once: the peer that the
// one-pass scan must agree with hit for hit.
std::vector<std::tuple<int, std::string, std::string, std::string, std::optional<Date>>> needleByNeedle(
    const Transcript& transcript, const SearchQuery& query) {
    // The same limit as the scan's: a line of this many bytes or more is skipped.
    constexpr std::size_t cap = 400'000, npos = std::string::npos;
    const std::string bytes = Files::readFile(transcript.url);
    std::vector<std::pair<int, SearchHit>> best;
    // Start offsets of the lines already examined, shared by all needles. A line goes in even if
    // it then turns out to hold no message or no score.
    std::set<std::size_t> seen;
    // Set at the first line that scores, and used from then on for lines that name no project.
    // This makes the titles depend on the order in which lines are met.
    std::optional<std::string> label;
    for (const std::string& needle : TeamSearch::needles(query)) {
        for (std::size_t position = 0; position < bytes.size();) {
            const std::size_t at = bytes.find(needle, position);
            if (at == npos) break;
            // An occurrence at offset 0 has no line feed before it, and at - 1 would wrap round to
            // the largest value.
            const std::size_t feed = at == 0 ? npos : bytes.rfind('\n', at - 1);
            // The line feed must lie within cap bytes before the occurrence. In the first line
            // there is none, so the distance from the start of the file is measured instead.
            const bool startFound = feed != npos ? feed + cap >= at : at <= cap;
            const std::size_t start = feed == npos ? 0 : feed + 1;
            // Without a closing line feed, find gives npos and the line ends with the file.
            const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
            // Continues behind this line, so one needle meets it once. It is set before the checks
            // below, so that a skipped line still moves the loop on.
            position = end + 1;
            // The order of the tests matters: a line is entered in seen only after it has passed
            // both length checks.
            if (!startFound || end - start >= cap || !seen.insert(start).second) continue;
            const auto line = TeamSearch::message(std::string_view(bytes).substr(start, end - start), transcript.tool);
            if (!line) continue;
            const int score = query.score(line->text);
            // Comes before the label is set, so a line that does not score cannot name the project
            // for others.
            if (score <= 0) continue;
            // The line's own project is taken first, and the file's label is worked out only if
            // there is none. If both are missing, the next scoring line tries again.
            if (!label) label = line->project ? line->project : TeamSearch::folder(transcript, bytes);
            const std::string project = line->project.value_or(label.value_or(""));
            const std::string title = std::string(line->user ? "我" : "AI") + (project.empty() ? "" : " · " + project);
            best.emplace_back(score, SearchHit{UUID(), "", title, query.excerpt(line->text, 700),
                                               line->date.value_or(transcript.modified), std::nullopt, std::nullopt});
            // Higher scores first, then later dates. The dates can be dereferenced because each
            // hit got the line's date or the file's. The sort is stable, so full ties stay in the
            // order met, which is needle by needle.
            std::stable_sort(best.begin(), best.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : *a.second.date > *b.second.date;
            });
            // Trimming after each insertion keeps at most two, so the one dropped is the last in
            // the order above.
            if (best.size() > 2) best.pop_back();
        }
    }
    std::vector<std::tuple<int, std::string, std::string, std::string, std::optional<Date>>> result;
    // The id is left out and the source is blanked, as the peer fills in neither. The test blanks
    // the source on its side as well.
    for (const auto& [score, hit] : best) result.emplace_back(score, "", hit.title, hit.text, hit.date);
    return result;
}

TEST(TeamSearchScan, AgreesWithANeedleByNeedleSearch) {
    using namespace bench::SessionLogs;
    Home home;
    bench::Random random;
    std::vector<Transcript> files;
    // The file's time equals the default of Home::write, so undated lines get the same date in
    // both searches.
    const auto add = [&](const fs::path& relative, const std::string& text, Engine tool) {
        const fs::path file = home.write(relative, text);
        files.push_back({file, tool, Date::fromUnix(1'700'000'000), std::int64_t(text.size())});
    };
    // Three generated logs for each of the three tools, about 300,000 bytes each, give the two
    // searches ordinary material to agree on before the special files below.
    for (int index = 0; index < 3; ++index) {
        const std::string id = "0197a1b2-1c3d-7e4f-8a5b-00000000000" + std::to_string(index);
        add(".codex/sessions/" + id + ".jsonl", codexLog(random, 300'000, id, "/home/dev/shop"), Engine::codex);
        add(".claude/projects/-home-dev-shop/" + id + ".jsonl", claudeLog(random, 300'000, id, "/home/dev/shop"),
            Engine::claude);
        add(".cursor/projects/home-dev-shop/agent-transcripts/" + id + ".jsonl", cursorLog(random, 300'000),
            Engine::cursor);
    }
    // Where the order of reading decides: undated lines of equal score met by different needles
    // (the lower needle later in the file), and lines naming no folder before and after one that
    // does, in a log whose file gives no label.
    const std::string undated = R"({"type":"response_item","payload":{"type":"message","role":"user","content":")";
    add(".codex/sessions/ties.jsonl",
        codexHead("/w/first") + undated + "cache 测试\"}}\n" + undated + "测试 Cache\"}}\n" + undated +
            "数据库 测试 cache\"}}\n" + undated + "CACHE 数据库 测试\"}}\n",
        Engine::codex);
    const auto unnamed = [](std::string_view text) {
        return R"({"type":"user","message":{"role":"user","content":")" + std::string(text) + "\"}}\n";
    };
    // Only the middle line names a folder. Depending on which needle is followed first, it is met
    // before or after its neighbours, and their titles change with that.
    add(".claude/projects/-w/named-later.jsonl",
        unnamed("测试 数据 early") + claudeLine("user", "数据库 测试 named") + unnamed("测试 数据 late"), Engine::claude);
    // substr(1) drops the opening brace, so that a cwd member can be put in front of the others in
    // the same object.
    add(".codex/sessions/named.jsonl",
        codexHead("/w/first") + undated + "测试 数据 early\"}}\n" + R"({"cwd":"/w/other",)" + undated.substr(1) +
            "数据库 测试 named\"}}\n" + undated + "测试 数据 late\"}}\n",
        Engine::codex);
    add(".claude/projects/-w/named-after.jsonl", unnamed("数据库 测试 early") + claudeLine("user", "测试 数据 named"),
        Engine::claude);

    // Later lines that hold a term only once unescaped or lowered: an escape, a mixture of cases,
    // the Kelvin sign and İ, after two lines of the highest score.
    std::string spelled = codexHead("/w/spelled");
    // For each word, two plain lines that both score in full. They fill the two places, so a later
    // line has to match their score to get in.
    for (const std::string term : {"cache", "kafka", "wifi"}) {
        spelled += codexLine("user", "数据库 " + term, "", "2025-06-01T08:00:00.100Z") +
                   codexLine("user", "数据库 " + term + " 2", "", "2025-06-01T08:00:00.200Z");
    }
    int minute = 10;
    // These lines reach the full score after unescaping or lowering, and their dates are later, so
    // they must replace the plain ones. For 数据库 cache, those are the lines of 08:10 and 08:11. A
    // scan judging by raw bytes would drop them. The Kelvin sign's literal is split because the a
    // that follows would be read as part of the hex escape.
    for (const std::string text : {"数据库 \\u0063ache", "数据库 CaChE", "数据库 \xE2\x84\xAA" "afka", "数据库 WIF\xC4\xB0"}) {
        spelled += codexLine("user", text, "", "2025-06-01T08:" + std::to_string(minute++) + ":00.000Z");
    }
    add(".codex/sessions/spelled.jsonl", spelled, Engine::codex);

    for (const std::string message : {"数据库 cache", "rollback 灰度发布", "Cache 测试", "database query fix",
                                      "问题 结果 需要 项目", "README.md 的 TODO", "数据库 测试", "数据库 kafka", "数据库 wifi"}) {
        // Needles come from real messages rather than hand-made queries, so typed spellings such
        // as README.md take part as well.
        const auto query = SearchQuery::make(message, Role::secretary());
        ASSERT_TRUE(query) << message;
        for (const auto& transcript : files) {
            const auto found = TeamSearch::scan(transcript, *query, Date::distantFuture());
            ASSERT_TRUE(found);
            std::vector<std::tuple<int, std::string, std::string, std::string, std::optional<Date>>> seen;
            for (const auto& [score, hit] : *found) seen.emplace_back(score, "", hit.title, hit.text, hit.date);
            // Compares score, title, text and date in order, so a swapped tie counts as a
            // difference.
            EXPECT_EQ(seen, needleByNeedle(transcript, *query)) << message << " in " << transcript.url.filename();
        }
    }
}

// The deadline is asked at every occurrence and after every mebibyte searched without one; what
// was kept before it passed is returned.
// The scan passes over lines that cannot score by their bytes, which holds only while no other
// character lowers into an ASCII letter or digit (but the Kelvin sign and İ, which it allows for),
// or into a Chinese, kana or Hangul character.
TEST(TeamSearchScan, FewCharactersLowerIntoTheTermsItBounds) {
    const auto bounded = [](char32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 0x3040 && c <= 0x30FF) ||
               (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
               (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
    };
    std::vector<char32_t> into;
    // Starts above ASCII, where capitals lower into the bounded range by design.
    for (char32_t c = 0x80; c < 0x40000; ++c) {
        // Surrogates are not characters and have no UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        // Lowering can give several code points, and each is tested. A character that stays as it
        // is does not count.
        for (const char32_t lowered : Text::codePoints(Text::lowercased(Text::utf8(c)))) {
            if (lowered != c && bounded(lowered)) into.push_back(c);
        }
    }
    EXPECT_EQ(into, (std::vector<char32_t>{0x130, 0x212A}));
}

TEST(TeamSearchScan, ADeadlineKeepsWhatWasFound) {
    Home home;
    std::string quiet = R"({"type":"response_item","payload":{"type":"reasoning","text":")";
    // Three million bytes hold two whole mebibytes, enough for the deadline to be asked twice
    // inside a line without the term.
    quiet += std::string(3'000'000, 'x') + "\"}}\n";
    const fs::path file =
        home.write("late.jsonl", codexLine("user", "deploy first") + quiet + codexLine("user", "deploy second"));
    const Transcript transcript{file, Engine::codex, Date::fromUnix(0)};
    // Stands in for the clock: it says no for the given number of questions and yes from then on.
    // The lambda is mutable because it counts its calls.
    const auto after = [](int answers) {
        return [answers, asked = 0]() mutable { return ++asked > answers; };
    };
    // Asked at the first occurrence, then after each mebibyte of the long line.
    auto found = TeamSearch::scan(transcript, deploy, after(2));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].second.text, "deploy first");
    // Five answers are enough to pass the long line and reach the second occurrence.
    found = TeamSearch::scan(transcript, deploy, after(5));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2u);
    // Stopped before anything was kept: nothing, so the file does not count as checked.
    EXPECT_FALSE(TeamSearch::scan(transcript, deploy, after(0)));
    // A long file without any occurrence is stopped too (a short one is searched to its end, above).
    const fs::path none = home.write("none.jsonl", quiet);
    EXPECT_FALSE(TeamSearch::scan({none, Engine::codex}, deploy, Date::distantPast()));
}

// A file that cannot be read was not scanned: the search must not count it as checked.
TEST(TeamSearchScan, AnUnreadableFileIsNotScanned) {
    Home home;
    // Makes a folder whose name looks like a log: it exists, but cannot be read as a file.
    home.write("folder.jsonl/inner", "");
    EXPECT_FALSE(TeamSearch::scan({home.path() / "folder.jsonl", Engine::codex}, deploy, Date::distantFuture()));
    EXPECT_FALSE(TeamSearch::scan({home.path() / "gone.jsonl", Engine::codex}, deploy, Date::distantFuture()));
    const fs::path locked = home.write("locked.jsonl", codexLine("user", "deploy"));
    fs::permissions(locked, fs::perms::none);
    // A user with full rights can read the file in spite of its permissions, so the check is made
    // only where reading is really denied.
    if (::access(locked.c_str(), R_OK) != 0) {
        EXPECT_FALSE(TeamSearch::scan({locked, Engine::codex}, deploy, Date::distantFuture()));
    }
}

GroupEvent event(GroupEvent::Kind kind, std::optional<UUID> run = std::nullopt) {
    GroupEvent result;
    result.kind = std::move(kind);
    result.run = run;
    return result;
}

TEST(WorkspaceMatches, ChatMemoriesAndDecisions) {
    Workspace workspace(true);
    const Role dev = testing::member("dev", "研发-小李");
    EXPECT_TRUE(workspace.matches(deploy).empty());

    // The report at position 9 carries a fresh UUID(), which must differ from this one for its hit
    // to stay undated.
    const UUID run;
    RunRecord first, second;
    first.id = second.id = run;
    first.finished = Date::fromUnix(100);
    second.finished = Date::fromUnix(200);
    workspace.runs = {first, second};

    Artifact artifact;
    // The word starts after character 170 and the summary is cut at 160, so the summary alone does
    // not match. The hit can only come from the paragraph in the artifact's body.
    std::string paragraph(170, 'p');
    paragraph += " deploy";
    artifact.body = "intro\n\n" + paragraph;
    const std::string summary = Text::characterPrefix(paragraph, 160) + "…";
    // The events are replaced by index below, because the score bonus depends on the position in
    // the list.
    for (int i = 0; i < 10; ++i) workspace.events.push_back(event(GroupEvent::Kind::user("unrelated")));
    workspace.events[0] = event(GroupEvent::Kind::user("deploy plan"));
    workspace.events[5] = event(GroupEvent::Kind::report(dev, summary, artifact), run);
    // Holds the term, yet must give no hit; otherwise a user's earlier search would be found by
    // the next one.
    workspace.events[7] = event(GroupEvent::Kind::user("帮我搜索上次的deploy方案"));  // a search request
    workspace.events[9] = event(GroupEvent::Kind::report(dev, "deploy done"), UUID());

    ProjectMemory memory, hidden, retired;
    memory.kind = ProjectMemory::Kind::convention;
    memory.employee = "小李";
    memory.text = "deploy on fridays";
    memory.created = Date::fromUnix(50);
    hidden = memory;
    hidden.hidden = true;
    retired = memory;
    retired.retired = true;
    workspace.memories = {memory, hidden, retired};

    // open must be left out. bare is answered but has no answer text, and still appears with
    // nothing after the label.
    Decision answered, open, bare;
    answered.status = Decision::Status::answered;
    answered.employee = "小王";
    answered.question = "deploy now?";
    answered.answer = "yes";
    open = answered;
    open.status = Decision::Status::open;
    bare = answered;
    bare.answer.reset();
    workspace.decisions = {answered, open, bare};

    const auto found = workspace.matches(deploy);
    // Three chat messages, two memories and two decisions.
    ASSERT_EQ(found.size(), 7u);
    // Chat: bonus 0 at position 0, 4 at 5, 8 at 9; a user hit has no date, a report the later
    // run record's, a report of an unknown run none.
    EXPECT_EQ(found[0].first, 100);
    EXPECT_EQ(found[0].second.title, "我");
    EXPECT_FALSE(found[0].second.date);
    EXPECT_EQ(found[1].first, 100 + 4);
    EXPECT_EQ(found[1].second.title, "研发-小李");
    EXPECT_EQ(found[1].second.date, Date::fromUnix(200));
    EXPECT_EQ(found[1].second.text, paragraph);  // the full reply behind the summary
    EXPECT_EQ(found[2].first, 100 + 8);
    EXPECT_FALSE(found[2].second.date);
    // Memories (+20, hidden left out, retired kept), then answered decisions (+25).
    EXPECT_EQ(found[3].first, 120);
    EXPECT_EQ(found[3].second.title, "小李 · 约定");
    EXPECT_EQ(found[3].second.source, "项目记忆");
    EXPECT_EQ(found[4].second.source, "项目记忆");
    EXPECT_EQ(found[5].first, 125);
    EXPECT_EQ(found[5].second.text, "deploy now?\n决定：yes");
    EXPECT_EQ(found[6].second.text, "deploy now?\n决定：");
    EXPECT_EQ(found[6].second.source, "你的决定");
}

Customer customer(std::string name, std::string need, Date created) {
    Customer result(created);
    result.name = std::move(name);
    result.need = std::move(need);
    return result;
}

TEST(TeamSearchRun, RanksRemovesRepeatsAndSkipsOwnSessions) {
    Home home;
    Workspace workspace(true);
    const Role dev = testing::member("dev", "研发");
    // Written in capitals here, while the log's file name has it in lower case, so the comparison
    // must ignore case. The parked id appears in a folder name instead, which shows that the path
    // is examined and not just the file name.
    const UUID own = *UUID::parse("0D5C1E2F-1111-4222-8333-944455556666");
    const UUID parked = *UUID::parse("1D5C1E2F-1111-4222-8333-944455556666");
    RoleState& state = testing::seat(workspace, dev, "/w/app", own);
    // A session set aside by the role counts as its own just like the current one.
    state.parked = std::vector<ParkedSession>{ParkedSession{}};
    state.parked->front().thread = parked;

    // Both logs are the newest in the home, so leaving them in would change the counts and the
    // hits.
    home.write(".codex/sessions/rollout-0d5c1e2f-1111-4222-8333-944455556666.jsonl", codexLine("user", "deploy secret"), 900);
    home.write(".claude/projects/1D5C1E2F-1111-4222-8333-944455556666/x.jsonl", claudeLine("user", "deploy parked"), 900);
    home.write(".codex/sessions/other.jsonl", codexLine("user", "deploy from codex"), 800);
    home.write(".claude/projects/-w/repeat.jsonl", claudeLine("user", "deploy plan"), 700);

    workspace.events.push_back(event(GroupEvent::Kind::user("deploy plan")));
    Customer noted = customer("Acme", "", Date::fromUnix(10));
    noted.record("wants deploy help", Date::fromUnix(20));
    noted.record("called back", Date::fromUnix(30));
    const Customer plain = customer("Beta", "deploy", Date::fromUnix(40));
    // Agrees with Beta's text in its first 120 characters only: a repeat, and Beta ranks first.
    const std::string long120 = "deploy " + std::string(200, 'z');
    // The two texts share their first 120 characters and differ after that. The one created at 41
    // ranks ahead of the one created at 39, so the later in rank is the one removed.
    const Customer first = customer(long120.substr(0, 120), "", Date::fromUnix(41)),
                   second = customer(long120.substr(0, 120), "x", Date::fromUnix(39));
    const Customer stranger = customer("Gamma", "nothing", Date::fromUnix(40));

    const SearchResult result =
        TeamSearch::run(deploy, workspace, {noted, plain, stranger, first, second}, home.path(), 10, 30);
    // The two own sessions are missing from the total as well, not merely from the checked files.
    EXPECT_EQ(result.total, 2);
    EXPECT_EQ(result.checked, 2);
    std::vector<std::string> texts;
    for (const auto& hit : result.hits) texts.push_back(hit.source + ":" + hit.text);
    // Customers 100 + 25, the later date first; then the chat message and the transcript lines at
    // 100, dated before undated: the chat message repeats the Claude Code line below it and goes.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "客户:" + long120.substr(0, 120) + "\n线索");  // the later of the two repeats
    texts.erase(texts.begin());
    // The Claude Code line comes before the Codex one although its file is older (700 against
    // 800), because the lines' own dates, 2 June and 1 June, decide.
    EXPECT_EQ(texts, (std::vector<std::string>{"客户:Beta\n线索\ndeploy", "客户:Acme\n线索\nwants deploy help\ncalled back",
                                               "Claude Code:deploy plan", "Codex:deploy from codex"}));
    EXPECT_EQ(result.hits[1].date, Date::fromUnix(40));  // no notes: created
    EXPECT_EQ(result.hits[2].date, Date::fromUnix(30));  // the last note

    // With both numbers at 0 no file is opened and no hit is returned, but the two logs are still
    // counted in the total.
    const SearchResult none = TeamSearch::run(deploy, workspace, {}, home.path(), 0, 0);
    EXPECT_TRUE(none.hits.empty());
    EXPECT_EQ(none.checked, 0);
    EXPECT_EQ(none.total, 2);
    const Home empty;
    const SearchResult nothing = TeamSearch::run(deploy, workspace, {plain}, empty.path(), 5, 30);
    EXPECT_EQ(nothing.total, 0);
    // Without logs, the customer and the chat message remain; the message stays now that no
    // transcript line repeats it.
    EXPECT_EQ(nothing.hits.size(), 2u);
}

}  // namespace
}  // namespace brivel
