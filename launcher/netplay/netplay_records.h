// The product's netplay transport as the launcher sees it: the callback table the product hands
// over (user data first, every slot optional) and the fixed records its slots fill. Records are
// little-endian 32-bit integers and NUL-terminated character arrays; the launcher zeroes a record
// before every fill and never writes one back.
#pragma once

#include <cstdint>

struct RecompLauncherCSettings;

struct NetplayLobbyEntry {
    char id[40];  // "lan:<address>:<port>" marks a LAN or direct lobby
    char name[160];
    int32_t players;
    int32_t max_players;
    int32_t locked;
    int32_t latency_ms;  // negative: unknown
    int32_t kind;        // 1: two-console link lobby
    char country[4];
    int32_t spectators_allowed;
    int32_t max_spectators;
    int32_t spectator_count;
};
static_assert(sizeof(NetplayLobbyEntry) == 236);

struct NetplayOnlinePlayer {
    char name[64];
    char account_id[40];  // empty for a guest
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
};
static_assert(sizeof(NetplayOnlinePlayer) == 184);

struct NetplayMember {
    int32_t position;  // seat 0..7, or a spectator position at or above the spectator base
    char name[64];
    char account_id[40];
    int32_t mods_ready;
    int32_t is_host;
    int32_t latency_ms;
    int32_t is_self;
    int32_t bios_known;
    int32_t has_retail_bios;
    int32_t uses_openbios;
    int32_t is_spectator;
    int32_t card_capable;
    int32_t has_card;
    int32_t card_offered;
    char country[4];
};
static_assert(sizeof(NetplayMember) == 156);

// The match start handed to the game inside the saved settings; only the first word is read
// (non-zero: a start is pending), the rest belongs to the transport and the game.
struct NetplayMatchStart {
    int32_t pending;
    uint8_t rest[232];
};
static_assert(sizeof(NetplayMatchStart) == 236);

struct NetplayChatLine {
    char name[64];
    char message_id[40];
    char account_id[40];
    char text[256];
    int32_t is_self;
    int32_t is_system;
    int32_t serial;  // changes when a new line arrives
};
static_assert(sizeof(NetplayChatLine) == 412);

struct NetplayLocalAddress {
    char address[64];
    char label[64];
};
static_assert(sizeof(NetplayLocalAddress) == 128);

struct NetplayAutomatchQueue {
    char id[48];
    char label[64];
    char description[128];
    char release[52];
};
static_assert(sizeof(NetplayAutomatchQueue) == 292);

struct NetplayOpponent {
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;  // negative: unknown
    int32_t seconds_left;
};
static_assert(sizeof(NetplayOpponent) == 204);

