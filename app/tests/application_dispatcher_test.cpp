#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "application/app.hpp"
#include "application/dispatcher.hpp"
#include "support/audio_fake.hpp"
#include "support/clock_fake.hpp"
#include "support/fake_shell.hpp"
#include "support/secret_box_fake.hpp"

namespace kroa {
namespace {

using test_support::FakeAudioHost;
using test_support::FakeClock;
using test_support::MemorySecretBox;

std::atomic<int> g_runs{0};
std::atomic<int> g_task_on_main{0};

// Echoes what it read, so each kind's reading shows in the answer.
CommandReply echo_all(CommandContext&, const Args& a) {
    ++g_runs;
    TextJson out = TextJson::array();
    out.push_back(a.text(0));
    out.push_back(a.on(1));
    out.push_back(a.u32(2));
    out.push_back(a.i64(3));
    out.push_back(a.u64(4));
    out.push_back(a.texts(5));
    out.push_back(a.opt_text(6) ? TextJson(*a.opt_text(6)) : TextJson(nullptr));
    out.push_back(to_text(a.opt_texts(7)));
    out.push_back(to_text(a.schedule(8)));
    return CommandReply::json(dump_compact(out));
}

CommandReply counted_null(CommandContext&, const Args&) {
    ++g_runs;
    return CommandReply::null();
}

CommandReply fails(CommandContext&, const Args& a) { return CommandReply::error("cod|" + a.text(0)); }

CommandReply raw(CommandContext&, const Args&) { return CommandReply::bytes(std::string("RIFF\0\x01", 6)); }

CommandReply slow_task(CommandContext& ctx, const Args& a) {
    if (ctx.app.shell().on_main_thread()) ++g_task_on_main;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return CommandReply::json("\"" + a.text(0) + "\"");
}

CommandReply needs_state(CommandContext& ctx, const Args&) {
    return CommandReply::json(ctx.state ? "true" : "false");
}

// Leaves an action for after its answer, which it logs.
std::vector<std::string>* g_order = nullptr;
CommandReply then_quits(CommandContext& ctx, const Args&) {
    ctx.after_answer = [] { g_order->push_back("after"); };
    return CommandReply::null();
}

CommandTable test_table() {
    return {
        {"echo",
         {{"t", ArgKind::Text},
          {"on", ArgKind::OnOff},
          {"prag", ArgKind::U32},
          {"minute", ArgKind::I64},
          {"dupa", ArgKind::U64},
          {"cai", ArgKind::Texts},
          {"token", ArgKind::OptText},
          {"surse", ArgKind::OptTexts},
          {"program", ArgKind::Schedule}},
         false, RunMode::Now, echo_all},
        {"doi", {{"a", ArgKind::U32}, {"b", ArgKind::Text}}, false, RunMode::Now, counted_null},
        {"nimic", {}, false, RunMode::Now, counted_null},
        {"cade", {{"zi", ArgKind::Text}}, false, RunMode::Now, fails},
        {"octeti", {}, false, RunMode::Now, raw},
        {"incet", {{"loc", ArgKind::Text}}, false, RunMode::Task, slow_task},
        {"stare", {}, true, RunMode::Now, needs_state},
        {"apoi", {}, false, RunMode::Now, then_quits},
        {"apoi_task", {}, false, RunMode::Task, then_quits},
    };
}

struct ApplicationDispatcher : ::testing::Test {
    test_support::FakeShell shell;
    test_support::FakeAutostart autostart;
    App app{shell,
            autostart,
            {"kroa"},
            std::string("/nonexistent"),
            std::make_shared<MemorySecretBox>(),
            std::make_shared<FakeClock>(),
            std::make_shared<FakeAudioHost>()};
    Dispatcher dispatcher{app, test_table()};

