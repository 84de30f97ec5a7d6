// The window's page: the embedded files served on kroa://app/, the command bridge between
// the page and the program, the open dialog, and the rules that keep the page to its own
// origin.
#include <atomic>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/log.hpp"
#include "platform/paths.hpp"
#include "shell/shell_gtk_internal.hpp"

namespace kroa {

// One global object for the page: core.invoke(name, args) and dialog.open(options). A reply
// comes back as a text: "j" and JSON, or "b" and a token under which the raw bytes are
// fetched once from the page's own scheme. A command's error rejects with its text.
const char* const kBridgeScript = R"JS((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.kroa;
  const post = (msg) => channel.postMessage(msg);
  const asText = (e) => { throw (e && typeof e.message === 'string') ? e.message : String(e); };
  async function answer(reply) {
    if (typeof reply !== 'string' || reply.length === 0) throw 'Kroa: bad reply';
    if (reply[0] === 'j') return JSON.parse(reply.slice(1));
    const r = await fetch('kroa://app/.bytes/' + reply.slice(1), { cache: 'no-store' });
    if (!r.ok) throw 'Kroa: the answer was lost';
    return r.arrayBuffer();
  }
  function invoke(name, args) {
    let text;
    try { text = JSON.stringify(args === undefined || args === null ? {} : args); }
    catch (e) { return Promise.reject(String(e)); }
    return post(['invoke', String(name), text]).then(answer, asText);
  }
  function open(options) {
    return post(['open', JSON.stringify(options || {})]).then(answer, asText);
  }
  const api = Object.freeze({ core: Object.freeze({ invoke }), dialog: Object.freeze({ open }) });
  Object.defineProperty(window, '__KROA__', { value: api, enumerable: false, configurable: false, writable: false });
})();)JS";

// A click on a link that would open a new window (target _blank, or Ctrl or Shift held) to
// http, https, mailto or tel goes to the system's default handler instead.
const char* const kOpenerScript = R"JS((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.kroa;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const a = e.composedPath().find((n) => n && n.tagName === 'A');
    if (!a || typeof a.href !== 'string' || a.href === '') return;
    if (a.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let scheme;
    try { scheme = new URL(a.href).protocol; } catch (_) { return; }
    if (!schemes.includes(scheme)) return;
    e.preventDefault();
    channel.postMessage(['open_url', a.href]).catch(() => {});
  });
})();)JS";

namespace {

constexpr const char* kBytesPrefix = "/.bytes/";

std::string js_string_at(JSCValue* array, unsigned index) {
    JSCValue* v = jsc_value_object_get_property_at_index(array, index);
    std::string out;
    if (v != nullptr && jsc_value_is_string(v)) {
        gchar* s = jsc_value_to_string(v);
        out = s;
        g_free(s);
    }
    if (v != nullptr) g_object_unref(v);
    return out;
}

// A page message waiting for its answer; answered exactly once, on the main thread.
struct PendingReply {
    GtkShell* shell;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::atomic<bool> done{false};

    PendingReply(GtkShell* s, WebKitScriptMessageReply* r, JSCContext* c)
        : shell(s), reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        WebKitScriptMessageReply* r = reply;
        JSCContext* c = context;
        bool answered = done.load();
        shell->post([r, c, answered] {
            if (!answered) webkit_script_message_reply_return_error_message(r, "Kroa: no answer");
            webkit_script_message_reply_unref(r);
            g_object_unref(c);
        });
    }

    // On the main thread.
    void send_text(const std::string& text) {
        GBytes* b = g_bytes_new(text.data(), text.size());
        JSCValue* v = jsc_value_new_string_from_bytes(context, b);
        g_bytes_unref(b);
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
    }
    void send(GtkShell& sh, InstanceReply r) {
        switch (r.kind) {
            case InstanceReply::Kind::Json: send_text("j" + r.data); break;
            case InstanceReply::Kind::Bytes: send_text("b" + sh.keep_bytes(std::move(r.data))); break;
            case InstanceReply::Kind::Error:
                webkit_script_message_reply_return_error_message(reply, r.data.c_str());
                break;
        }
    }
};

