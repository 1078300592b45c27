#include "BrivelCore/Foundation/Regex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {
namespace {

// The patterns of the sources that run on the linear engine, as they are written there (the
// ones built from parts at run time are tested beside their owners).
const struct Entry {
    const char* pattern;
    bool caseInsensitive;
} patterns[] = {
    {R"p((?i)^(?:[0-9]+(?:fps|hz)?|v[0-9.]+)$)p", false},  // Projects/LocalProject.cpp
    {R"p((?i)/(参考代码|开源代码|历史版本|备份|backup|[^/]+-build-[0-9]+)(/|$))p", false},  // Projects/LocalProject.cpp
    {R"p(^\/projects(?:\s+(.+))?$)p", false},  // Projects/Capability+LocalProjects.cpp
    {R"p((?:请|麻烦)?(?:帮我)?(?:查找|找出|看看|盘点|列出|扫描)?(?:一下)?(?:最近|当前|现在)?(?:还有哪些|有哪些)?(?:正在做|正在开发|在做|进行中|正在推进)的?(?:本地)?(?:产品)?项目(?:有哪些|和最新版本|的最新版本)?[？?！!。]*)p", false},  // Projects/Capability+LocalProjects.cpp
    {R"p(^(?:请|麻烦)?(?:帮我)?(?:搜索|查找|找一下|找找|找到|查一下|找)\s*(?:本地|本机|电脑上)的?\s*项目[：: ]+([^，。！；？,;!?]+)$)p", false},  // Projects/Capability+LocalProjects.cpp
    {R"p(^(?:请|麻烦)?(?:帮我)?(?:查找|搜索|找一下|找找|找到|查一下|找)\s*(?:本地|本机|电脑上)的?\s*([a-zA-Z][a-zA-Z0-9 ._+-]{1,60})项目[？?！!。]?$)p", false},  // Projects/Capability+LocalProjects.cpp
    {R"p((?:麻烦|请)?(?:你)?(?:帮我|给我)?(?:直接)?(?:把)?(?:查找|找出|找到|找找|找下|找|搜索|搜|扫描|扫|盘点|列出|查看|看看|查|显示|整理)?(?:一下)?(?:所有|全部)?(?:的)?(?:本地|本机|电脑上|我的电脑上|这台电脑上|我的Mac上|本地磁盘上)(?:的)?(?:所有|全部|有哪些|有什么|有多少个)?(?:的)?(?:产品|代码|开发)?项目(?:有哪些|有多少个|列表|清单|找出来|列出来|都找出来|都列出来)?[？?！!。]*)p", false},  // Projects/Capability+LocalProjects.cpp
    {R"p((?i)(?:^|[_ -])(v[0-9]{1,3}(?:[.][0-9]{1,4}){0,3})(?:设计|需求|产品说明))p", false},  // Projects/LocalProjectIndex+Recognition.cpp
    {R"p((?i)^v[0-9])p", false},  // Projects/LocalProjectIndex+Recognition.cpp
    {R"p((?i)(https?:|file:|www\.|brivel-|\b(curl|wget|sudo|bash|powershell)\b))p", false},  // Skills/SkillReview+Conduct.cpp
    {R"p(^项目「.*?」·\s)p", false},  // Skills/ProjectSkillPlan.cpp
    {R"p(招聘|招人|招[一个位]|新成员|新员工|(加|增|添|建)[^，。；\n]{0,8}(员工|成员))p", false},  // Skills/CapabilityRequest.cpp
    {R"p((加|增|添|新|写|做|建|创|教|学|改|更新|优化|完善)[^，。；！？\n]{0,24}(能力|技能|工作方法|skill|Skill|SKILL))p", false},  // Skills/CapabilityRequest.cpp
    {R"p((教会|学会)[^，。；！？\n]{2,})p", false},  // Skills/CapabilityRequest.cpp
    {R"p(- [\w.-]+ · [a-f0-9]{20})p", false},  // Skills/SkillReview+Choice.cpp
    {R"p([\w.-]+/[\w.-]+/main/[\w./-]+/SKILL\.md)p", false},  // Skills/SkillReview.cpp
    {R"p((?s)\S*sh -l?c (?:'(.*)'|"(.*)"))p", false},  // Runner/CodexAdapter.cpp
    {R"p(\[[0-9;]*m)p", false},  // Runner/ModelCatalog.cpp
    {R"p( \((current|default)(, (current|default))?\)$)p", false},  // Runner/ModelCatalog.cpp
    {R"p(\x1B\][^\x07]*?(?:\x07|\x1B\\))p", false},  // Runner/CursorQuota.cpp
    {R"p(\x1B\[[0-?]*[ -/]*[@-~])p", false},  // Runner/CursorQuota.cpp
    {R"p((?m)^\h*[›❯▸▶→●◆]\h*/usage\h+Show plan and on-demand usage\h*$)p", false},  // Runner/CursorQuota.cpp
    {R"p(Resets (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{1,2}\b)p", false},  // Runner/CursorQuota.cpp
    {R"p(^-?\d+(\.\d+)?$)p", false},  // Runner/CodexUsage.cpp
    {R"p(([\p{Han}A-Za-z][\p{Han}A-Za-z ]*?)\s*([0-9]+(?:\.[0-9]{1,2})?)\s*元)p", false},  // Workspace/Operations.cpp
    {R"p(\/Codex\/\d{4}-\d\d-\d\d\/[^\/]+$)p", false},  // History/ProjectGuess.cpp
    {R"p([-_ ]v?\d+(\.\d+)+$)p", false},  // History/ProjectGuess.cpp
    {R"p((?:密码|口令)[ \t]*(?:都|均|全都|全部|统一)[ \t]*(?:是|为|[=:：])[^\r\n]*)p", false},  // History/SessionCatalog.cpp
    {R"p((?s)-----BEGIN.*?(?:-----END[^\r\n]*|\z))p", false},  // History/SessionCatalog.cpp
    {R"p((?m)^## My request( for Codex)?:[ \t]*$)p", false},  // History/ToolHistory+Parsing.cpp
    {R"p((?ms)^# In app browser:.*?(?=^# |\z))p", false},  // History/ToolHistory+Parsing.cpp
    {R"p((?s)<system-reminder>.*?</system-reminder>)p", false},  // History/ToolHistory+Parsing.cpp
    {R"p([、，,；;\n])p", false},  // Dispatch/Transfer.cpp
    {R"p(^(?:(?:请)?(?:帮我)?(?:把|将|让)?([\p{L}0-9-]{1,24}?)(?:变成|改成|转为|转任|调为|调任|调岗为|升为|改为|担任|调到)([\p{L}0-9]{2,12})[。！!]?)$)p", false},  // Dispatch/Transfer.cpp
    {R"p((?i)usage_limit_reached|usage limit reached|(hit|reached|exceeded) your [\w' -]{0,40}(limit|quota)|insufficient_quota|quota exceeded|credit balance is too low|out of (usage|extra usage|credits|usage credits)\b)p", false},  // Dispatch/QuotaExhausted.cpp
    {R"p(reached\|\d{10}\b)p", false},  // Dispatch/QuotaExhausted.cpp
    {R"p((\d{1,3}\.){3}\d{1,3})p", false},  // Devices/DeviceCard.cpp
    {R"p([^\p{White_Space}]+)p", false},  // Devices/DeviceRequest.cpp
    {R"p(([a-zA-Z0-9_][a-zA-Z0-9._-]{0,63})@([A-Za-z0-9][A-Za-z0-9._-]{0,252})(?::([0-9]{1,5}))?)p", false},  // Devices/DeviceRequest.cpp
    {R"p((?im)(?:\]\(<?|附件[：: ]+|已(?:生成|保存|导出)[：: ]*|^)([^\n<>()]*?\.(?:canvas|md|markdown|html?|docx?|xlsx?|csv|pdf))(?=>?\)|\s*$|[，。】」]))p", false},  // Routines/Workspace+Reports.cpp
    {R"p(报告|日报|周报|月报|年报|简报|财报|研报|经营分析|市场分析|成本分析|(?i:(?:^|\W)canvas(?:\W|$)))p", false},  // Routines/Workspace+Reports.cpp
    {R"p(^([¥￥$€£]?)([+-]?(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)(?:\.[0-9]+)?)(%|[万亿千百]*(?:美元|元|人民币|[件台人家吨套笔单个次份])|万|亿|倍|小时|天|个月|分钟|USD|CNY|RMB|[kKmMbB])?$)p", false},  // Routines/ReportSeries.cpp
    {R"p((?:单位[为:：]?|[(（])\s*([万亿千百]*(?:美元|人民币|元|件|台|人|家|吨|套|笔|单|个|次|份)|%|倍|USD|CNY|RMB|万|亿)(?:[)），,。；;\s]|$))p", false},  // Routines/ReportSeries.cpp
    {R"p((?:帮我|替我|给我)?(?:记一下|记下|记录一下|记录|记个|记上|加个|新增|添加|记到|加入|放进|写进|排个|安排一下|安排个|安排一个|安排一场))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(开会|会议|例会|周会|早会|有个会|有场会|会谈|会晤|面试|面谈|会面|见面|见客户|出差|行程|航班|高铁|飞机|飞往|飞到|去机场|看牙|复诊|体检|约会|接机|拜访|日历|日程|个人待办)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p((?:我|明天|今天|后天|早上|下午|上午|晚上|点|半|\d)\s*(?:要)?(?:去|飞|见|约))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(今天|今日|今晚|今早|明天|明早|明晚|明日|大后天|后天|(?:下下|下|本|这)?(?:周|星期|礼拜)[一二三四五六日天]|(?:\d{4}年)?\d{1,2}月\d{1,2}[日号]?|\d{4}[-\/]\d{1,2}[-\/]\d{1,2})p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(^(?:(?:帮我|请)?(?:看看|查看|查一下|查查|看下|看一下))?(?:我的?)?(?:今天|今日|明天|后天|(?:下下|下|本|这)?(?:周|星期|礼拜)[一二三四五六日天])(?:我的?|的)?(?:有(?:什么|哪些)?|还有什么|有哪些)?(?:个人)?(?:日程|行程|会议|安排|待办|会)(?:是什么|有哪些|吗)?[？?。]?$)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p((?:帮我|给我)(?:约|安排))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(^(?:(?:请|再|并|并且|顺便|提前|让秘书|秘书|帮我|替我|给我|做好|做一下)\s*)*(?:准备|备好|列出议程|拟个议程|拟一份议程|整理会前))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p([；;。\n]+|[，,]?\s*(?:同时|另外|然后)|[，,]\s*(?=(?:再)?(?:让|请|叫|帮我|记一下|记下|安排财务|安排销售|安排市场|准备|提前|顺便|并|秘书|(?:市场|财务|销售|研发|采购)(?:整理|核算|调研|评估|分析|联系|跟进|负责|询价)))|(?:并且|并)(?=帮我准备|准备))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(每天|每日|每周|每个工作日|定时任务)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(每天|每日|每周|每个?工作日|每个?星期|定时任务)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(个人|我的日历|我的日程)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p([@＠]|\/find|取消|删掉|删除|不要记|不用记|别记|改到|改成|改为|改期|推迟|提前到|提醒我|闹钟|发邀请)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(^(?:再)?(?:请|让|叫|安排|财务|销售|市场|采购|研发|产品|技术|HR|帮我分析|帮我整理|帮我写))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p((?:取消|不要|不用|别|暂不)(?:再|帮我|给我)?(?:安排|记录|记下|添加|新增))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p((?:让|请|安排|叫)(?:财务|销售|市场|采购|研发|产品|技术|HR)|[，,](?:市场|采购|财务|销售|研发))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(\d{3}[:：点]|[:：]\s*(?:\d$|\d{3})|[点點]\d{3})p", false},  // Secretary/SecretaryRequest.cpp
    {R"p([点點]\d+$)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(^\s*(?:请|麻烦)?(?:帮我|替我|给我)?(?:只|仅)?(?:记录一下|记录|记一下|记下|记个|记上|记|加个|新增|添加|记到|加入|放进|写进|排个|安排一下|安排个|安排一个|安排一场|安排)?(?:我的|个人)?(?:日程|日历|行程|待办)?[，,：:\s的]*)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(会议|开会|例会|周会|早会|有个会|有场会|会谈|会晤|面试|会面|面谈|见客户|见面)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(行程|出差|飞|高铁|航班|去|接机|拜访)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(会议纪要|会议记录|会议材料|会议资料|会议总结|会议室|会议通知|会议方案|分析|整理|撰写|汇总|拟定|准备|策划|开发|设计|研究|生成|制作|写一|发送|通知大家|定时任务)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p((?:记一下|记下|记录|记个|记上|日历|行程|日程))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(会议纪要|会议记录)p", false},  // Secretary/SecretaryRequest.cpp
    {R"p((?:个人日程|个人行程|我的日程|我的行程|我的日历|个人待办))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(^(?:请|让|叫|安排)(?:财务|销售|研发|采购|市场|产品|员工))p", false},  // Secretary/SecretaryRequest.cpp
    {R"p(^(?:请|让|叫|安排|交给|麻烦|再让)?\s*(研发|市场|销售|采购|财务|产品|HR|技术)\s*(?=评估|调研|分析|整理|负责|核算|询价|联系|跟进|制定|准备|设计|开发|实现|检查|验证|收集|盘点|对接|梳理|做|写|查|算|出一))p", false},  // Secretary/SecretaryRouter+Evidence.cpp
    {R"p(^(请|帮我|再|给[^，。；]{1,10}?)?\s*(新增|增加|创建|加|配|招)[^，。；]{0,6}(员工|成员|下属))p", false},  // Secretary/SecretaryRouter+Evidence.cpp
    {R"p((角色|岗位|职位|职务)[^，。；]{0,6}(切换|对调|互换|调换|换成|改成|变成)|(切换|对调|互换|调换)[^，。；]{0,6}(角色|岗位|职位|职务))p", false},  // Secretary/SecretaryRouter+Evidence.cpp
    {R"p(^(?:请|帮我|麻烦)?(?:统筹|协调|分派|分配|分工|拆分)(?:一下)?(?:以下|这些)?(?:工作|任务)?\s*[：:，,]\s*)p", false},  // Secretary/SecretaryRouter+Route.cpp
    {R"p(一起|分别|各自|协作|协同|联合|共同|分工|会同)p", false},  // Secretary/SecretaryRouter+Route.cpp
    {R"p(^(好|可以|行|是的|对|不|嗯|同意|允许|选|用|就|先|按|第[一二三四五\d]|[A-Da-d][、，。\s]|[A-Da-d]$))p", false},  // Secretary/SecretaryRouter+Route.cpp
    {R"p(([？?]|吗|呢|哪些|多少)\s*$)p", false},  // Secretary/SecretaryRouter+Route.cpp
    {R"p([，,、])p", false},  // Secretary/SecretaryRouter+Route.cpp
    {R"p([，,]?\s*(?:然后(?=[^呢]|\z)|并且|同时|另外|再(?=跑|查|把|检查|运行))|[；;\n])p", false},  // Secretary/SecretaryRouter.cpp
    {R"p((?<![a-zA-Z0-9_])codex(?=[^a-zA-Z0-9_]|\z))p", true},  // Secretary/SecretaryRouter.cpp, an ASCII keyword
    {R"p(^(让|请|叫|找|问|问问|麻烦|给|交给|派给)?\s*小王(?=[，,：:\s你帮把去来给看做写查派安]|$))p", true},  // Secretary/SecretaryRouter+Evidence.cpp, a name
    {R"p(^(?:那?你|那|是的|不行|不对|我觉得|继续(?=[^看]|\z)|执行))p", false},  // Secretary/SecretaryRouter+Recipient.cpp
    {R"p([「“"]([^」”"]{2,20})[」”"])p", false},  // Secretary/RoutineRequest.cpp
    {R"p([，。；！？\n\r\x{2028}\x{2029}\x{0B}\x{0C}\x{85},;!?])p", false},  // Secretary/RoutineRequest.cpp
    {R"p([/:\\「」“”"])p", false},  // Secretary/RoutineRequest.cpp
    {R"p((每个?)?工作日)p", false},  // Secretary/RoutineRequest.cpp
    {R"p(定时任务|每日任务|每天任务|定时(的|地|给|帮|让|做|执行|发|提醒|整理|准备))p", false},  // Secretary/RoutineRequest.cpp
    {R"p((给我|帮我|帮忙|替我|提醒|让|叫|派|安排|准备|整理|汇总|检查|搜集|收集|生成|写一|做一|发一|出一|看一下|查一))p", false},  // Secretary/RoutineRequest.cpp
    {R"p(([？?]|吗|呢|怎么样|多少|为什么)\s*$)p", false},  // Secretary/RoutineRequest.cpp
    {R"p((可以|能|能不能|可不可以|行)吗?\s*[？?]?\s*$)p", false},  // Secretary/RoutineRequest.cpp
    {R"p((取消|删除|删掉|停掉|暂停|修改|关掉|不要|别再).{0,12}(定时|每日任务|每天))p", false},  // Secretary/RoutineRequest.cpp
    {R"p(每晚|晚上)p", false},  // Secretary/RoutineRequest.cpp
    {R"p(联网|上网|网上|搜索|新闻|行业|财报|上市公司|公告|竞品|竞争对手|行情|政策|论文|公开资料|热点|(?i)(news|reddit|github|twitter|youtube))p", false},  // Secretary/RoutineRequest.cpp
    {R"p(^(请|帮我|麻烦)?(查找|搜索|搜一下|翻一下))p", false},  // Search/SearchQuery.cpp
    {R"p(之前|以前|上次|曾经|当时|聊天记录|历史记录|历史对话|最新对话|最新会话|说过|提过|聊过|讨论过|决定过|定过)p", false},  // Search/SearchQuery.cpp
    {R"p(找|查|搜|翻|看看|在哪|哪里|什么|怎么(?:[^办]|$)|多少|谁|有没有|吗|？|\?|来着)p", false},  // Search/SearchQuery.cpp
    {R"p(修复|修改|改成|改一下|优化|实现|开发|重做|继续|写一|生成|新增|删除|部署|发布|测试|按照|根据|参考|为什么)p", false},  // Search/SearchQuery.cpp
    {R"p([A-Za-z0-9_-]{6,20})p", false},  // Search/PublicSearch.cpp
    {R"p(<[^>]+>)p", false},  // Search/PublicSearch.cpp
    {R"p([（(]替代[#\d、,，\s]+[）)]\s*$)p", false},  // Memory/MemoryNotes.cpp
    {R"p(\d+)p", false},  // Memory/MemoryNotes.cpp
    {R"p(-----BEGIN|\b(?:sk|ghp|gho|github_pat|xox[baprs])[-_][A-Za-z0-9_-]{12,}|\bAKIA[A-Z0-9]{16}\b|\beyJ[A-Za-z0-9_-]{20,}|(?:password|passwd|secret|token|密码|口令|密钥|api[_-]?key)\s*[=:：]\s*\S{4,})p", true},  // Memory/MemoryNotes.cpp
    {R"p([a-z0-9]+(?:[-_][a-z0-9]+)+)p", false},  // Memory/ConversationScope+Search.cpp
    {R"p([0-9]+(?:\.[0-9]+){1,4})p", false},  // Memory/ConversationScope+Search.cpp
    {R"p(项目|最新|进展|进度|情况)p", false},  // Memory/ConversationScope+Search.cpp
    {R"p(^\s*(查询|查看|查|找|搜)(?=.{2}))p", false},  // Memory/ConversationScope+Search.cpp
    {R"p(\S+)p", false},  // Tools/KilnReports.cpp
    {R"p(\A\d{4}-\d{2}-\d{2} (.+?)(?: \d{1,2})?\.md\z)p", false},  // Persistence/Migration+Pack.cpp
    {R"p(\A\d{4}-\d{2}-\d{2} (.+)\.md\z)p", false},  // Persistence/Migration+Pack.cpp
    {R"p(-----BEGIN [A-Z ]*PRIVATE KEY-----(?s:.+?)-----END [A-Z ]*PRIVATE KEY-----)p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p((?i)\b(?:ssr?|vmess|vless|trojan|hysteria2?|tuic)://[!-~]{12,})p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p(://([^/\s:@'"]+):([^/\s@'"]+)@([\w.-]+)(?::(\d+))?)p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p((?i)\bsshpass\s+-p\s*(?:'([^'\n]+)'|"([^"\n]+)"|([^\s'"]+)))p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p(\b((?:sk|ghp|gho|github_pat|xox[abprs]|hf|glpat)[-_][A-Za-z0-9_-]{12,}|AKIA[A-Z0-9]{16})\b)p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p((?i)(?:secret|token|api[_-]?key|access[_-]?key|密钥)['"`*]*\s*(?:是|为|[:=：])[\s'"`*]*([A-Za-z0-9+/_.=-]{16,}))p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p((?i)(?:密码|口令|passw(?:or)?d|passphrase|\bpwd|\bpw)['"`*]*\s*(?:是|为|is\b)?\s*[:=：]?[\s'"`*]*([!-~]{4,64}))p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p((?<![\w.@/:-])([A-Za-z_][\w.-]{0,40})@((?:\d{1,3}\.){3}\d{1,3}|[A-Za-z][\w-]*(?:\.[\w-]+)*)(?::(\d{2,5})\b)?)p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p((?<![\d.])(?:\d{1,3}\.){3}\d{1,3}(?=[^\d.]|\z))p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p((?:\s-[pP]\s*|端口\s*[:：是为]?\s*|[Pp]ort\s*[:=]?\s*)(\d{2,5})\b)p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p((\d{1,3}\.){3}\d{1,3}(:\d+)?)p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p([\w.-]+\.(py|md|txt|json|ya?ml|sh|swift|ts|js|conf|cfg|env|pem|key|log|html)(:\d+)?)p", false},  // Vault/CredentialFinder+Passes.cpp
    {R"p([-_ 	]+)p", false},  // Initiatives/ProductDiscovery.cpp
    {R"p([0-9]+(\.[0-9]+)?)p", false},  // Initiatives/Estimate.cpp
    {R"p(工期[：:]\s*¥?\s*[0-9]+(\.[0-9]+)?\s*天)p", false},  // Initiatives/Estimate.cpp
    {R"p(成本[：:]\s*¥?\s*[0-9]+(\.[0-9]+)?\s*元)p", false},  // Initiatives/Estimate.cpp
    {R"p(结论[：:])p", false},  // Initiatives/Estimate.cpp
    {R"p((?:简称叫|简称为|简称[：:])[ \t]*[「“\x60]?([A-Za-z][A-Za-z0-9]*(?:(?:[ \t]*[-_][ \t]*|[ \t]+)[A-Za-z0-9]+){0,4}))p", false},  // Initiatives/ProductDiscovery+Names.cpp
    {R"p([ \t]*([-_])[ \t]*)p", false},  // Initiatives/ProductDiscovery+Names.cpp
    {R"p(已隐去|账号|密码|密钥|口令|令牌|ghp_|token|https?://|\b\d{1,3}(?:\.\d{1,3}){3}\b|[\w.+-]+@[\w.-]+\.|\d{7,}|[A-Za-z0-9_-]{28,})p", true},  // Initiatives/ProductFinding.cpp
    {R"p(^[\p{L}\p{N}][\p{L}\p{N} .+_-]*$)p", false},  // Initiatives/ProductFinding.cpp
};