    // Calls with a JSON text (or raw bytes), answering through the dispatcher, and gives the
    // answer once the posted work has run.
    std::optional<CommandReply> call(const std::string& name, std::variant<std::string, RawBody> body) {
        std::optional<CommandReply> got;
        CommandCall c;
        c.name = name;
        if (auto* text = std::get_if<std::string>(&body)) {
            auto parsed = parse_json_strict(*text);
            EXPECT_TRUE(parsed.ok()) << *text;
            c.body = *parsed;
        } else {
            c.body = std::get<RawBody>(body);
        }
        c.reply = [&got](CommandReply r) {
            EXPECT_FALSE(got.has_value()) << "answered twice";
            got = std::move(r);
        };
        dispatcher.answer(std::move(c));
        app.tasks().wait_idle();
        shell.run_posted();
        return got;
    }
};

constexpr const char* kFullArgs =
    R"({"t":"ăș","on":true,"prag":4294967295,"minute":-9223372036854775808,"dupa":18446744073709551615,)"
    R"("cai":["a","b"],"token":"x","surse":[],"program":{"activ":true,"intervale":[{"zile":[1,7],"de":"08:00","pana":"09:30"}]}})";

TEST_F(ApplicationDispatcher, ReadsEveryKind) {
    auto r = call("echo", std::string(kFullArgs));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, CommandReply::Kind::Json) << r->data;
    EXPECT_EQ(r->data,
              R"(["ăș",true,4294967295,-9223372036854775808,18446744073709551615,["a","b"],"x",[],)"
              R"({"activ":true,"intervale":[{"zile":[1,7],"de":"08:00","pana":"09:30"}]}])");

    // Optional kinds: a missing key and null both read as none; extra keys are ignored.
    auto opt = call("echo", std::string(
        R"({"t":"","on":false,"prag":0,"minute":0,"dupa":0,"cai":[],"surse":null,"extra":5,)"
        R"("program":[false,[]]})"));
    ASSERT_TRUE(opt);
    EXPECT_EQ(opt->data, R"(["",false,0,0,0,[],null,null,{"activ":false,"intervale":[]}])");
}

TEST_F(ApplicationDispatcher, ArgumentErrorsHaveTheirExactTexts) {
    struct Case {
        const char* name;
        const char* args;
        const char* want_prefix;  // whole text when want_whole
        bool want_whole;
    };
    const std::string p = "invalid args `";
    const Case cases[] = {
        {"cade", "{}", "invalid args `zi` for command `cade`: command cade missing required key zi", true},
        {"cade", "[\"zi\"]", "invalid args `zi` for command `cade`: command cade missing required key zi", true},
        {"cade", "{\"zi\":null}", "invalid args `zi` for command `cade`: ", false},
        {"cade", "{\"zi\":5}", "invalid args `zi` for command `cade`: ", false},
        {"echo", R"({"t":"a","on":1})", "invalid args `on` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":"true"})", "invalid args `on` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":-1})", "invalid args `prag` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":4294967296})", "invalid args `prag` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":1,"minute":1.5})", "invalid args `minute` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":1,"minute":"30"})", "invalid args `minute` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":1,"minute":9223372036854775808})",
         "invalid args `minute` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":1,"minute":1,"dupa":-1})", "invalid args `dupa` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":1,"minute":1,"dupa":0,"cai":["a",1]})",
         "invalid args `cai` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":1,"minute":1,"dupa":0,"cai":[],"token":5})",
         "invalid args `token` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":1,"minute":1,"dupa":0,"cai":[],"surse":"PC"})",
         "invalid args `surse` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":1,"minute":1,"dupa":0,"cai":[],"program":{"activ":true}})",
         "invalid args `program` for command `echo`: ", false},
        {"echo", R"({"t":"a","on":true,"prag":1,"minute":1,"dupa":0,"cai":[]})",
         "invalid args `program` for command `echo`: command echo missing required key program", true},
    };
    for (const Case& c : cases) {
        g_runs = 0;
        auto r = call(c.name, std::string(c.args));
        ASSERT_TRUE(r) << c.args;
        EXPECT_EQ(r->kind, CommandReply::Kind::Error) << c.args;
        if (c.want_whole) {
            EXPECT_EQ(r->data, c.want_prefix) << c.args;
        } else {
            EXPECT_EQ(r->data.rfind(c.want_prefix, 0), 0u) << r->data;
            // The reader's description follows, with no inner code prefix.
            EXPECT_GT(r->data.size(), std::string(c.want_prefix).size()) << r->data;
            EXPECT_EQ(r->data.find("json|"), std::string::npos) << r->data;
        }
        EXPECT_EQ(g_runs.load(), 0) << "the handler must not run: " << c.args;
    }
}