void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view content_type) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // WebKit takes the bare type; the charset of the page's texts is UTF-8 throughout.
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type.substr(0, content_type.find(';'))).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With headers given, WebKit takes the type from them.
    soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(kWindowCsp).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

std::string website_data_folder() {
    Result<std::string> data = app_data_folder();
    if (!data) return {};
    std::string dir = *data + "/webkit";
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return {};
    return dir;
}

}  // namespace

Status GtkShell::build_page() {
    // Website data (the page's local storage) lives in the data folder and survives restarts.
    std::string data_dir = website_data_folder();
    WebKitWebsiteDataManager* manager = nullptr;
    if (data_dir.empty()) {
        log_line("no data folder for the page's storage; it will not be kept");
        manager = webkit_website_data_manager_new_ephemeral();
    } else {
        std::string cache = data_dir + "/cache";
        manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (context == nullptr) return err("WebKit cannot start");
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &GtkShell::on_scheme_request, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          scheme.c_str());
    g_signal_connect(context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) { webkit_download_cancel(d); }),
                     nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string allow = std::string(kAppOrigin) + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    for (const char* source : {kBridgeScript, kOpenerScript}) {
        WebKitUserScript* script =
            webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                   allow_list, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    g_signal_connect(content, "script-message-with-reply-received::kroa", G_CALLBACK(&GtkShell::on_script_message),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "kroa", nullptr))
        return err("WebKit: the command bridge cannot be registered");

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, debug_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, debug_);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
    if (view == nullptr) return err("WebKit cannot create the page view");
    view_ = WEBKIT_WEB_VIEW(view);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    // No new windows, whatever asks for one.
    g_signal_connect(view_, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer) {
                         log_line("the page's process ended; loading the page again");
                         webkit_web_view_reload(v);
                     }),
                     nullptr);

    const std::string start = std::string(kAppOrigin) + std::string(config_.window.page);
    webkit_web_view_load_uri(view_, start.c_str());
    return ok_status();
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    if (uri == nullptr || path == nullptr || !is_app_uri(uri)) return finish_not_found(request);
    std::string_view p(path);
    if (p.substr(0, std::string_view(kBytesPrefix).size()) == kBytesPrefix) {
        auto* kept = new std::string;
        if (!self->take_bytes(std::string(p.substr(std::string_view(kBytesPrefix).size())), *kept)) {
            delete kept;
            return finish_not_found(request);
        }
        GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                                   [](gpointer s) { delete static_cast<std::string*>(s); }, kept);
        finish_with_bytes(request, bytes, "application/octet-stream");
        g_bytes_unref(bytes);
        return;
    }
    const PageFile* file = find_page_file(self->config_, p);
    if (file == nullptr) return finish_not_found(request);
    GBytes* bytes = g_bytes_new_static(file->bytes.data(), file->bytes.size());
    finish_with_bytes(request, bytes, file->content_type);
    g_bytes_unref(bytes);
}

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    // The bridge answers only the app's own page.
    const gchar* page = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (page == nullptr || !is_app_uri(page)) {
        log_line(std::string("bridge call refused from ") + (page != nullptr ? page : "(no page)"));
        webkit_script_message_reply_return_error_message(reply, "Kroa: refused");
        return TRUE;
    }
    if (!jsc_value_is_array(message)) {
        webkit_script_message_reply_return_error_message(reply, "Kroa: bad call");
        return TRUE;
    }
    std::string op = js_string_at(message, 0);
    if (op == "invoke") {
        self->handle_invoke(message, reply);
    } else if (op == "open") {
        self->handle_open_dialog(message, reply);
    } else if (op == "open_url") {
        self->open_address(js_string_at(message, 1));
        JSCValue* null = jsc_value_new_null(jsc_value_get_context(message));
        webkit_script_message_reply_return_value(reply, null);
        g_object_unref(null);
    } else {
        webkit_script_message_reply_return_error_message(reply, "Kroa: bad call");
    }
    return TRUE;
}

