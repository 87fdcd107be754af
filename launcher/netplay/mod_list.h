// Which mod packages and features the launcher lists, in which order, and what a search finds.
// Developer-only features are concealed in released builds; in other builds they are listed only
// while enabled. Pure functions over the mod table's records.
#pragma once

#include <string>
#include <vector>

#include "launcher/netplay/mod_records.h"

// Exported for the product under these names.
extern "C" {
int launcher_mod_feature_concealed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModFeature* feature);
int launcher_mod_feature_listed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModFeature* feature);
int launcher_mod_package_listed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModPackage* package);
int launcher_mod_listed_feature_count(const RecompLauncherCModCallbacks* table);
}

struct ModFeatureListItem {
    int32_t index;  // for feature_at
    RecompLauncherCModFeature feature;
};

// List order: group, name, package id, id, byte by byte; the empty group first.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// Case-insensitive (ASCII letters only) substring search over a feature's texts and tier name.
bool mod_feature_text_matches(const char* query, const RecompLauncherCModFeature& feature);
// The same over a package's name, id, author and description.
bool mod_text_matches(const char* query, const RecompLauncherCModPackage& package);

// The listed features of the table, sorted, with the selection moved onto a listed feature.
struct ModFeatureList {
    std::vector<ModFeatureListItem> items;  // listed and matching the search, sorted
    int listed = 0;                         // listed features, matching or not
};
ModFeatureList mod_feature_list(const RecompLauncherCModCallbacks* table, const char* query, int32_t* selected);

// The tier tag, name and explanation of tier 1 or 2; null for other tiers.
const char* mod_tier_tag(int32_t tier);
const char* mod_tier_name(int32_t tier);
const char* mod_tier_explanation(int32_t tier);

// An author text cut into plain pieces and linked names (url non-empty), in text order.
struct ModAuthorPiece {
    std::string text;
    std::string url;
};
std::vector<ModAuthorPiece> mod_author_pieces(const char* text, const RecompLauncherCModAuthorLink* links,
                                              int link_count);

// The text the status line shows for a failed mod operation.
std::string mod_failure_text(const RecompLauncherCModCallbacks* table);

// The package file type (extension with its dot, picker description).
const char* mod_package_extension(const RecompLauncherCModCallbacks* table);
const char* mod_package_description(const RecompLauncherCModCallbacks* table);

// Switches every feature on or off that is not concealed; on a refusal the features already
// switched are put back and the status line tells why. status holds 256 bytes.
void mod_set_all_features(const RecompLauncherCModCallbacks* table, bool enable, char* status, size_t status_size);

// A file slot's picker patterns: the text split at every comma, empty pieces dropped.
std::vector<std::string> mod_file_patterns(const char* patterns);
