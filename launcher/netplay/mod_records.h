// The product's mod manager as the launcher sees it: the callback table (user data first, every
// function optional, an int result of 0 meaning failure) and the fixed records its functions fill.
// The launcher zero-fills every record before a function fills it.
#pragma once

#include <cstddef>
#include <cstdint>

// Ties a name within the author text to an address. It sits in an array of 8 with a separate
// link_count, which mod_author_pieces receives along with the array.
struct RecompLauncherCModAuthorLink {
    char name[64];  // author name as it appears in the author text
    char url[256];
};

struct RecompLauncherCModChoice {
    // As large as kModValueSize, so a taken choice reaches the caller's buffer uncut.
    char value[128];  // stored when the choice is taken
    char label[128];  // shown
};

// Filled by validation_at for one feature and by load_problem_at for loading as a whole.
struct RecompLauncherCModDiagnostic {
    int32_t severity;  // 2 error, other values notes
    char resource[192];
    char message[512];
    char related_a[96];
    char related_b[96];
};

// The feature functions take package_id and id together, so an id has to be unique only within its
// package.
struct RecompLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];
    char warning[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_warning;
    int32_t camera_input;
    int32_t dev_only;
    int32_t tier;  // 0 normal, 1 experimental, 2 developer
};

// A file slot of a feature, filled by file_at; set_file names the slot by package, feature and
// file id.
struct RecompLauncherCModFile {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char display[256];
    char patterns[128];  // separated by commas
    char filter_description[128];
    int32_t required;
    int32_t verified;
    char kind[64];  // "directory" or "folder": the slot takes a folder
};

// The option record keeps its type as a plain int32_t, so a number without a name here, such as 9,
// can arrive and must be handled.
enum RecompLauncherCModOptionType : int32_t {
    kModOptionBool = 0,
    kModOptionChoice = 1,
    kModOptionInteger = 2,  // and any value not listed here
    kModOptionText = 3,
};

// One record serves all types. The value is text in each case, and min, max and step matter only
// for integers, choice_count only for choices.
struct RecompLauncherCModOption {
    // Used as the ImGui id scope of the row. Two options with the same key in one list would share
    // the state of their unfinished edits.
    char key[96];
    char label[128];
    char description[512];
    char group[96];
    // Longer than what a row can return: an edited value carries at most 127 bytes.
    char value[256];  // "true" for a set bool
    int32_t type;
    // Also the start of the step grid and the result for text that is not a number. A record whose
    // min and max both stay 0 turns whatever is typed into 0.
    int64_t min;
    int64_t max;
    int64_t step;  // not positive means 1
    int32_t choice_count;
    int32_t read_only;
};

// A copy made for one frame. Package calls get this record back instead of an index, so the
// product has to recognise the package by its fields.
struct RecompLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char license[64];
    char source_label[128];
    char source_url[256];
    char notice[256];
    int32_t enabled;
    int32_t option_count;
    // Nonzero brings up the Remove button in the package details.
    int32_t removable;
    // The notice is drawn only when this is nonzero, whatever the notice text holds.
    int32_t has_notice;
};

struct RecompLauncherCModVersion {
    // Passed back to select_version within the whole record when the user picks this entry.
    char version[32];
    int32_t current;
};

