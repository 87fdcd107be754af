// The player's own list of netplay players to ignore (chat hidden) or block (hidden everywhere,
// and the matchmaker asked not to pair them), kept by opaque account id in "moderation.ini"
// beside the program. One process-wide list, used from the launcher thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum ModerationLevel : int32_t { kModerationNone = 0, kModerationIgnored = 1, kModerationBlocked = 2 };

struct ModerationEntry {
    char id[40];     // opaque account id; the only key, compared byte for byte
    char label[64];  // the player's name when the entry was made or last updated; shown only
    int32_t level;   // ModerationLevel: 1 ignored, 2 blocked
};

// Empties the list and reads "<dir>/moderation.ini" ("." for a null or empty dir) when it exists.
void recomp_moderation_load(const char* dir);

// Writes the list back: 0 when written; -1 before a load, when the file that exists could not be
// read at load time (it is never overwritten then), or when the write failed (the old file stays).
int recomp_moderation_save();

int recomp_moderation_level(const char* id);
int recomp_moderation_is_ignored(const char* id);
int recomp_moderation_is_blocked(const char* id);

// Adds, updates (level 1 or 2) or removes (level 0) the entry of id and saves. An id that is
// empty, longer than 39 bytes, or holds a control character, whitespace, '=', ';', '[', ']' or
// '#' is refused. The label is kept as peer text (control characters become spaces, broken UTF-8
// becomes U+FFFD) and cut to 63 bytes between characters.
void recomp_moderation_set(const char* id, const char* label, int level);

int recomp_moderation_count();
int recomp_moderation_get(int index, char* id_out, size_t id_size, char* label_out, size_t label_size,
                          int32_t* level_out);

// The ';'-joined blocked ids: writes the whole ids that fit, returns the length of the whole list.
int recomp_moderation_blocked_list(char* out, size_t size);

// True when text may serve as an account id (see recomp_moderation_set).
bool moderation_id_valid(const char* id);
