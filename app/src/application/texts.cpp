#include "application/texts.hpp"

#include <array>

#include "platform/languages.hpp"

namespace kroa {

namespace {

struct TextRow {
    std::string_view key, ro, en, de;
};

constexpr std::array<TextRow, 9> kTexts{{
    {"tray_tip", "Kroa – primește zgomotele de acasă", "Kroa – receiving the noises at home",
     "Kroa – empfängt die Geräusche von zu Hause"},
    {"tray_open", "Deschide Kroa", "Open Kroa", "Kroa öffnen"},
    {"tray_folder", "Deschide folderul", "Open folder", "Ordner öffnen"},
    {"tray_quit", "Ieșire (oprește primirea)", "Quit (stops receiving)", "Beenden (Empfang stoppen)"},
    {"notif_title", "Kroa: telefon nou", "Kroa: new phone", "Kroa: neues Handy"},
    {"notif_body", "vrea să trimită înregistrări. Deschide Kroa ca să-l accepți.",
     "wants to send recordings. Open Kroa to accept it.",
     "möchte Aufnahmen senden. Öffne Kroa, um es anzunehmen."},
    {"notif_body_accepted", "a fost acceptat și trimite înregistrări.", "was accepted and sends recordings.",
     "wurde angenommen und sendet Aufnahmen."},
    {"err_port", "Nu pot deschide niciun port pentru primire.", "Cannot open any port for receiving.",
     "Kein Port für den Empfang verfügbar."},
    {"err_disc", "Descoperirea automată nu pornește", "Automatic discovery cannot start",
     "Automatische Suche startet nicht"},
}};

}  // namespace

std::string_view tray_text(std::string_view language, std::string_view key) {
    for (const TextRow& row : kTexts) {
        if (row.key != key) continue;
        if (language == "ro") return row.ro;
        if (language == "en") return row.en;
        if (language == "de") return row.de;
        return {};
    }
    return {};
}

std::string ui_language(std::string_view limba, const std::vector<std::string>& system_languages) {
    if (limba == "ro" || limba == "en" || limba == "de") return std::string(limba);
    std::string first = system_languages.empty() ? std::string() : system_languages.front();
    // Language tags are ASCII; only their letters need lowering.
    for (char& c : first)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (first.size() < 2) return "en";
    if (first.rfind("ro", 0) == 0) return "ro";
    if (first.rfind("de", 0) == 0) return "de";
    return "en";
}

std::string ui_language(std::string_view limba) {
    if (limba == "ro" || limba == "en" || limba == "de") return std::string(limba);
    return ui_language(limba, system_ui_languages());
}

}  // namespace kroa
