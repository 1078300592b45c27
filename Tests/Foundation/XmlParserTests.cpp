#include "BrivelCore/Foundation/XmlParser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel {
namespace {

struct Collected {
    std::string events;
    XmlParser::Delegate delegate() {
        return {
            [this](std::string_view name, std::string_view space) { events += "<" + std::string(space) + "|" + std::string(name) + ">"; },
            [this](std::string_view name, std::string_view) { events += "</" + std::string(name) + ">"; },
            [this](std::string_view text) { events += text; },
        };
    }
};

TEST(XmlParserTest, ReportsLocalNamesWithTheirNamespacesInPieces) {
    Collected collected;
    XmlParser parser(collected.delegate());
    const std::string xml = R"(<a:root xmlns:a="urn:a"><plain>x&amp;y</plain><a:leaf/></a:root>)";
    EXPECT_TRUE(parser.parse(std::string_view(xml).substr(0, 20), false));
    EXPECT_TRUE(parser.parse(std::string_view(xml).substr(20), true));
    EXPECT_EQ(collected.events, "<urn:a|root><|plain>x&y</plain><urn:a|leaf></leaf></root>");
}

TEST(XmlParserTest, RefusesDocumentTypesAndMalformedText) {
    for (const std::string& xml : {
             std::string(R"(<!DOCTYPE r [<!ENTITY e "boom">]><r>&e;</r>)"),
             std::string(R"(<!DOCTYPE r SYSTEM "file:///etc/passwd"><r/>)"),
             std::string(R"(<!DOCTYPE r [<!ENTITY e SYSTEM "file:///etc/hostname">]><r>&e;</r>)"),
             std::string("<r><open></r>"),
             std::string("<r>&undeclared;</r>"),
         }) {
        Collected collected;
        XmlParser parser(collected.delegate());
        EXPECT_FALSE(parser.parse(xml, true)) << xml;
        EXPECT_EQ(collected.events.find("boom"), std::string::npos);
    }
}

}  // namespace
}  // namespace brivel
