// The command dispatcher: matches a call's name against the command table, reads its
// arguments by key and kind, runs the handler at once or as a task, and answers exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/records.hpp"

namespace kroa {

class App;
struct AppState;

struct CommandReply {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Error;
    std::string data;  // JSON text, the bytes, or the error text

    static CommandReply json(std::string text) { return {Kind::Json, std::move(text)}; }
    static CommandReply bytes(std::string b) { return {Kind::Bytes, std::move(b)}; }
    static CommandReply error(std::string text) { return {Kind::Error, std::move(text)}; }
    static CommandReply null() { return json("null"); }
    bool operator==(const CommandReply&) const = default;
};

// Takes exactly one reply; may be called from any thread.
using ReplyChannel = std::function<void(CommandReply)>;

// A raw byte body, which the bridge can carry instead of an argument object.
struct RawBody {
    std::string bytes;
};

struct CommandCall {
    std::string name;
    std::variant<JsonValue, RawBody> body = JsonValue::object();
    ReplyChannel reply;
};

enum class ArgKind { Text, OnOff, U32, I64, U64, Texts, OptText, OptTexts, Schedule };

// One argument of a command row: its key in the call's object and how it is read.
struct ArgRow {
    std::string_view key;
    ArgKind kind;
};

using ArgValue = std::variant<std::string, bool, uint32_t, int64_t, uint64_t, std::vector<std::string>,
                              std::optional<std::string>, std::optional<std::vector<std::string>>, Program>;

// A command's arguments as read, in reading order.
class Args {
public:
    explicit Args(std::vector<ArgValue> values) : v_(std::move(values)) {}
    const std::string& text(std::size_t i) const { return std::get<std::string>(v_.at(i)); }
    bool on(std::size_t i) const { return std::get<bool>(v_.at(i)); }
    uint32_t u32(std::size_t i) const { return std::get<uint32_t>(v_.at(i)); }
    int64_t i64(std::size_t i) const { return std::get<int64_t>(v_.at(i)); }
    uint64_t u64(std::size_t i) const { return std::get<uint64_t>(v_.at(i)); }
    const std::vector<std::string>& texts(std::size_t i) const {
        return std::get<std::vector<std::string>>(v_.at(i));
    }
    const std::optional<std::string>& opt_text(std::size_t i) const {
        return std::get<std::optional<std::string>>(v_.at(i));
    }
    const std::optional<std::vector<std::string>>& opt_texts(std::size_t i) const {
        return std::get<std::optional<std::vector<std::string>>>(v_.at(i));
    }
    const Program& schedule(std::size_t i) const { return std::get<Program>(v_.at(i)); }

private:
    std::vector<ArgValue> v_;
};

// What a handler reaches: the application handle, and AppState for handlers that need it
// (null for those that do not).
struct CommandContext {
    App& app;
    AppState* state;
    // What the handler leaves for the shell's thread once its answer has been handed back.
    std::function<void()> after_answer = {};
};

using CommandHandler = CommandReply (*)(CommandContext& ctx, const Args& args);

enum class RunMode { Now, Task };

// One row of the command table.
struct CommandRow {
    std::string_view name;
    std::vector<ArgRow> args;
    bool needs_state;
    RunMode run;
    CommandHandler handler;
};

using CommandTable = std::vector<CommandRow>;

// Reads one argument of a call by the rules of its kind; the error text is the one the
// page receives.
Result<ArgValue> read_command_arg(std::string_view command, const std::variant<JsonValue, RawBody>& body,
                                  const ArgRow& arg);
// The reader of the text kind, for direct use.
Result<std::string> command_arg_text(const CommandCall& call, std::string_view key);

// The answer the shell gives for a name that is not in the table.
std::string command_not_found_text(std::string_view name);
// The answer to a call that arrives before setup has registered AppState.
inline constexpr std::string_view kNotReadyText = "stare|Kroa inca porneste";

class Dispatcher {
public:
    Dispatcher(App& app, CommandTable table) : app_(app), table_(std::move(table)) {}

    // True when the name is in the table; the call is then answered exactly once, at once or
    // by its task (whose answer is handed back through the shell). False for any other name,
    // and the call is left for the caller to answer.
    bool dispatch_command(CommandCall& call);

    // dispatch_command, answering an unknown name with command_not_found_text.
    void answer(CommandCall call);

    const CommandTable& table() const { return table_; }

private:
    App& app_;
    CommandTable table_;
};

}  // namespace kroa
