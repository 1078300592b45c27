// The Claude account quotas from panel answers, and through the fake Kiln program.
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "Tools/FakeKiln.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::refusal;

// The moment every panel below is read at. Times are written as offsets from it, so t + 3600 is a
// reset one hour ahead and t - 120 an observation two minutes old.
const double t = 1'800'000'000;
const Date now = Date::fromUnix(t);
const std::string pickRefusal = "请在 Kiln 确认当前 CLI 使用的账号";

// One account as the panel lists it, in snake case as Kiln writes it.
Json account(int number, const std::string& id, const std::string& status = "ready", bool enabled = true,
             JsonObject extra = {}) {
    // Usable as it stands: ready, enabled, both windows below 100 percent and resetting in the
    // future, and one observation time shared by the two.
    JsonObject object{{"number", number}, {"id", id}, {"status", status}, {"enabled", enabled},
                      {"usage_status", "reported"},
                      {"quota", JsonObject{{"five_hour", JsonObject{{"used_percentage", 40}, {"resets_at", t + 3600}}},
                                           {"seven_day", JsonObject{{"used_percentage", 90.5}, {"resets_at", t + 86400}}},
                                           {"observed_at", t - 120}}}};
    // Applied last, so an extra member replaces the default of that name as a whole: {"quota", {}}
    // leaves no windows at all rather than merging with them.
    for (const auto& [key, value] : extra) object.set(key, value);
    return object;
}

// Wraps the accounts in the envelope that quotaSnapshot checks first. Protocol 1 with status
// "completed" is the accepted pair; the parameters exist for the refusals.
std::string panel(Json::Array accounts, int protocol = 1, const std::string& status = "completed") {
    return Json(JsonObject{{"protocol", protocol}, {"status", status}, {"version", "2.4.1"},
                           {"data", JsonObject{{"accounts", std::move(accounts)}}}})
        .write(JsonStyle::serializer);
}

// Gives the chosen account's id or the refusal's message, so one comparison covers both outcomes.
// Other exceptions than ClientError pass through and fail the test.
std::string picked(const std::string& answer, const std::string& roster) {
    try {
        return KilnRuntime::quotaSnapshot(answer, roster, now).id;
    } catch (const ClientError& error) {
        return error.message();
    }
}

TEST(KilnQuota, PicksTheAccountInUse) {
    // b is ready but not enabled, so without a mark in the roster the choice falls on a.
    const Json a = account(1, "acct-a"), b = account(2, "acct-b", "ready", false);
    const std::string marksB = "#2   acct-b  claude@example.com  [CLI]\n#1 acct-a other\n";
    // The "[CLI]" mark outweighs the enabled flag, and the columns between the id and the mark do
    // not matter.
    EXPECT_EQ(picked(panel({a, b}), marksB), "acct-b");
    EXPECT_EQ(picked(panel({a, b}), ""), "acct-a");  // only one enabled
    // Two enabled accounts and no mark: nothing decides between them, so the user is asked instead
    // of taking the first.
    EXPECT_EQ(picked(panel({a, account(2, "acct-b")}), ""), pickRefusal);
    EXPECT_EQ(picked(panel({b}), ""), "acct-b");  // the single ready one, enabled or not
    // The marked account has expired. Falling back to a, which is ready, would show the figures of
    // an account the command line does not use.
    EXPECT_EQ(picked(panel({a, account(2, "acct-b", "expired")}), "#2 acct-b [CLI]"), pickRefusal);
    // An unlinked account is no candidate, which leaves a as the single enabled one although both
    // carry the flag.
    EXPECT_EQ(picked(panel({a, account(2, "acct-b", "ready", true, {{"code_unlinked", true}})}), ""), "acct-a");
    EXPECT_EQ(picked(panel({account(1, "")}), ""), pickRefusal);
    EXPECT_EQ(picked(panel({}), ""), pickRefusal);

    // Lines that mark nothing leave the choice to the enabled flag.
    for (const char* roster : {"#2 acct-b [CLI] extra", "#2 [CLI]", "2 acct-b [CLI]", "\n\n  \n"}) {
        // A mark needs "#" and a number, then an id, and "[CLI]" as the last word. These lines
        // lack one of these or are blank, so a is chosen for being enabled.
        EXPECT_EQ(picked(panel({a, b}), roster), "acct-a") << roster;
    }
    // Any line break, and runs of blanks, separate.
    EXPECT_EQ(picked(panel({a, b}), "x\r#2\tacct-b \u3000[CLI]\u2028#9 other [CLI]"), "acct-b");
}

