/*
 * Builds small event logs by hand, saves them and reads the resulting index tables back with SQL.
 * Events are numbered by their position in the log, and that number is the seq in the expected
 * rows. The first test follows which message answers which; the second follows how the orders of a
 * dispatch become tasks and how reports find the task they answer.
 */
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

class MessageIndexTest : public testing::TeamFileTest {
protected:
    Role wang = member("A1", "小王", 1);
    Role li = member("B2", "小李", 2);
    Role outsider = member("Z9", "外人", 9);  // never on the roster
    TeamDatabase database{path};
    // Members are initialised in the order they are declared, so wang and li must stay above this:
    // the lambda puts both on the roster.
    Archive archive = [this] {
        Archive team;
        team.live = true;
        team.projects.roles.emplace(wang, seated(0));
        team.projects.roles.emplace(li, seated(1));
        return team;
    }();

    // The reference points into the events vector, and a later add may move the events. Set the
    // fields of an event before adding the next.
    GroupEvent& add(GroupEvent::Kind kind) {
        GroupEvent event;
        event.kind = std::move(kind);
        return archive.projects.events.emplace_back(std::move(event));
    }
    std::string id(std::size_t seq) const { return archive.projects.events[seq].id.text(); }

    // seq|kind|sender|sender_id|seq of the message answered|task, one line per message.
    std::string messages() const {
        return query(
            "SELECT m.seq,m.kind,m.sender,IFNULL(m.sender_id,''),IFNULL(r.seq,''),IFNULL(m.task_id,'') "
            "FROM messages m LEFT JOIN messages r ON r.id=m.reply_to ORDER BY m.seq");
    }
};

TEST_F(MessageIndexTest, SecretaryExchangesReplyToTheirQuestion) {
    add(GroupEvent::Kind::user("帮我看看"));
    add(GroupEvent::Kind::clarify("哪个项目？"));
    add(GroupEvent::Kind::report(Role::secretary(), "好的"));
    add(GroupEvent::Kind::report(archive.projects.secretary, "没人问的回答"));
    add(GroupEvent::Kind::clarify("还有吗？"));
    // This links the request to event 2, which then shows 0 as the message answered. Event 3 is a
    // secretary's report that no request names, so its column stays empty.
    archive.projects.events[0].secretaryReplyID = archive.projects.events[2].id;
    database.save(archive, {});
    EXPECT_EQ(messages(),
              "0|request|user|||\n1|question|secretary||0|\n2|reply|secretary||0|\n3|reply|secretary|||\n"
              "4|question|secretary|||\n");
    EXPECT_EQ(query("SELECT body FROM messages WHERE seq=0"), "帮我看看\n");

    // A later call with the same log, or a shorter one, adds nothing.
    database.connection().transaction([&] {
        database.index(archive.projects.events, archive.projects);
        database.index({archive.projects.events[0]}, archive.projects);
    });
    EXPECT_EQ(query("SELECT count(*) FROM messages"), "5\n");
}

TEST_F(MessageIndexTest, DispatchesBecomeTasksThatReportsAnswer) {
    const UUID first, matched;
    // No dispatch lists the run matched. Its report can find a task only through this record,
    // which names 小李 and the task text 测试.
    archive.projects.runs = {RunRecord{matched, li.rawValue, li.title, Engine::codex, "/w", std::nullopt, std::nullopt,
                                       Date{1}, RunRecord::Outcome::completed, "测试", std::nullopt}};

    add(GroupEvent::Kind::user("修登录"));                // 0
    GroupEvent& direct = add(GroupEvent::Kind::dispatch(  // 1: the second order is for nobody on the roster
        {Assignment(wang, "修登录"), Assignment(outsider, "帮忙"), Assignment(li, "测试")}));
    direct.direct = true;
    // One run for three orders: the first task takes the run's id, and the third falls back to an
    // id of its own.
    direct.runs = std::vector<UUID>{first};                                             // shorter than the orders
    add(GroupEvent::Kind::report(wang, "修好了")).run = first;                          // 2
    GroupEvent& delegated = add(GroupEvent::Kind::dispatch({Assignment(li, "测试")}));  // 3
    delegated.by = wang.rawValue;
    delegated.parent = first;
    delegated.automatic = true;
    add(GroupEvent::Kind::report(li, "测过了")).run = matched;  // 4: matches both tasks of 小李, takes the newer
    add(GroupEvent::Kind::report(outsider, "我也做了")).run = first;                   // 5: left the roster
    add(GroupEvent::Kind::dispatch({Assignment(li, "再测")})).by = outsider.rawValue;  // 6
    database.save(archive, {});

    // A task without a run is called after its event and the position of its order, here the first
    // order of event 3.
    const std::string newer = id(3) + "/0";
    EXPECT_EQ(messages(), "0|request|user|||\n1|assignment|user||0|\n2|reply|member|A1|1|" + first.text() +
                              "\n3|assignment|member|A1|1|\n4|reply|member|B2|3|" + newer + "\n5|reply|secretary||1|" +
                              first.text() + "\n6|assignment|secretary|||\n");
    // The order at position 1 went to somebody off the roster and makes no task, so the positions
    // of event 1 go from 0 to 2. The message body still shows all three orders.
    EXPECT_EQ(
        query("SELECT id,position,employee_id,IFNULL(parent_id,''),instruction FROM message_tasks ORDER BY rowid"),
        first.text() + "|0|A1||修登录\n" + id(1) + "/2|2|B2||测试\n" + newer + "|0|B2|" + first.text() + "|测试\n" +
            id(6) + "/0|0|B2||再测\n");
    EXPECT_EQ(query("SELECT body FROM messages WHERE seq=1"), "小王：修登录\n外人：帮忙\n小李：测试\n");
    EXPECT_EQ(query("SELECT member,IFNULL(given_by,'') FROM task_overview ORDER BY seq,member"),
              "小李|\n小王|\n小李|小王\n小李|\n");
}

}  // namespace
}  // namespace brivel
