#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brivel {

// The avatar catalogue: twelve robot pictures (0 to 11) and seven character pictures (12 to 18).
struct EmployeeAvatar {
    struct Range {
        std::int64_t lower;  // first id
        std::int64_t upper;  // one past the last id
        constexpr bool contains(std::int64_t id) const { return id >= lower && id < upper; }
    };

    struct Picture {
        std::int64_t id;
        std::string_view asset;
        std::string_view label;
    };

    static constexpr Range robots{0, 12};
    static constexpr std::array<Picture, 7> pokemon = {{
        {12, "gengar", "耿鬼"},
        {13, "chikorita", "菊草叶"},
        {14, "pikachu", "皮卡丘"},
        {15, "charizard", "喷火龙"},
        {16, "blastoise", "水箭龟"},
        {17, "psyduck", "可达鸭"},
        {18, "meowth", "喵猫"},
    }};
    static constexpr std::int64_t gengar = 12;
    static constexpr std::int64_t chikorita = 13;

    // The refusal of an avatar id `supports` does not know, for a member and for the secretary.
    static constexpr std::string_view unknown = "请选择头像。";

    // True for a robot id or one of the character ids; a negative id is refused.
    static constexpr bool supports(std::int64_t id) {
        if (robots.contains(id)) return true;
        for (const auto& picture : pokemon) {
            if (picture.id == id) return true;
        }
        return false;
    }
};

}  // namespace brivel