// The pattern's literal words, which random texts are made of, with characters that the
// engines' classes tell apart.
std::vector<std::string> piecesFor(std::string_view pattern, bool wordBoundaries, bool lineStarts) {
    std::vector<std::string> pieces = {" ", "  ", "\t", "\n", "\u3000", "\u00A0", "a", "Z", "1", "9", "_", "-", ".", "/",
                                       ":", "：", "，", "。", "@", "x", "\r\n", "k", "S"};
    // Under (?m), "^" begins a line after "\n" only (see below).
    if (!lineStarts) {
        for (const char* end : {"\r", "\u2028", "\u0085", "\x0B"}) pieces.emplace_back(end);
    }
    // Next to a letter of another script, "\b" is the linear engine's ASCII one (see below):
    // such letters stand between blanks.
    if (!wordBoundaries) {
        // (The Kelvin and long-s signs are letters that case folding joins to k and s.)
        for (const char* other : {"１", "中", "的", "é", "\u0301", "\u212A", "\u017F"}) pieces.emplace_back(other);
    }
    std::string word;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        const bool meta = std::string_view("\\()[]{}|?*+^$.:,-").find(c) != std::string_view::npos;
        if (!meta) word += c;
        if ((meta || at + 1 == pattern.size()) && !word.empty()) {
            const bool ascii = std::all_of(word.begin(), word.end(), [](char each) { return (each & 0x80) == 0; });
            pieces.push_back(wordBoundaries && !ascii ? " " + word + " " : word);
            word.clear();
        }
        if (c == '\\') ++at;
    }
    return pieces;
}