void GtkShell::handle_invoke(JSCValue* message, WebKitScriptMessageReply* reply) {
    std::string name = js_string_at(message, 1);
    std::string args = js_string_at(message, 2);
    if (!hooks_.call) {
        webkit_script_message_reply_return_error_message(reply, ("Command " + name + " not found").c_str());
        return;
    }
    auto pending = std::make_shared<PendingReply>(this, reply, jsc_value_get_context(message));
    hooks_.call(std::move(name), std::move(args), [this, pending](InstanceReply r) {
        if (pending->done.exchange(true)) return;
        post([this, pending, r = std::move(r)]() mutable { pending->send(*this, std::move(r)); });
    });
}

void GtkShell::handle_open_dialog(JSCValue* message, WebKitScriptMessageReply* reply) {
    nlohmann::json options = nlohmann::json::parse(js_string_at(message, 1), nullptr, false);
    if (!options.is_object()) options = nlohmann::json::object();
    auto text_of = [](const nlohmann::json& o, const char* key) {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto dir = options.find("directory");
    bool folder = dir != options.end() && dir->is_boolean() && dir->get<bool>();
    std::string title = text_of(options, "title");

    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                    folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                    nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto filters = options.find("filters");
    if (!folder && filters != options.end() && filters->is_array()) {
        for (const auto& f : *filters) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, text_of(f, "name").c_str());
            auto exts = f.find("extensions");
            if (exts != f.end() && exts->is_array()) {
                for (const auto& e : *exts) {
                    if (!e.is_string()) continue;
                    std::string ext = e.get<std::string>();
                    gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
                    gchar* upper = g_ascii_strup(ext.c_str(), -1);
                    gtk_file_filter_add_pattern(filter, (std::string("*.") + upper).c_str());
                    g_free(upper);
                }
            }
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the filter
        }
    }
    auto* pending = new std::shared_ptr<PendingReply>(
        std::make_shared<PendingReply>(this, reply, jsc_value_get_context(message)));
    g_object_set_data_full(G_OBJECT(dialog), "kroa-reply", pending,
                           [](gpointer p) { delete static_cast<std::shared_ptr<PendingReply>*>(p); });
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer self_ptr) {
                         auto* self = static_cast<GtkShell*>(self_ptr);
                         auto* p = static_cast<std::shared_ptr<PendingReply>*>(g_object_get_data(G_OBJECT(d), "kroa-reply"));
                         std::string answer = "null";
                         if (response == GTK_RESPONSE_ACCEPT) {
                             gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                             if (path != nullptr)
                                 answer = nlohmann::json(std::string(path))
                                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                             g_free(path);
                         }
                         if (!(*p)->done.exchange(true)) (*p)->send(*self, InstanceReply{InstanceReply::Kind::Json, answer});
                         g_object_unref(d);
                     }),
                     this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(target)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The page stays the app's own and no window is added. A link clicked to the outside
    // opens in the system's browser (or mail or phone program) instead of the window; a new
    // window is handed over only by the opener script's rules.
    webkit_policy_decision_ignore(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        is_opener_scheme(target)) {
        self->open_address(target);
    } else {
        log_line("navigation refused: " + target);
    }
    return TRUE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (event == WEBKIT_LOAD_FINISHED && self->debug_ && !self->test_script_ran_) self->run_test_script();
}

// With KROA_DEBUG=1, KROA_TEST_SCRIPT is the body of an async function run once in the page
// when it has loaded; its result goes to the log. The end-to-end tests drive the page so.
void GtkShell::run_test_script() {
    test_script_ran_ = true;
    const char* script = std::getenv("KROA_TEST_SCRIPT");
    if (script == nullptr || *script == '\0') return;
    webkit_web_view_call_async_javascript_function(
        view_, script, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value == nullptr) {
                log_line(std::string("test script failed: ") + (error != nullptr ? error->message : "?"));
                if (error != nullptr) g_error_free(error);
                return;
            }
            gchar* json = jsc_value_to_json(value, 0);
            log_line(std::string("test script: ") + (json != nullptr ? json : "undefined"));
            g_free(json);
            g_object_unref(value);
        },
        nullptr);
}

}  // namespace kroa
