/*
 * Pins the text in which engines and model choices are encoded, which differs from the text shown
 * to the user, together with the traits of each engine. Claude Code, for example, is encoded by
 * that name but displayed as "Claude · Kiln".
 */
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Workspace/ModelChoice.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

TEST(EngineTest, StoredFormsAndTraits) {
    EXPECT_EQ(rawValue(Engine::claude), "Claude Code");
    EXPECT_EQ(displayName(Engine::claude), "Claude · Kiln");
    EXPECT_EQ(engineRawValues.value("Cursor"), Engine::cursor);
    // The lookup is exact: another case, a display name or an empty text finds nothing.
    for (const std::string_view text : {"codex", "CURSOR", "Claude · Kiln", ""}) {
        EXPECT_EQ(engineRawValues.value(text), std::nullopt) << text;
    }
    EXPECT_EQ(encodeJson(std::vector<Engine>(allEngines.begin(), allEngines.end())), R"(["Codex","Cursor","Claude Code"])");
    EXPECT_THROW(decodeJson<Engine>("\"Claude · Kiln\""), DecodingError);
    EXPECT_TRUE(supportsLinkedHistory(Engine::codex));
    EXPECT_FALSE(supportsLinkedHistory(Engine::cursor) || supportsLinkedHistory(Engine::claude));
    EXPECT_FALSE(supportsImages(Engine::cursor));
    EXPECT_FALSE(runsCommands(Engine::claude));
    EXPECT_FALSE(searchesWeb(Engine::cursor));
    EXPECT_EQ(localEngines.size(), 2u);
}

TEST(ModelChoiceTest, LabelAndJsonForm) {
    EXPECT_EQ((ModelChoice{Engine::claude, std::nullopt}).label(), "Claude · Kiln · 默认");
    EXPECT_EQ((ModelChoice{Engine::codex, "gpt-5"}).label(), "Codex · gpt-5");
    // An empty id is still an id: it is shown as nothing after the dot, while a missing one reads
    // 默认.
    EXPECT_EQ((ModelChoice{Engine::codex, ""}).label(), "Codex · ");
    // A missing id leaves its key out instead of writing null; the engine is required when
    // decoding.
    EXPECT_EQ(encodeJson(ModelChoice{Engine::cursor, std::nullopt}), R"({"engine":"Cursor"})");
    EXPECT_EQ(decodeJson<ModelChoice>(R"({"engine":"Codex","id":"o3"})"), (ModelChoice{Engine::codex, "o3"}));
    EXPECT_THROW(decodeJson<ModelChoice>(R"({"id":"o3"})"), DecodingError);
}

}  // namespace
}  // namespace brivel