// Every match and every group's range.
std::vector<std::vector<std::optional<Text::Range>>> ranges(const std::vector<RegexMatch>& matches) {
    std::vector<std::vector<std::optional<Text::Range>>> found;
    for (const RegexMatch& match : matches) {
        std::vector<std::optional<Text::Range>> groups;
        for (std::size_t group = 0; group <= match.groupCount(); ++group) groups.push_back(match.range(group));
        found.push_back(std::move(groups));
    }
    return found;
}

TEST(RegexEngines, ThePatternsOfTheSourcesMatchAlikeOnBoth) {
    // Two readings differ by design and are left out of the texts: "\b" sees only ASCII letters,
    // digits and "_" as word characters (so no letter of another script stands next to a word
    // boundary here), and a "$" inside a group that captures, or before more of the pattern,
    // is the text's end only (so no such text ends in a line terminator); under (?m), "^"
    // begins a line after "\n" only (so such texts have no other line terminator).
    std::mt19937 random(58);
    for (const Entry& entry : patterns) {
        const std::string_view source = entry.pattern;
        const RegexOptions options{.caseInsensitive = entry.caseInsensitive};
        const Regex linear(source, options);
        RegexOptions backtracking = options;
        backtracking.backtracking = true;
        const Regex reference(source, backtracking);
        const bool boundaries = source.find("\\b") != std::string_view::npos;
        const bool innerEnd = Regex::translated(source, options).find('$') != std::string::npos;
        const bool lineStarts = source.find("(?m") != std::string_view::npos || source.find("(?im") != std::string_view::npos;
        const std::vector<std::string> pieces = piecesFor(source, boundaries, lineStarts);
        std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 10);
        for (int round = 0; round < 1500; ++round) {
            std::string text;
            for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
            if (innerEnd && !text.empty() && std::string_view("\n\r\x0B\x85\xA9\xA8").find(text.back()) != std::string_view::npos)
                continue;
            ASSERT_EQ(ranges(linear.allMatches(text)), ranges(reference.allMatches(text))) << source << "\n on: " << text;
            ASSERT_EQ(linear.matchesEntirely(text), reference.matchesEntirely(text)) << source << "\n on: " << text;
        }
        const std::string sample = pieces.back() + " " + pieces[pieces.size() / 2] + "\n" + pieces.back();
        EXPECT_EQ(linear.replacingAll(sample, "<$0>"), reference.replacingAll(sample, "<$0>")) << source;
    }
}

}  // namespace
}  // namespace brivel
