/*
 * Runs a table of lobby error codes through np_error_effect and checks both where each message is
 * shown and its exact wording. Known codes get a fixed text, while an unknown code is quoted after
 * a general prefix.
 */
#include <gtest/gtest.h>

#include "launcher/netplay/lobby_errors.h"

namespace {

TEST(LobbyErrors, CodesBecomeTheirTexts) {
    struct Case {
        const char* code;
        // Matters for the cooldown rows: a null and an empty label both give the standard wording,
        // while "Wait 5 minutes" replaces it.
        const char* label;
        NpErrorTarget target;
        const char* text;
    } cases[] = {
        {"name_rejected", nullptr, NpErrorTarget::name_error, "That name can't be used. Please pick another one."},
        {"lobby_name_rejected", nullptr, NpErrorTarget::lobby_name_error,
         "That lobby name can't be used. Please rename the lobby."},
        {"need_players", nullptr, NpErrorTarget::status, "Need two players before starting."},
        {"missing_endpoints", nullptr, NpErrorTarget::status,
         "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        {"mod_offer_too_large", nullptr, NpErrorTarget::status,
         "Too many mods installed to announce to the lobby. Remove some and try again."},
        {"cooldown", nullptr, NpErrorTarget::status, "Matchmaking: Cooldown For Declining"},
        {"cooldown", "", NpErrorTarget::status, "Matchmaking: Cooldown For Declining"},
        {"cooldown", "Wait 5 minutes", NpErrorTarget::status, "Matchmaking: Wait 5 minutes"},
        // Unknown codes come from the server: shown as text, a format directive included.
        {"weird_%s_%n", nullptr, NpErrorTarget::status, "Lobby error: weird_%s_%n"},
        {"NEED_PLAYERS", nullptr, NpErrorTarget::status, "Lobby error: NEED_PLAYERS"},
    };
    // Codes are matched by case, which is why NEED_PLAYERS comes out as unknown although
    // need_players is known.
    for (const Case& c : cases) {
        NpErrorEffect e = np_error_effect(c.code, c.label);
        EXPECT_EQ(e.target, c.target) << c.code;
        EXPECT_EQ(e.text, c.text) << c.code;
    }
}

}  // namespace
