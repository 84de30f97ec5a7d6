// POST /v1/hello (a phone introduces itself, learns its state and the listening schedule)
// and POST /v1/niveluri (its level rows of one day).
#include "server/phone_json.hpp"
#include "server/phone_routes.hpp"
#include "store/json_forms.hpp"
#include "store/levels.hpp"
#include "store/register.hpp"

namespace kroa {

namespace {

constexpr uint64_t kHelloLimit = 65'536;
constexpr uint64_t kLevelsLimit = 2'097'152;

bool length_within(const std::string& s, std::size_t lo, std::size_t hi) { return s.size() >= lo && s.size() <= hi; }

}  // namespace

HttpReply phone_hello(PhoneServer& server, const RouteCall& call) {
    auto body = read_request_body(call.req, call.body, kHelloLimit);
    if (!body) return http_reply_error(400, "corp lipsa");
    auto parsed = parse_json_strict(*body);
    if (!parsed) return http_reply_error(400, "json gresit");
    const JsonValue& v = *parsed;  // a value that is not an object reads as one without members

    Hello hello;
    hello.id = member_text(v, "device_id");
    hello.key = member_text(v, "key");
    if (!length_within(hello.id, 8, 100) || !length_within(hello.key, 16, 200))
        return http_reply_error(400, "id sau cheie invalide");
    hello.nume = member_text(v, "nume");
    hello.model = member_text(v, "model");
    hello.producator = member_text(v, "producator");
    hello.android = member_text(v, "android");
    hello.ip = call.peer_ip;
    hello.report.asculta = member_true(v, "asculta");
    hello.report.prag = static_cast<int32_t>(member_int(v, "prag"));  // the low 32 bits
    hello.report.baterie = static_cast<int32_t>(member_int(v, "baterie"));
    hello.report.incarca = member_true(v, "incarca");
    hello.report.liber_mb = member_int(v, "liber_mb");
    hello.report.eroare = member_text(v, "eroare");

    HelloOutcome out = register_phone(*server.store, hello, *server.clock);
    if (out.refusal == HelloRefusal::WrongKey) return http_reply_error(403, "cheie gresita");
    if (out.refusal == HelloRefusal::TooManyWaiting)
        return http_reply_error(429, "prea multe telefoane noi in asteptare");

    if (out.new_phone && server.on_new_phone) {
        std::string name;
        for (const Device& d : devices_snapshot(*server.store))
            if (d.id == hello.id) {
                name = d.nume;
                break;
            }
        server.on_new_phone(name);
    }

    ValueJson reply;  // keys in alphabetical order, the schedule's too
    reply["pc"] = server.status.lock()->pc;
    reply["program"] = to_value(settings_snapshot(*server.store).program);
    reply["stare"] = std::string(device_status_text(out.state));
    return HttpReply{200, dump_compact(reply)};
}

HttpReply levels_upload(PhoneServer& server, const RouteCall& call, const Device& phone) {
    auto body = read_request_body(call.req, call.body, kLevelsLimit);
    if (!body) return http_reply_error(400, "corp lipsa");
    auto in = read_level_report(*body);
    if (!in) return http_reply_error(400, "json gresit");
    auto kept = append_phone_levels(*server.store, phone, in->zi, in->randuri);
    if (!kept) return http_reply_error(400, kept.error());
    ValueJson reply;
    reply["randuri"] = *kept;
    return HttpReply{200, dump_compact(reply)};
}

}  // namespace kroa
