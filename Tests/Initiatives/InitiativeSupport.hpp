/*
 * Builds initiatives in known states for the tests, with ids and texts that are the same in each
 * run. The helpers edit steps in place: stepOf finds a step, setStatus writes through it, and
 * deciding() combines both on a fresh intake to reach the point where reviews are done and
 * execution waits.
 */
#pragma once

// Builders shared by the initiative tests.

#include <ostream>
#include <string>

#include "BrivelCore/Workspace/Initiative.hpp"

namespace brivel {

// Readable failures: a work by its stored text.
inline void PrintTo(const Initiative::Work& work, std::ostream* out) { *out << work.rawValue(); }

}  // namespace brivel

namespace brivel::testing {

using Work = Initiative::Work;
using Kind = Initiative::Work::Kind;
using Stage = Initiative::Stage;
using Status = Initiative::Status;

// The buffer holds the 36 characters of the text form and the closing null. The number is padded
// to twelve digits, so uuid(40) ends in 000000000040. It must not be negative, because the sign
// would land among the digits.
inline UUID uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

inline Initiative intake(const std::string& goal = "给门店做一个排班小工具") { return Initiative(goal, Date{1000}); }

// The reference points into initiative.steps, so it must not be kept across a call that adds or
// removes steps. A work without a step throws, which fails the test with the work's name.
inline Initiative::Step& stepOf(Initiative& initiative, const Work& work) {
    for (Initiative::Step& step : initiative.steps)
        if (step.work == work) return step;
    throw std::logic_error("no step of " + work.rawValue());
}

// Leaving out the result clears whatever text the steps had before.
inline void setStatus(Initiative& initiative, std::initializer_list<Work> works, Status status,
                      const std::string& result = "") {
    for (const Work& work : works) {
        stepOf(initiative, work).status = status;
        stepOf(initiative, work).result = result;
    }
}

// Research evidence that passes the competitor check and the demand and investment checks.
inline const std::string completeResearch =
    "【竞品】排班宝 | https://paiban.example.com/pricing | 手工拖拽，无门店汇总\n"
    "【竞品】ShiftGo | https://www.shiftgo.example.org/ | 只支持英文\n"
    "【用户证据】三家门店店长访谈\n"
    "【差异】按门店汇总工时\n"
    "【需求来源】https://forum.example.com/t/1 | 店长在周日排班时重复录入\n"
    "【需求来源】docs/interview-1.md | 店员换班要找三个人确认\n"
    "【投入】已付款 | docs/receipt.pdf | 门店A预付 2000 元试点\n";

inline const std::string completeProposal =
    "【判断】开发 | 反证：大店已有系统；下一步做两家试点\n"
    "【市场】连锁奶茶店 | 店长 | 每周排班\n"
    "【定价】按店 | 99 元/月 | 首月免费 | 三个月回本\n"
    "【宣发】行业群 | 店长推荐 | 两周 | 无人试用即停\n";

// A deciding initiative whose reviews are done with the complete research and proposal above.
inline Initiative deciding() {
    Initiative initiative = intake();
    for (Initiative::Step& step : initiative.steps) {
        step.status = Status::done;
        step.result = "完成";
    }
    // The two reports go in after the loop, which has just written the same short result to each
    // step.
    stepOf(initiative, Kind::research).result = completeResearch;
    stepOf(initiative, Kind::proposal).result = completeProposal;
    // These works come after the decision, so they go back to waiting and lose the result the loop
    // gave them.
    for (const Work& work : {Work(Kind::build), Work(Kind::content), Work(Kind::leads), Work(Kind::operations),
                             Work(Kind::acceptance)}) {
        stepOf(initiative, work).status = Status::waiting;
        stepOf(initiative, work).result.clear();
    }
    initiative.stage = Stage::deciding;
    return initiative;
}

}  // namespace brivel::testing
