/*
 * Turns a transport error code into a message and the place where it belongs. Two rejected-name
 * codes go to the error line of their own modal, and the cooldown code builds its text from the
 * label passed in. The remaining codes are looked up in a fixed table and shown on the status
 * line. A code found nowhere is shown as it is, so an unfamiliar error still reaches the player.
 */
#include "launcher/netplay/lobby_errors.h"

#include <cstring>

namespace {

struct StatusText {
    const char* code;
    const char* text;
};

// Searched from the top with an exact, case-sensitive comparison; the first match wins. Codes
// handled by name in np_error_effect do not need an entry.
constexpr StatusText kStatusTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy vessorine main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

}  // namespace

NpErrorEffect np_error_effect(const char* code, const char* cooldown_label) {
    // A null code is treated as an empty one, which matches nothing and ends in the generic
    // message.
    const std::string c = code != nullptr ? code : "";
    if (c == "name_rejected") return {NpErrorTarget::name_error, "That name can't be used. Please pick another one."};
    if (c == "lobby_name_rejected")
        return {NpErrorTarget::lobby_name_error, "That lobby name can't be used. Please rename the lobby."};
    if (c == "cooldown") {
        // A null or empty label falls back to the fixed wording, so the text after the colon is
        // not blank.
        const bool labelled = cooldown_label != nullptr && cooldown_label[0] != '\0';
        return {NpErrorTarget::status,
                std::string("Matchmaking: ") + (labelled ? cooldown_label : "Cooldown For Declining")};
    }
    for (const StatusText& s : kStatusTexts)
        if (c == s.code) return {NpErrorTarget::status, s.text};
    // Unlisted codes are appended unchanged: foo gives "Lobby error: foo".
    return {NpErrorTarget::status, "Lobby error: " + c};
}
