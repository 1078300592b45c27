/*
 * Checks the JSON form of Business in both directions: encoding must give exact text, and decoding
 * must restore an equal value or throw DecodingError. Keys are handled in three ways, and the
 * tests cover each: typed members are normalised, some known lists are carried as raw JSON, and
 * unknown keys are kept and written after the known ones. Absent, null and empty are distinct
 * cases, with the four required lists as the baseline.
 */
#include "BrivelCore/Business/Business.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brivel {
namespace {

UUID uuid(std::string_view text) { return *UUID::parse(text); }
Decimal decimal(std::string_view text) { return *Decimal::parse(text); }

// The order of keys matters, since encoded output is compared with this as text. Required lists
// are written even when empty, while absent optional members leave no key.
constexpr std::string_view minimal = R"({"products":[],"issues":[],"purchases":[],"batches":[]})";

TEST(BusinessJson, TheFourRequiredListsAloneAreTheEmptyDocument) {
    EXPECT_EQ(decodeJson<Business>(minimal), Business());
    EXPECT_EQ(encodeJson(Business()), minimal);
}

TEST(BusinessJson, WritesThePinnedFormAndReadsItBack) {
    Business business;
    Product product;
    product.id = uuid("0A1B2C3D-0000-4000-8000-000000000001");
    // The slash is written escaped, as \/, in the pinned text.
    product.name = "A/B 台灯";
    product.stage = Product::Stage::selling;
    // A double holds only about 17 significant digits, so this value survives only if the number
    // never passes through one.
    product.price = decimal("12345678901234567890.123456789012345678");  // 38 digits
    Product::Part part;
    // Given in lower case here but written in upper case, so ids have one spelling in the output.
    part.id = uuid("0a1b2c3d-0000-4000-8000-000000000002");
    part.name = "LED";
    part.quantity = Decimal(2);
    // Typed decimals are written without trailing zeros: 0.50 comes out as 0.5.
    part.price = decimal("0.50");
    part.supplier = "深圳";
    product.parts = {part};
    business.products = {product};
    // Present but empty, so the key is written as [] and not left out.
    business.todos = std::vector<Todo>{};
    // Inserted as b, a and written as a, b: the sorted set makes the output independent of
    // insertion order.
    business.excludedSessions = std::set<std::string>{"Codex:b", "Codex:a"};
    business.access.emplace()["客户与线索"]["研发"] = DataSet::Level::read;

    const std::string pinned =
        R"({"products":[{"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"A\/B 台灯","stage":"在售",)"
        R"("price":12345678901234567890.123456789012345678,"parts":[{"id":"0A1B2C3D-0000-4000-8000-000000000002",)"
        R"("name":"LED","quantity":2,"price":0.5,"supplier":"深圳"}]}],"issues":[],"purchases":[],"batches":[],)"
        R"("todos":[],"excludedSessions":["Codex:a","Codex:b"],)"
        R"("access":{"客户与线索":{"研发":"可看"}}})";
    EXPECT_EQ(encodeJson(business), pinned);

    const Business read = decodeJson<Business>(pinned);
    EXPECT_EQ(read, business);
    // Decimals compare by value, so the digits are also checked as text.
    EXPECT_EQ(read.products[0].price->text(), "12345678901234567890.123456789012345678");
    EXPECT_EQ(encodeJson(read), pinned);
}

TEST(BusinessJson, KeepsTheListsOfLaterSubsystemsExactlyAsRead) {
    // Key order, number text and nesting of records this document does not type yet survive.
    const std::string text =
        R"({"products":[],"issues":[],"purchases":[],"batches":[],)"
        R"("projectFiles":[{"id":"X","keys":["brivel"]}],)"
        R"("secretaryTurns":[{"text":"你好","at":7.25e2}],"memoryRuns":[]})";
    // The time 7.25e2 would read 725 after a trip through a number type, and "text" would follow
    // "at" if keys were sorted. Either change would break the comparison below.
    const Business business = decodeJson<Business>(text);
    EXPECT_EQ(encodeJson(business), text);
}

TEST(BusinessJson, RefusesAMissingOrNullRequiredList) {
    EXPECT_THROW(decodeJson<Business>(R"({"products":[],"issues":[],"purchases":[]})"), DecodingError);
    // For a required list null is as bad as a missing key; for an optional one it merely means
    // absent.
    EXPECT_THROW(decodeJson<Business>(R"({"products":[],"issues":[],"purchases":[],"batches":null})"), DecodingError);
}

TEST(BusinessJson, ReadsNullAsAbsentAndLeavesItOutAgain) {
    const Business business =
        decodeJson<Business>(R"({"products":[],"issues":[],"purchases":[],"batches":[],"todos":null})");
    EXPECT_FALSE(business.todos);
    // The null is not written back. This holds for known optional keys only; an unknown key with a
    // null value is kept.
    EXPECT_EQ(encodeJson(business), minimal);
}

TEST(BusinessJson, AnEmptyListDiffersFromAnAbsentOne) {
    Business withEmptyTodos;
    withEmptyTodos.todos = std::vector<Todo>{};
    EXPECT_NE(withEmptyTodos, Business());
}