TEST(KilnQuota, MetersFromUsableWindows) {
    const KilnRuntime::QuotaSnapshot snapshot = KilnRuntime::quotaSnapshot(panel({account(3, "acct")}), "", now);
    ASSERT_TRUE(snapshot.report);
    EXPECT_EQ(snapshot.report->meters, (std::vector<PlanQuota::Meter>{{"5 小时", 40, Date::fromUnix(t + 3600)},
                                                                      {"每周", 90.5, Date::fromUnix(t + 86400)}}));
    EXPECT_EQ(snapshot.report->observed, Date::fromUnix(t - 120));
    EXPECT_EQ(snapshot.report->detail, "账号 #3");
    EXPECT_FALSE(snapshot.report->cached);
    EXPECT_FALSE(snapshot.checking);

    // The five-hour window alone changes; the weekly one stays usable.
    const std::pair<JsonObject, bool> windows[] = {
        {{{"used_percentage", 100}, {"resets_at", t + 60}}, true},
        {{{"used_percentage", 100.5}, {"resets_at", t + 60}}, false},
        {{{"used_percentage", -1}, {"resets_at", t + 60}}, false},
        {{{"used_percentage", 10}, {"resets_at", t - 1}}, false},
        {{{"used_percentage", 10}, {"resets_at", t + 600}, {"observed_at", t + 30}}, true},
        {{{"used_percentage", 10}, {"resets_at", t + 600}, {"observed_at", t + 61}}, false},
        {{{"used_percentage", 10}, {"resets_at", t + 600}, {"observed_at", 0}}, false},
        {{{"usedPercentage", 10}, {"resetsAt", t + 600}}, true},  // member names as they are
    };
    // The limits met here: 100 percent is still usable and 100.5 is not; a reset one second ago is
    // over; an observation may lie 30 s ahead of now but not 61 s; an observation time of 0 is not
    // accepted.
    for (const auto& [window, usable] : windows) {
        Json changed = account(3, "acct");
        // Changes the copy in place through the pointers that find returns. A window without a
        // time of its own falls back on the quota's t - 120.
        changed.objectValue().find("quota")->objectValue().set("five_hour", window);
        const auto report = KilnRuntime::quotaSnapshot(panel({changed}), "", now).report;
        EXPECT_EQ(report->meters.size(), usable ? 2u : 1u) << Json(window).write();
        // The weekly window comes last whether or not the five-hour one before it was dropped.
        EXPECT_EQ(report->meters.back().name, "每周");
    }

    // Without a common observation time only a window's own counts; without quota, no report.
    Json bare = account(3, "acct", "ready", true, {{"usage_status", "stale"}, {"usage_checking", true}});
    // The five-hour window now has no observation time from anywhere and is dropped. The weekly
    // one gets its own, t - 5, which becomes the report's time as well.
    bare.objectValue().find("quota")->objectValue().remove("observed_at");
    bare.objectValue().find("quota")->objectValue().find("seven_day")->objectValue().set("observed_at", t - 5);
    const auto weekly = KilnRuntime::quotaSnapshot(panel({bare}), "", now);
    EXPECT_EQ(weekly.report->meters.size(), 1u);
    EXPECT_EQ(weekly.report->observed, Date::fromUnix(t - 5));
    // The figures are kept but flagged, because the usage status is "stale" instead of "reported".
    EXPECT_TRUE(weekly.report->cached);
    EXPECT_TRUE(weekly.checking);
    Json noQuota = account(3, "acct");
    noQuota.objectValue().remove("quota");
    noQuota.objectValue().remove("usage_status");
    // A missing quota is no error: the account is still picked, it just has nothing to report.
    EXPECT_EQ(KilnRuntime::quotaSnapshot(panel({noQuota}), "", now).report, std::nullopt);
}

TEST(KilnQuota, RefusesOtherPanels) {
    // A wrong protocol or status is a refusal with a message for the user, while an answer of the
    // wrong shape, as below, is a DecodingError.
    EXPECT_EQ(picked(panel({account(1, "a")}, 2), ""), "Kiln 额度接口不可用");
    EXPECT_EQ(picked(panel({account(1, "a")}, 1, "failed"), ""), "Kiln 额度接口不可用");
    EXPECT_THROW(KilnRuntime::quotaSnapshot(R"({"protocol":1,"status":"completed","version":"x","data":{}})", "", now),
                 DecodingError);
    EXPECT_THROW(KilnRuntime::quotaSnapshot("not json", "", now), DecodingError);
}