TEST_F(ApplicationDispatcher, StopsAtTheFirstBadArgument) {
    g_runs = 0;
    auto r = call("doi", std::string(R"({"a":-5})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data.rfind("invalid args `a` for command `doi`: ", 0), 0u) << r->data;
    EXPECT_EQ(r->data.find("`b`"), std::string::npos);
    EXPECT_EQ(g_runs.load(), 0);
}

TEST_F(ApplicationDispatcher, RawBodyIsRefusedWhereAnArgumentIsDue) {
    auto r = call("cade", RawBody{"\x01\x02"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data,
              "invalid args `zi` for command `cade`: command cade expected a value for key zi but the IPC "
              "call used a bytes payload");
    g_runs = 0;
    auto none = call("nimic", RawBody{"x"});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, CommandReply::null()) << "a command without arguments does not read the body";
    EXPECT_EQ(g_runs.load(), 1);
}

TEST_F(ApplicationDispatcher, MatchesNamesByteForByte) {
    for (const char* name : {"Echo", "echo ", " echo", "ech", "echoo", "", "nimic\n"}) {
        CommandCall c;
        c.name = name;
        c.reply = [](CommandReply) {};
        EXPECT_FALSE(dispatcher.dispatch_command(c)) << name;
        auto r = call(name, std::string("{}"));
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, CommandReply::error(std::string("Command ") + name + " not found"));
    }
}

TEST_F(ApplicationDispatcher, AnswersJsonBytesAndErrors) {
    auto e = call("cade", std::string(R"({"zi":"2024-01-02"})"));
    EXPECT_EQ(*e, CommandReply::error("cod|2024-01-02"));
    auto b = call("octeti", std::string("{}"));
    EXPECT_EQ(*b, CommandReply::bytes(std::string("RIFF\0\x01", 6)));
    auto s = call("stare", std::string("{}"));
    EXPECT_EQ(*s, CommandReply::error(std::string(kNotReadyText))) << "no AppState registered yet";
}

TEST_F(ApplicationDispatcher, TasksAnswerThroughTheShell) {
    g_task_on_main = 0;
    std::vector<CommandReply> got;
    for (const char* loc : {"Acasa", "Bunica"}) {
        CommandCall c;
        c.name = "incet";
        c.body = *parse_json_strict(std::string("{\"loc\":\"") + loc + "\"}");
        c.reply = [&got](CommandReply r) { got.push_back(std::move(r)); };
        EXPECT_TRUE(dispatcher.dispatch_command(c));
    }
    EXPECT_TRUE(got.empty()) << "dispatch returns before the tasks answer";
    app.tasks().wait_idle();
    EXPECT_TRUE(got.empty()) << "answers wait for the shell's thread";
    EXPECT_EQ(shell.run_posted(), 2);
    ASSERT_EQ(got.size(), 2u);
    std::vector<std::string> texts{got[0].data, got[1].data};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"\"Acasa\"", "\"Bunica\""}));
    EXPECT_EQ(g_task_on_main.load(), 0);

    // A task reads its arguments by the same rules.
    auto bad = call("incet", std::string("{}"));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->data, "invalid args `loc` for command `incet`: command incet missing required key loc");
}

// An install that hands over to a new version: its caller hears the answer before the
// program quits.
TEST_F(ApplicationDispatcher, WhatAHandlerLeavesForLaterRunsAfterItsAnswer) {
    for (const char* name : {"apoi", "apoi_task"}) {
        std::vector<std::string> order;
        g_order = &order;
        CommandCall c;
        c.name = name;
        c.reply = [&order](CommandReply r) { order.push_back(r.data); };
        dispatcher.answer(std::move(c));
        app.tasks().wait_idle();
        shell.run_posted();
        EXPECT_EQ(order, (std::vector<std::string>{"null", "after"})) << name;
        g_order = nullptr;
    }
}

}  // namespace
}  // namespace kroa