TEST(BusinessJson, SetsAndMapsAreEqualWhateverTheirStoredOrder) {
    const Business a = decodeJson<Business>(
        R"({"products":[],"issues":[],"purchases":[],"batches":[],"excludedSessions":["Codex:1","Cursor:2"],)"
        R"("access":{"客户与线索":{"研发":"可看","产品":"不可看"},"客户反馈":{"HR":"可登记"}}})");
    // The same content as above with the document keys, both levels of the access map and the set
    // elements in another order.
    const Business b = decodeJson<Business>(
        R"({"access":{"客户反馈":{"HR":"可登记"},"客户与线索":{"产品":"不可看","研发":"可看"}},)"
        R"("excludedSessions":["Cursor:2","Codex:1"],"batches":[],"purchases":[],"issues":[],"products":[]})");
    EXPECT_EQ(a, b);
}

TEST(BusinessJson, KeepsUnknownKeysAndWritesThemBackUnchanged) {
    // Lists of a newer build survive a read and write by this one, after the known keys.
    const std::string text =
        R"({"later":[{"b":1.50,"a":"x\/y"}],"products":[],"issues":[],"purchases":[],"batches":[],"flag":null})";
    Business business = decodeJson<Business>(text);
    // Unknown keys take part in equality, so two documents that differ only there are not equal.
    EXPECT_NE(business, decodeJson<Business>(minimal));
    // Known keys take their fixed places, and the unknown ones follow in the order they were read,
    // with 1.50 and the escaped slash untouched.
    EXPECT_EQ(encodeJson(business),
              R"({"products":[],"issues":[],"purchases":[],"batches":[],"later":[{"b":1.50,"a":"x\/y"}],"flag":null})");
    // A known key set after reading still goes before the unknown ones; it is not appended at the
    // end.
    business.todos = std::vector<Todo>{};
    EXPECT_EQ(encodeJson(business), R"({"products":[],"issues":[],"purchases":[],"batches":[],"todos":[],)"
                                    R"("later":[{"b":1.50,"a":"x\/y"}],"flag":null})");
}

// Business has a field description and rules of its own: its own pair, not the one every
// described record gets, codes it wherever it stands.
TEST(BusinessJson, ItsOwnRulesHoldInsideOtherValues) {
    const std::string text = R"({"products":[],"issues":[],"purchases":[],"batches":[],"later":1})";
    const Business business = decodeJson<Business>(text);
    EXPECT_EQ(encodeJson(business), text);
    EXPECT_EQ(encodeFields(business).write(), minimal);  // the description alone drops the key

    // The vector, optional and map codecs must each pick Business's own pair for their elements.
    // If one fell back to the field description, "later" would vanish from its output.
    EXPECT_EQ(encodeJson(decodeJson<std::vector<Business>>("[" + text + "]")), "[" + text + "]");
    EXPECT_EQ(encodeJson(decodeJson<std::optional<Business>>(text)), text);
    EXPECT_EQ(encodeJson(decodeJson<std::map<std::string, Business>>(R"({"a":)" + text + "}")),
              R"({"a":)" + text + "}");
    // The same pair called directly on a Json value, without the text functions around it.
    Business read;
    fromJson(Json::parse(text), read);
    EXPECT_EQ(toJson(read).write(), text);
}

TEST(BusinessJson, AnElementThatFailsItsOwnReadingFailsTheWholeDocument) {
    // Every document has all four required lists, so a throw cannot come from a missing one.
    // Failures deep inside an element must reach the caller instead of dropping that element.
    const char* const documents[] = {
        // a part without its supplier
        R"({"products":[{"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"","stage":"构想","parts":[)"
        R"({"id":"0A1B2C3D-0000-4000-8000-000000000002","name":"x"}]}],"issues":[],"purchases":[],"batches":[]})",
        // a stage given by its case name
        R"({"products":[{"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"","stage":"building","parts":[]}],)"
        R"("issues":[],"purchases":[],"batches":[]})",
        // an access level that is not one of the three
        R"({"products":[],"issues":[],"purchases":[],"batches":[],"access":{"客户与线索":{"研发":"可写"}}})",
        // a guide that is not text
        R"({"products":[],"issues":[],"purchases":[],"batches":[],"conversationGuides":{"Codex:1":3}})",
        // a raw list that is not a list
        R"({"products":[],"issues":[],"purchases":[],"batches":[],"projectFiles":{}})",
    };
    for (const char* document : documents) {
        EXPECT_THROW(decodeJson<Business>(document), DecodingError) << document;
    }
}

TEST(BusinessJson, ProductFieldsFollowTheirRules) {
    // The stage is read by its Chinese label. The null price becomes absent, so encoding leaves
    // the key out.
    const Product product = decodeJson<Product>(
        R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"","stage":"研发中","parts":[],"price":null})");
    EXPECT_EQ(product.stage, Product::Stage::building);
    EXPECT_FALSE(product.price);
    EXPECT_EQ(encodeJson(product), R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"","stage":"研发中","parts":[]})");

    // Decimals compare by value; the bill's order matters.
    Product a = product;
    Product b = product;
    a.price = decimal("2.5");
    b.price = decimal("2.50");
    EXPECT_EQ(a, b);
    Product::Part first;
    first.name = "a";
    Product::Part second;
    second.name = "b";
    // Both lists hold copies of the same two parts and the prices are already equal, so order is
    // the only difference left.
    a.parts = {first, second};
    b.parts = {second, first};
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace brivel