// Count functions go with functions that fill the entry at an index from 0 to count - 1; an entry
// whose call returns 0 is skipped in the lists. The order of the fields is the memory layout both
// sides share, so moving or inserting one requires both to be built with the same header.
struct RecompLauncherCModCallbacks {
    void* user_data;
    int (*package_count)(void* user_data);
    int (*package_at)(void* user_data, int index, RecompLauncherCModPackage* out);
    // Called with indexes below the package's option_count; there is no separate count function.
    int (*package_option_at)(void* user_data, const RecompLauncherCModPackage* package, int index,
                             RecompLauncherCModOption* out);
    int (*package_choice_at)(void* user_data, const RecompLauncherCModPackage* package,
                             const RecompLauncherCModOption* option, int index, RecompLauncherCModChoice* out);
    // A result of 1 or less hides the version combo.
    int (*version_count)(void* user_data, const RecompLauncherCModPackage* package);
    int (*version_at)(void* user_data, const RecompLauncherCModPackage* package, int index,
                      RecompLauncherCModVersion* out);
    int (*install_package)(void* user_data, const char* path);
    // The view passes the version from the package record, the one named in the question to the
    // user.
    int (*remove_package)(void* user_data, const RecompLauncherCModPackage* package, const char* version);
    int (*set_package_enabled)(void* user_data, const RecompLauncherCModPackage* package, int enabled);
    int (*select_version)(void* user_data, const RecompLauncherCModPackage* package,
                          const RecompLauncherCModVersion* version);
    // The value is the finished text from a row: "true" or "false", a choice's value, typed text
    // or a decimal number.
    int (*set_package_option)(void* user_data, const RecompLauncherCModPackage* package,
                              const RecompLauncherCModOption* option, const char* value);
    int (*prepare_launch)(void* user_data, const char* rom_path);
    const char* (*last_error)(void* user_data);
    int (*feature_count)(void* user_data);
    int (*feature_at)(void* user_data, int index, RecompLauncherCModFeature* out);
    int (*feature_option_at)(void* user_data, const char* package_id, const char* feature_id, int index,
                             RecompLauncherCModOption* out);
    int (*feature_choice_at)(void* user_data, const char* package_id, const char* feature_id,
                             const RecompLauncherCModOption* option, int index, RecompLauncherCModChoice* out);
    int (*set_feature_enabled)(void* user_data, const char* package_id, const char* feature_id, int enabled);
    int (*set_feature_option)(void* user_data, const char* package_id, const char* feature_id,
                              const RecompLauncherCModOption* option, const char* value);
    int (*validation_count)(void* user_data, const char* package_id, const char* feature_id);
    int (*validation_at)(void* user_data, const char* package_id, const char* feature_id, int index,
                         RecompLauncherCModDiagnostic* out);
    const char* package_extension;         // null or empty: ".tandemod"
    const char* package_file_description;  // null or empty: the default description
    int (*apply_lobby_mods)(void* user_data, const char* rom_path);
    int (*file_count)(void* user_data, const char* package_id, const char* feature_id);
    int (*file_at)(void* user_data, const char* package_id, const char* feature_id, int index,
                   RecompLauncherCModFile* out);
    int (*set_file)(void* user_data, const char* package_id, const char* feature_id, const char* file_id,
                    const char* path);
    int (*load_problem_count)(void* user_data);
    int (*load_problem_at)(void* user_data, int index, RecompLauncherCModDiagnostic* out);
    int32_t release_build;  // developer-only features are concealed
};

// The feature interface: the five functions the features view needs, all present.
inline bool mod_feature_interface(const RecompLauncherCModCallbacks* t) {
    // Choices, validation and files are not required here. When this holds, the packages view
    // leaves out the package's enabled box and its options.
    return t && t->feature_count && t->feature_at && t->feature_option_at && t->set_feature_enabled &&
           t->set_feature_option;
}

// Records are filled by the product: a text field it filled to the last byte is cut there, so
// every text the launcher reads is terminated.
namespace mod_record_detail {
// N comes from the array itself, so a plain pointer does not compile and the size cannot be wrong.
// A version[32] filled with 32 characters keeps 31; shorter text is not changed.
template <size_t N>
inline void cap(char (&text)[N]) {
    text[N - 1] = '\0';
}
inline void cap_links(RecompLauncherCModAuthorLink (&links)[8]) {
    // Goes through all 8 entries whatever link_count says; unused, zero-filled ones stay empty.
    for (RecompLauncherCModAuthorLink& l : links) {
        cap(l.name);
        cap(l.url);
    }
}
}  // namespace mod_record_detail

// The fields are named one by one, so a new text field in the package record needs its own cap
// here. The same goes for the overloads below.
inline void mod_record_terminate(RecompLauncherCModPackage& p) {
    using namespace mod_record_detail;
    cap(p.id), cap(p.version), cap(p.name), cap(p.author), cap(p.description), cap(p.license);
    cap(p.source_label), cap(p.source_url), cap(p.notice), cap_links(p.links);
}
inline void mod_record_terminate(RecompLauncherCModFeature& f) {
    using namespace mod_record_detail;
    cap(f.id), cap(f.package_id), cap(f.package_version), cap(f.package_name), cap(f.name), cap(f.author);
    cap(f.description), cap(f.source_label), cap(f.source_url), cap(f.group), cap(f.warning), cap_links(f.links);
}
// Must run before a row is drawn, because the rows compare and copy value as a terminated string.
inline void mod_record_terminate(RecompLauncherCModOption& o) {
    using namespace mod_record_detail;
    cap(o.key), cap(o.label), cap(o.description), cap(o.group), cap(o.value);
}
// For package options this runs in the fetch wrapper of draw_mod_option_in_group, before the combo
// compares the value.
inline void mod_record_terminate(RecompLauncherCModChoice& c) {
    mod_record_detail::cap(c.value), mod_record_detail::cap(c.label);
}
inline void mod_record_terminate(RecompLauncherCModVersion& v) { mod_record_detail::cap(v.version); }
// A path that fills its field loses its last byte and ends at 1023 characters.
inline void mod_record_terminate(RecompLauncherCModFile& f) {
    using namespace mod_record_detail;
    cap(f.id), cap(f.label), cap(f.description), cap(f.path), cap(f.display), cap(f.patterns);
    cap(f.filter_description), cap(f.kind);
}
// Only the texts are touched; severity stays as the product set it.
inline void mod_record_terminate(RecompLauncherCModDiagnostic& d) {
    using namespace mod_record_detail;
    cap(d.resource), cap(d.message), cap(d.related_a), cap(d.related_b);
}
