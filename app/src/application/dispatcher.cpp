#include "application/dispatcher.hpp"

#include <memory>

#include "application/app.hpp"

namespace kroa {

namespace {

std::string arg_error(std::string_view command, std::string_view key, std::string_view why) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(why);
    return out;
}

template <class T>
Result<ArgValue> read_typed(const JsonValue& v, std::string_view command, std::string_view key) {
    T out{};
    if (Status s = read_value(v, out); !s) {
        std::string_view why = s.error();
        if (why.substr(0, 5) == "json|") why.remove_prefix(5);
        return err(arg_error(command, key, why));
    }
    return ArgValue(std::move(out));
}

const CommandRow* find_command(const CommandTable& table, std::string_view name) {
    for (const CommandRow& row : table)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

Result<ArgValue> read_command_arg(std::string_view command, const std::variant<JsonValue, RawBody>& body,
                                  const ArgRow& arg) {
    if (std::holds_alternative<RawBody>(body)) {
        std::string why = "command ";
        why.append(command).append(" expected a value for key ").append(arg.key);
        why.append(" but the IPC call used a bytes payload");
        return err(arg_error(command, arg.key, why));
    }
    const JsonValue& object = std::get<JsonValue>(body);
    const JsonValue* v = object.kind() == JsonKind::Object ? object.find(arg.key) : nullptr;
    if (v == nullptr) {
        if (arg.kind == ArgKind::OptText) return ArgValue(std::optional<std::string>());
        if (arg.kind == ArgKind::OptTexts) return ArgValue(std::optional<std::vector<std::string>>());
        std::string why = "command ";
        why.append(command).append(" missing required key ").append(arg.key);
        return err(arg_error(command, arg.key, why));
    }
    switch (arg.kind) {
        case ArgKind::Text: return read_typed<std::string>(*v, command, arg.key);
        case ArgKind::OnOff: return read_typed<bool>(*v, command, arg.key);
        case ArgKind::U32: return read_typed<uint32_t>(*v, command, arg.key);
        case ArgKind::I64: return read_typed<int64_t>(*v, command, arg.key);
        case ArgKind::U64: return read_typed<uint64_t>(*v, command, arg.key);
        case ArgKind::Texts: return read_typed<std::vector<std::string>>(*v, command, arg.key);
        case ArgKind::OptText: return read_typed<std::optional<std::string>>(*v, command, arg.key);
        case ArgKind::OptTexts: return read_typed<std::optional<std::vector<std::string>>>(*v, command, arg.key);
        case ArgKind::Schedule: return read_typed<Program>(*v, command, arg.key);
    }
    return err(arg_error(command, arg.key, "unknown argument kind"));
}

Result<std::string> command_arg_text(const CommandCall& call, std::string_view key) {
    auto v = read_command_arg(call.name, call.body, ArgRow{key, ArgKind::Text});
    if (!v) return err(v.error());
    return std::get<std::string>(std::move(*v));
}

std::string command_not_found_text(std::string_view name) {
    std::string out = "Command ";
    out.append(name).append(" not found");
    return out;
}

namespace {

CommandReply run_command(App& app, const CommandRow& row, const CommandCall& call, std::function<void()>& after) {
    std::vector<ArgValue> values;
    values.reserve(row.args.size());
    for (const ArgRow& a : row.args) {
        auto v = read_command_arg(row.name, call.body, a);
        if (!v) return CommandReply::error(v.error());
        values.push_back(std::move(*v));
    }
    std::shared_ptr<AppState> state;
    if (row.needs_state) {
        state = app.state();
        if (!state) return CommandReply::error(std::string(kNotReadyText));
    }
    CommandContext ctx{app, state.get()};
    CommandReply reply = row.handler(ctx, Args(std::move(values)));
    after = std::move(ctx.after_answer);
    return reply;
}

}  // namespace

bool Dispatcher::dispatch_command(CommandCall& call) {
    const CommandRow* row = find_command(table_, call.name);
    if (row == nullptr) return false;
    if (row->run == RunMode::Now) {
        std::function<void()> after;
        call.reply(run_command(app_, *row, call, after));
        if (after) after();
        return true;
    }
    // Network commands: the whole call moves into a task; its answer goes back through the
    // shell, which delivers it on its own thread.
    App& app = app_;
    std::string thread_name(row->name);
    app_.tasks().spawn(thread_name.c_str(), [&app, row, call = std::move(call)]() mutable {
        std::function<void()> after;
        CommandReply r = run_command(app, *row, call, after);
        app.shell().post([reply = std::move(call.reply), r = std::move(r), after = std::move(after)]() mutable {
            reply(std::move(r));
            if (after) after();
        });
    });
    return true;
}

void Dispatcher::answer(CommandCall call) {
    if (!dispatch_command(call)) call.reply(CommandReply::error(command_not_found_text(call.name)));
}

}  // namespace kroa