// Through the fake program. Its windows reset far in the future so the real clock can read them.
class KilnQuotaProgram : public testing::FakeKilnTest {
protected:
    // The extra members go in before the windows are set, so they can change the status or the
    // flags but not these figures. Both windows get the same percentage, so meters.at(0) tells
    // which answer a quota came from.
    static Json lasting(int number, const std::string& id, double used, JsonObject extra = {}) {
        Json object = account(number, id, "ready", true, std::move(extra));
        JsonObject& quota = object.objectValue().find("quota")->objectValue();
        quota.set("five_hour", JsonObject{{"used_percentage", used}, {"resets_at", 4'102'444'800.0}});
        quota.set("seven_day", JsonObject{{"used_percentage", used}, {"resets_at", 4'102'444'800.0}});
        // In the past for the real clock; a time further ahead than the small tolerance would make
        // both windows unusable.
        quota.set("observed_at", 1'700'000'000.0);
        return object;
    }
    // The roster answer is plain text in spite of the file's name. It marks acct-b, so the figures
    // of acct-a must not show up in these tests.
    void SetUp() override { put("roster.json", "#1 acct-a a@example.com\n#2 acct-b b@example.com [CLI]\n"); }
};

TEST_F(KilnQuotaProgram, FreshFiguresOfTheMarkedAccount) {
    answer("quotas", panel({lasting(1, "acct-a", 10), lasting(2, "acct-b", 20)}));
    const PlanQuota quota = kiln.planQuota(false);
    EXPECT_EQ(quota.detail, "账号 #2");
    EXPECT_EQ(quota.meters.at(0).used, 20);
    EXPECT_FALSE(quota.cached);
    // planQuota(false) reads the quotas and must not start a refresh, which would leave this file.
    EXPECT_FALSE(fs::exists(state / "refreshQuota.seen"));
}

TEST_F(KilnQuotaProgram, RefreshDeliversOrFallsBackToCached) {
    answer("quotas", panel({lasting(1, "acct-a", 10), lasting(2, "acct-b", 20)}));
    answer("refreshQuota", panel({lasting(1, "acct-a", 10), lasting(2, "acct-b", 35)}));
    // 35 comes from the refresh answer; the quotas answer read before it says 20.
    EXPECT_EQ(kiln.planQuota(true).meters.at(0).used, 35);
    // The account to refresh is picked from the first answer and the roster, then named by id in
    // the request.
    EXPECT_EQ(Json::parse(Files::readFile(state / "refresh.seen")).objectValue().find("id")->stringValue(), "acct-b");

    put("refreshQuota.exit", "1");
    // A failed refresh is not passed on as an error: the earlier 20 is returned and flagged as
    // cached.
    const PlanQuota failed = kiln.planQuota(true);
    EXPECT_EQ(failed.meters.at(0).used, 20);
    EXPECT_TRUE(failed.cached);

    // The exit status has to be normal again, otherwise the next call would fall back for the old
    // reason and not for the expired account.
    fs::remove(state / "refreshQuota.exit");
    answer("refreshQuota", panel({lasting(1, "acct-a", 10), lasting(2, "acct-b", 35, {{"status", "expired"}})}));
    EXPECT_TRUE(kiln.planQuota(true).cached);  // the refresh picked no account

    // An empty quota leaves no meters to fall back on, so both calls refuse, whether a refresh was
    // asked for or not.
    answer("quotas", panel({account(2, "acct-b", "ready", true, {{"quota", JsonObject{}}})}));
    put("refreshQuota.exit", "1");
    EXPECT_EQ(refusal([&] { kiln.planQuota(true); }), "Kiln 暂无有效额度，请点「重新检查」");
    EXPECT_EQ(refusal([&] { kiln.planQuota(false); }), "Kiln 暂无有效额度，请点「重新检查」");
}

TEST_F(KilnQuotaProgram, NoRefreshWhileKilnIsChecking) {
    // Kiln is already checking this account, so planQuota(true) must hand out the present figures
    // without asking for a second check.
    answer("quotas", panel({lasting(2, "acct-b", 20, {{"usage_checking", true}, {"usage_status", "checking"}})}));
    const PlanQuota quota = kiln.planQuota(true);
    EXPECT_TRUE(quota.cached);  // not a fresh report
    EXPECT_FALSE(fs::exists(state / "refreshQuota.seen"));
}

}  // namespace
}  // namespace brivel
