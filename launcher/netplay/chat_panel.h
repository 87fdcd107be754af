// Pieces the lobby browser and the lobby view share: the chat panel (one chat with its input
// line), the right-click player menu (ignore, block, report) and the country flag before names.
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct NetplayChatLine;

// One chat as the panel sees it: the browser fills it from the server chat slots, the lobby view
// from the lobby chat slots.
struct ChatPanelIo {
    void* user_data;
    int (*send)(void* user_data, const char* text);  // 0 when sent
    int (*count)(void* user_data);
    int (*line_at)(void* user_data, int index, NetplayChatLine* out);  // non-zero when filled
};

// input holds 256 bytes; last_serial and refocus belong to the caller, one pair per chat.
void draw_chat_panel(LauncherModel* model, const LauncherTheme* theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text, char* input,
                     int* last_serial, bool* refocus);

// Attaches the player menu to the item drawn just before; message_id may be null (no report).
void np_player_menu(LauncherModel* model, const LauncherTheme* theme, const char* account_id, const char* name,
                    const char* message_id);

// Draws the flag of a two-letter country code and stays on the same line.
void np_draw_country_flag(const LauncherTheme* theme, const char* code);

// The trimmed chat text to send (leading and trailing spaces dropped; the trailing ones also
// from input); empty when there is nothing to send.
const char* np_chat_trim(char* input);