// Netplay action slots return 0 for success; failures arrive as error codes through last_error.
struct RecompLauncherCNetplayCallbacks {
    void* user_data;
    const char* (*lobby_url)(void* user);
    void (*set_lobby_url)(void* user, const char* url);
    void (*connect)(void* user);
    int (*is_connected)(void* user);
    void (*pump)(void* user);
    void (*set_player_name)(void* user, const char* name);
    const char* (*get_player_name)(void* user);
    void (*request_lobby_list)(void* user);
    int (*lobby_count)(void* user);
    int (*lobby_at)(void* user, int index, NetplayLobbyEntry* out);
    int (*default_local_address)(void* user, char* buf, int size);
    int (*public_address)(void* user, char* buf, int size);
    int (*create_lobby)(void* user, const char* name, const char* endpoint, const char* password,
                        const RecompLauncherCSettings* settings, int lan_only, int capacity);
    int (*join_lobby)(void* user, const NetplayLobbyEntry* entry, const char* password, const char* bind_endpoint);
    void (*leave_lobby)(void* user);
    int (*in_lobby)(void* user);
    int (*is_host)(void* user);
    int (*member_count)(void* user);
    int (*member_at)(void* user, int index, NetplayMember* out);
    int (*move_member)(void* user, int from_position, int to_position);
    void (*set_match_flag)(void* user, int flag);
    int (*start_match)(void* user, const RecompLauncherCSettings* settings);
    int (*is_starting)(void* user);
    void (*consume_start)(void* user);
    int (*start_info)(void* user, NetplayMatchStart* out);
    int (*local_address_at)(void* user, int index, NetplayLocalAddress* out);
    void (*kick_player)(void* user, int position);
    const char* (*last_error)(void* user);
    void (*clear_last_error)(void* user);
    int (*input_delay)(void* user);
    void (*set_input_delay)(void* user, int frames);
    int (*lobby_option_a)(void* user);
    int (*max_players)(void* user);
    int (*lobby_option_b)(void* user);
    int (*rollback_enabled)(void* user);
    void (*set_rollback_enabled)(void* user, int on);
    int (*input_prediction)(void* user);
    void (*set_input_prediction)(void* user, int frames);
    int (*multitap_analog)(void* user);
    void (*set_multitap_analog)(void* user, int on);
    int (*is_connecting)(void* user);
    int (*link_lobby)(void* user);
    int (*lobby_type)(void* user);
    void (*set_lobby_type)(void* user, int type);
    int (*match_flag_query)(void* user, int what);
    int (*request_seat)(void* user, int position);
    int (*request_swap)(void* user, int position);
    int (*pending_swap_request)(void* user, char* name, int size, int* seat);
    void (*answer_swap_request)(void* user, int accept);
    int (*swap_request_state)(void* user);
    void (*clear_swap_result)(void* user);
    int (*spectators_allowed)(void* user);
    void (*set_spectators_allowed)(void* user, int on);
    int (*spectators_enabled)(void* user);
    int (*spectator_slot_count)(void* user);
    int (*spectator_base)(void* user, int zero);
    void (*set_memory_card_state)(void* user, int has_card, int offer);
    int (*guest_memory_cards_allowed)(void* user);
    void (*set_guest_memory_cards)(void* user, int allowed);
    int (*lobby_chat_send)(void* user, const char* text);
    int (*lobby_chat_count)(void* user);
    int (*lobby_chat_line_at)(void* user, int index, NetplayChatLine* out);
    int (*host_can_spectate)(void* user);
    int (*online_count)(void* user);
    int (*online_player_at)(void* user, int index, NetplayOnlinePlayer* out);
    int (*server_chat_send)(void* user, const char* text);
    int (*server_chat_count)(void* user);
    int (*server_chat_line_at)(void* user, int index, NetplayChatLine* out);
    int (*check_name)(void* user, const char* name);
    int (*sign_in_offered)(void* user);
    int (*start_sign_in)(void* user);
    int (*auth_state)(void* user);  // 0 unknown, 1 checking, 2 signed in, 3 not signed in
    const char* (*account_name)(void* user);
    const char* (*account_handle)(void* user);
    const char* (*auth_error_text)(void* user);
    void (*sign_out)(void* user);
    int (*set_display_name)(void* user, const char* name);
    int (*send_report)(void* user, const char* const* message_ids, int count, const char* reason_id, const char* note);
    void (*set_blocked_players)(void* user, const char* ids);
    void (*set_browse_mode)(void* user, int mode);
    int (*automatch_offered)(void* user);
    int (*automatch_queue_count)(void* user);
    int (*automatch_queue_at)(void* user, int index, NetplayAutomatchQueue* out);
    int (*join_automatch)(void* user, const char* queue_id);
    void (*leave_automatch)(void* user);
    int (*automatch_state)(void* user);  // 1 queued, 2 offered, 3 accepted and waiting
    int (*automatch_queued_seconds)(void* user);
    int (*automatch_waiting_count)(void* user);
    int (*automatch_opponent)(void* user, NetplayOpponent* out);
    void (*answer_match)(void* user, int accept);
    const char* (*cooldown_label)(void* user);
};
