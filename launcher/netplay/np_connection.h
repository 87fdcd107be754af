// What the netplay views, the view router and the footer share to drive the product's transport:
// connecting and listing lobbies, the transport's error codes as status texts, the addresses a
// host can advertise, the blocked-player list, automatch, the Player Name modal's opener, the
// read-only copyable field and the "network settings" file. Launcher thread only; every slot of
// the transport is optional and a missing one skips its step.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;
struct RecompLauncherCNetplayCallbacks;

// The transport when the product offers netplay and supplied one; else null.
const RecompLauncherCNetplayCallbacks* np_transport(const LauncherModel* model);

// The name other players see: the signed-in account's name, else the typed netplay name.
const char* np_effective_name(const LauncherModel* model);

void np_refresh_host_ip(LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
void np_ingest_last_error(LauncherModel* model, const RecompLauncherCNetplayCallbacks* callbacks);
// Joins an automatch queue (empty id: the default queue); returns the transport's result.
int np_automatch_queue(LauncherModel* model, const char* queue_id);
void np_push_blocks(LauncherModel* model);
void np_open_name_modal(LauncherModel* model);

// A read-only input whose text can be selected and copied but not changed.
void np_copyable_readonly_input(const char* label, const char* text, size_t capacity, const LauncherTheme* theme);

// The network settings file: the lobby server, the preferred address and the host port.
void np_save_network_settings(LauncherModel* model);
// Reads the file into the model; true when a file was read.
bool np_load_network_settings(LauncherModel* model);

// Forgets the blocked list pushed in this connection (the next connection gets it again).
void np_reset_pushed_blocks();
