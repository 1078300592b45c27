/*
 * Checks how memory lookups are metered: which file an event may be appended to, how the bytes of
 * that file become counts, and how the counts are kept per run and summed up per employee. The
 * fixture makes its own temporary folder the system one, so each test decides what counts as a
 * runner's folder. The later tests need no files: they fill a Business directly and read its
 * records or its report.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/MemoryUsage.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Environment.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

class LookupMeterTest : public ::testing::Test {
protected:
    // Declared before the environment, whose initialiser reads this path.
    TemporaryFolder temporary{"brivel-meter-test-"};
    ScopedEnvironment environment{{"TMPDIR", temporary.path().string()}};

    // An empty meter file in `folder` (made when missing) of `size` bytes.
    static fs::path meter(const fs::path& folder, std::size_t size = 0) {
        // The stream is a temporary object, so it is closed and its bytes are in the file before
        // the path is returned. A second call for the same folder truncates the file and fills it
        // anew.
        fs::create_directories(folder);
        std::ofstream(folder / "lookups", std::ios::binary) << std::string(size, '\1');
        return folder / "lookups";
    }

    // Returns the number of bytes that one record call adds to the file. A missing file counts as
    // 0 bytes before and after, so the same helper also covers files that must not be created.
    static std::uintmax_t recorded(const fs::path& file) {
        ScopedEnvironment variable{{std::string(MemoryUsage::variable), file.string()}};
        const auto before = fs::exists(file) ? fs::file_size(file) : 0;
        MemoryUsage::record(MemoryUsage::page);
        return (fs::exists(file) ? fs::file_size(file) : 0) - before;
    }
};

TEST_F(LookupMeterTest, AppendsOnlyToTheRunnersFile) {
    const fs::path run = temporary.path() / ("brivel-" + UUID().text());
    EXPECT_EQ(recorded(meter(run)), 1u);
    // The size limit: a file of 65535 bytes still takes one more event, one of 65536 takes none.
    EXPECT_EQ(recorded(meter(run, 65535)), 1u);
    EXPECT_EQ(recorded(meter(run, 65536)), 0u);

    // Three near misses of the accepted place, which is a folder named "brivel-" plus a UUID
    // directly inside the temporary folder: an extra word in the name, no UUID, and one level too
    // deep.
    EXPECT_EQ(recorded(meter(temporary.path() / ("brivel-agenda-" + UUID().text()))), 0u);
    EXPECT_EQ(recorded(meter(temporary.path() / "brivel-1234")), 0u);
    EXPECT_EQ(recorded(meter(temporary.path() / "deeper" / ("brivel-" + UUID().text()))), 0u);
    // The folder is right but holds no file. Recording must not create one.
    const fs::path missing = temporary.path() / ("brivel-" + UUID().text()) / "lookups";
    fs::create_directories(missing.parent_path());
    EXPECT_EQ(recorded(missing), 0u);
    EXPECT_FALSE(fs::exists(missing));

    // A link in the right place is not followed: the file it points to stays empty.
    const fs::path linked = temporary.path() / ("brivel-" + UUID().text());
    fs::create_directories(linked);
    const fs::path target = meter(temporary.path() / "elsewhere");
    fs::create_symlink(target, linked / "lookups");
    EXPECT_EQ(recorded(linked / "lookups"), 0u);
    EXPECT_EQ(fs::file_size(target), 0u);

    // The temporary folder reached through a link is the same folder.
    fs::create_directory_symlink(temporary.path(), temporary.path().parent_path() / (temporary.path().filename().string() + "-link"));
    const fs::path through = temporary.path().parent_path() / (temporary.path().filename().string() + "-link");
    // TMPDIR now names the link while the meter file is named by the real path, so comparing the
    // two as plain text would refuse the file.
    ScopedEnvironment linkedTemporary{{"TMPDIR", through.string()}};
    const fs::path other = temporary.path() / ("brivel-" + UUID().text());
    EXPECT_EQ(recorded(meter(other)), 1u);
    // The link lies beside the fixture's folder, not in it, so it is removed by hand.
    fs::remove(through);
}

TEST_F(LookupMeterTest, CollectsTheEventsOfTheFile) {
    const fs::path file = temporary.path() / "lookups";
    std::ofstream(file, std::ios::binary) << std::string("\1\2\2\3\4\x09");
    MemoryUsage usage;
    // Set beforehand to show that collecting leaves this figure alone.
    usage.characters = 12;
    usage.collect(file);
    EXPECT_EQ(usage.searches, 3);
    EXPECT_EQ(usage.hits, 1);
    EXPECT_EQ(usage.pages, 1);
    EXPECT_EQ(usage.errors, 1);
    EXPECT_EQ(usage.characters, 12);
    // A missing file adds nothing and resets nothing.
    usage.collect(temporary.path() / "none");
    EXPECT_EQ(usage.searches, 3);
    // The unset `suggested` leaves no key at all, not a null.
    EXPECT_EQ(encodeJson(MemoryUsage()), R"({"characters":0,"searches":0,"hits":0,"pages":0,"errors":0})");
}

TEST(MemoryRuns, KeepsOneRecordPerRunAndTheLatestThousand) {
    Business business;
    brivel::Run run;
    run.assignment = Assignment(Role{"A", "研发-小王", "负责研发", {}, 0, std::nullopt}, "修登录页");
    business.trackMemory(run, MemoryUsage(), std::nullopt, std::nullopt);
    // The same run again, now with tokens: the first record stands, so its tokens stay unset.
    business.trackMemory(run, MemoryUsage(), TokenUsage{1, 2, 3}, std::nullopt);
    ASSERT_EQ(business.memoryRuns->size(), 1u);
    EXPECT_EQ(business.memoryRuns->front().duty, "研发");
    EXPECT_EQ(business.memoryRuns->front().tokens, std::nullopt);
    const UUID first = run.id;
    // With the first run this makes 1001 records, so the oldest drops off the front.
    for (int i = 0; i < 1000; ++i) {
        run.id = UUID();
        business.trackMemory(run, MemoryUsage(), std::nullopt, std::nullopt);
    }
    EXPECT_EQ(business.memoryRuns->size(), 1000u);
    EXPECT_NE(business.memoryRuns->front().id, first);
    // The typed list travels in the business document.
    EXPECT_EQ(decodeJson<Business>(encodeJson(business)), business);
}

TEST(MemoryRuns, ReportsEachEmployeeOfTheLastFourWeeks) {
    const Date now = Date::fromUnix(1767225600);
    const UUID project;
    Business business;
    const auto record = [&](std::string employee, std::string duty, double daysAgo, std::optional<TokenUsage> tokens,
                            MemoryUsage usage = {}, std::optional<UUID> in = std::nullopt) {
        business.memoryRuns->push_back(MemoryRun{UUID(), std::move(employee), std::move(duty), in,
                                                 now.adding(-daysAgo * 86400), usage, tokens});
    };
    // The list is optional and the lambda above dereferences it, so it must exist before the first
    // record call.
    business.memoryRuns.emplace();
    MemoryUsage used;
    used.characters = 120;
    used.suggested = true;
    used.searches = 2;
    used.hits = 1;
    used.pages = 3;
    // Of each token triple the first and last numbers are added: 400 + 300 + 300 = 1000, and 1000
    // / 3 gives 333. The middle number, 50 here, is not added on top.
    record("B", "研发", 1, TokenUsage{300, 50, 100}, used, project);
    record("B", "研发", 2, TokenUsage{200, std::nullopt, 100});
    record("B", "研发", 3, TokenUsage{250, std::nullopt, 50});
    MemoryUsage missed;
    // False is not the same as unset: this run counts as a suggestion that missed, giving 1/2,
    // while the two runs with no value stay out of the ratio.
    missed.suggested = false;
    record("B", "研发", 4, std::nullopt, missed);
    record("A", "销售", 27, std::nullopt);
    record("A", "销售", 29, TokenUsage{1, 1, 1});  // outside the window
    const std::vector<Role> members = {Role{"B", "研发-小王", "负责研发", {}, 0, std::nullopt}};

    // A is no longer among the members and is shown by duty with a mark, while B gets the member's
    // name.
    EXPECT_EQ(business.memoryReport(members, "", std::nullopt, now),
              (std::vector<std::string>{
                  "销售（历史员工） · 1 次任务 · 用量未知\n背景 0 字 · 无自动检索 · 无主动搜索 · 原文 0 页 · 错误 0 次",
                  "研发-小王 · 4 次任务 · 3 次可计量，共 1000 token，平均 333 / 次\n背景 120 字 · 自动命中 1/2 · "
                  "主动搜索命中 1/2 · 原文 3 页 · 错误 0 次",
              }));
    EXPECT_TRUE(business.memoryReport(members, "财务", std::nullopt, now).empty());
    // Only B's first run belongs to the project, which still makes one entry.
    EXPECT_EQ(business.memoryReport(members, "研发", project, now).size(), 1u);
    EXPECT_TRUE(Business().memoryReport(members, "", std::nullopt, now).empty());
}

}  // namespace
}  // namespace brivel::testing
