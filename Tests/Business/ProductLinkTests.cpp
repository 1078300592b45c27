#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"

namespace brivel {
namespace {

UUID uuid(std::string_view text) { return *UUID::parse(text); }

const UUID fileA = uuid("00000000-0000-4000-8000-00000000000A");
const UUID fileB = uuid("00000000-0000-4000-8000-00000000000B");
const UUID initiative = uuid("00000000-0000-4000-8000-0000000000C1");

Product named(const std::string& name, std::optional<UUID> fileID = std::nullopt,
              Product::Stage stage = Product::Stage::idea) {
    Product product;
    product.name = name;
    product.fileID = fileID;
    product.stage = stage;
    return product;
}

// The "initiative" key is written when a link is given and is otherwise absent, not null.
Json productFile(const UUID& id, const std::string& name, std::optional<UUID> linked = std::nullopt) {
    JsonObject file{{"id", id.text()}, {"name", name}, {"summary", ""}, {"keys", Json::Array{}}};
    if (linked) file.set("initiative", linked->text());
    return Json(std::move(file));
}

TEST(ProductLinks, FindsTheLinkedProductThenOneOfTheSameNameKey) {
    Business business;
    business.projectFiles = std::vector<Json>{productFile(fileA, "Brivel 台灯"), productFile(fileB, "别的")};
    // The first product matches fileA by name and the second by link. The link wins, although its
    // product comes later and has another name.
    business.products = {named("Brivel 台灯"), named("x", fileA)};
    EXPECT_EQ(business.product(fileA, "Brivel 台灯"), &business.products[1]);

    // Case, width, blanks and punctuation do not matter; a link to another existing file does,
    // a link to a file that is gone does not.
    business.products = {named("ＢＲＩＶＥＬ-台灯", fileB)};
    // The name fits, but the product is linked to fileB, which is in projectFiles, so it is not
    // handed to fileA.
    EXPECT_EQ(business.product(fileA, "brivel 台灯"), nullptr);
    business.products[0].fileID = uuid("00000000-0000-4000-8000-0000000000FF");
    EXPECT_EQ(business.product(fileA, "brivel 台灯"), &business.products[0]);
    business.products[0].fileID.reset();
    EXPECT_EQ(business.product(fileA, "brivel 台灯"), &business.products[0]);
    // Sharing the character 灯 is not enough; the name keys have to be equal.
    EXPECT_EQ(business.product(fileA, "别的灯"), nullptr);
}

TEST(ProductLinks, RegisteringAnInitiativeLinksOrAppendsItsProduct) {
    Business business;
    business.projectFiles = std::vector<Json>{productFile(fileA, "台灯", initiative)};
    business.products = {named("台灯", std::nullopt, Product::Stage::selling), named("夹子")};
    // 台灯计划 matches neither product name. The product is reached through the file that carries this
    // initiative, whose name is 台灯.
    business.registerProduct(initiative, "台灯计划");
    ASSERT_EQ(business.products.size(), 2u);
    EXPECT_EQ(business.products[0].fileID, fileA);
    EXPECT_EQ(business.products[0].stage, Product::Stage::selling);

    // This product has the default stage idea, which registering moves on to building; the selling
    // product above kept its stage.
    business.products = {named("台灯")};
    business.registerProduct(initiative, "台灯计划");
    EXPECT_EQ(business.products[0].stage, Product::Stage::building);

    // Without a product file: a new product in 研发中 each time, linked to nothing.
    Business bare;
    bare.registerProduct(initiative, "新点子");
    bare.registerProduct(initiative, "新点子");
    ASSERT_EQ(bare.products.size(), 2u);
    EXPECT_EQ(bare.products[1].name, "新点子");
    EXPECT_EQ(bare.products[1].stage, Product::Stage::building);
    EXPECT_FALSE(bare.products[1].fileID);
    EXPECT_NE(bare.products[0].id, bare.products[1].id);
}

TEST(RoutineTodos, MigrationMakesOneNoticePerFailingRoutineAndDropsThemAll) {
    Routine failing;
    failing.title = "日报";
    failing.problem = "超时";
    Routine fine;
    fine.title = "周报";
    Routine retried = failing;
    retried.id = UUID();
    retried.title = "月报";
    retried.tries = 3;

    const auto todo = [](const std::string& text, double created, std::optional<UUID> routine) {
        Todo made(text, Date{created});
        made.routine = routine;
        return made;
    };
    Business business;
    business.routines = std::vector<Routine>{failing, fine, retried};
    business.todos = std::vector<Todo>{todo("日报失败", 100, failing.id), todo("我的", 150, std::nullopt),
                                       todo("日报又失败", 200, failing.id), todo("周报", 300, fine.id),
                                       todo("已删", 350, UUID()), todo("月报失败", 400, retried.id)};
    EXPECT_EQ(business.userTodos().size(), 1u);

    business.migrateRoutineTodos(Date{999});
    ASSERT_EQ(business.todos->size(), 1u);
    EXPECT_EQ(business.todos->at(0).text, "我的");
    ASSERT_TRUE(business.routineNotices);
    ASSERT_EQ(business.routineNotices->size(), 2u);
    // Newest todo's notice first; dated with the todo, not with now.
    EXPECT_EQ(business.routineNotices->at(0).title, "月报");
    EXPECT_EQ(business.routineNotices->at(0).tries, 3);
    EXPECT_EQ(business.routineNotices->at(1).title, "日报");
    EXPECT_EQ(business.routineNotices->at(1).created, Date{100});
    EXPECT_EQ(business.routineNotices->at(1).tries, 1);
    EXPECT_EQ(business.routineNotices->at(1).problem, "超时");

    // Once migrated, nothing changes again.
    const Business migrated = business;
    business.migrateRoutineTodos(Date{999});
    EXPECT_EQ(business, migrated);

    // Routine todos without a notice to make still give an (empty) notice list.
    Business quiet;
    quiet.todos = std::vector<Todo>{todo("周报", 300, fine.id)};
    quiet.migrateRoutineTodos(Date{999});
    EXPECT_EQ(quiet.routineNotices, std::vector<RoutineNotice>{});
    EXPECT_EQ(quiet.todos, std::vector<Todo>{});
    Business none;
    none.migrateRoutineTodos(Date{999});
    EXPECT_FALSE(none.routineNotices);
    none.removeRoutineTodos();
    EXPECT_FALSE(none.todos);
    EXPECT_TRUE(none.userTodos().empty());
}

}  // namespace
}  // namespace brivel
