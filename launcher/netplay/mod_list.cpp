/*
 * Filters, searches and sorts the records of the mod table, cuts author texts into linked pieces
 * and switches all features as one operation that can be rolled back. Features are reached by
 * index through the table's callbacks and copied into local records before they are tested. For
 * the list, the developer-only rule comes first, then the search, then the sort, and each item
 * keeps its table index so that it can be fetched again. Nothing is stored here between calls: the
 * selection and the status text belong to the caller and are changed through pointers.
 */
#include "launcher/netplay/mod_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool contains_folded(const char* query, const std::string& text) {
    if (!query || !*query) return true;
    return ascii_lower(text).find(ascii_lower(query)) != std::string::npos;
}

// Clears the record first, so fields the callback leaves alone read as zero. After a false return
// the record must not be used.
bool fetch_feature(const RecompLauncherCModCallbacks* t, int i, RecompLauncherCModFeature* out) {
    std::memset(out, 0, sizeof *out);
    if (!t->feature_at(t->user_data, i, out)) return false;
    mod_record_terminate(*out);
    return true;
}

void put_status(char* status, size_t size, const std::string& text) {
    if (size == 0) return;
    // The text goes through "%s" because it may come from a mod, where a percent sign must not act
    // as a format. Text that is too long is cut and still terminated.
    std::snprintf(status, size, "%s", text.c_str());
}

}  // namespace

// Not the opposite of listed: in a local build a disabled developer-only feature is neither
// concealed nor listed, so mod_set_all_features can still switch it on.
int launcher_mod_feature_concealed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModFeature* feature) {
    return feature && feature->dev_only && table && table->release_build ? 1 : 0;
}

int launcher_mod_feature_listed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModFeature* feature) {
    if (!feature) return 0;
    if (!feature->dev_only) return 1;
    if (table && table->release_build) return 0;
    return feature->enabled ? 1 : 0;
}

// Hides a package only in a release build and only if it has at least one feature and all those
// found are developer-only. Flags 1 and 0 list it at the second feature, 1 and 1 hide it, and a
// package without features stays listed.
int launcher_mod_package_listed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModPackage* package) {
    if (!table || !package || !table->feature_count || !table->feature_at || !table->release_build) return 1;
    int n = table->feature_count(table->user_data);
    bool matched = false;
    RecompLauncherCModFeature f;
    for (int i = 0; i < n; ++i) {
        if (!fetch_feature(table, i, &f)) continue;
        if (std::strncmp(f.package_id, package->id, sizeof f.package_id) != 0) continue;
        if (!f.dev_only) return 1;
        matched = true;
    }
    return matched ? 0 : 1;
}

int launcher_mod_listed_feature_count(const RecompLauncherCModCallbacks* table) {
    if (!table || !table->feature_count || !table->feature_at) return 0;
    int n = table->feature_count(table->user_data);
    int listed = 0;
    RecompLauncherCModFeature f;
    for (int i = 0; i < n; ++i)
        if (fetch_feature(table, i, &f) && launcher_mod_feature_listed(table, &f)) ++listed;
    return listed;
}

// Each later key counts only when the earlier ones are equal. feature_list depends on the group
// coming first.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const RecompLauncherCModFeature& x = a.feature;
    const RecompLauncherCModFeature& y = b.feature;
    if (int c = std::strcmp(x.group, y.group)) return c < 0;
    if (int c = std::strcmp(x.name, y.name)) return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

const char* mod_tier_tag(int32_t tier) { return tier == 1 ? "EXP" : tier == 2 ? "DEV" : nullptr; }
const char* mod_tier_name(int32_t tier) { return tier == 1 ? "EXPERIMENTAL" : tier == 2 ? "DEVELOPER" : nullptr; }
const char* mod_tier_explanation(int32_t tier) {
    if (tier == 1)
        return "Works, but has not been validated on this game. Expect rough edges, and turn it off if something "
               "looks wrong.";
    if (tier == 2)
        return "A work-in-progress instrument rather than a player feature. Released builds do not include it -- "
               "you are seeing it because this is a local build.";
    return nullptr;
}

bool mod_feature_text_matches(const char* query, const RecompLauncherCModFeature& f) {
    if (!query || !*query) return true;
    std::string text;
    bool first = true;
    // The arrays become plain pointers in this list and lose their size, hence the fixed limit: at
    // most 512 bytes of each text are searched. The joining spaces keep the end of one field from
    // running into the next.
    for (const char* part : {f.name, f.id, f.group, f.author, f.description, f.package_name, f.package_id, f.warning}) {
        if (!first) text += ' ';
        first = false;
        text.append(part, strnlen(part, 512));
    }
    // Lets a search for "dev" find tier 2 features through "DEVELOPER".
    if (const char* tier = mod_tier_name(f.tier)) text += std::string(" ") + tier;
    return contains_folded(query, text);
}

bool mod_text_matches(const char* query, const RecompLauncherCModPackage& p) {
    if (!query || !*query) return true;
    std::string text = std::string(p.name, strnlen(p.name, sizeof p.name)) + " " +
                       std::string(p.id, strnlen(p.id, sizeof p.id)) + " " +
                       std::string(p.author, strnlen(p.author, sizeof p.author)) + " " +
                       std::string(p.description, strnlen(p.description, sizeof p.description));
    return contains_folded(query, text);
}

// Calls feature_count without a check, so the table must have both feature callbacks. A selection
// that is still listed is kept even if the search hides it.
ModFeatureList mod_feature_list(const RecompLauncherCModCallbacks* table, const char* query, int32_t* selected) {
    ModFeatureList list;
    int n = table->feature_count(table->user_data);
    if (n < 1) {
        *selected = 0;
        return list;
    }
    // With 5 features a selection of 7 becomes 4. A negative one matches no index and is replaced
    // after the loop.
    if (*selected >= n) *selected = n - 1;
    int first_listed = -1;
    bool selection_listed = false;
    for (int i = 0; i < n; ++i) {
        ModFeatureListItem item{};
        item.index = i;
        if (!fetch_feature(table, i, &item.feature) || !launcher_mod_feature_listed(table, &item.feature)) continue;
        ++list.listed;
        if (first_listed < 0) first_listed = i;
        if (i == *selected) selection_listed = true;
        if (mod_feature_text_matches(query, item.feature)) list.items.push_back(item);
    }
    std::stable_sort(list.items.begin(), list.items.end(), mod_feature_less);
    // A lost selection moves to the top row of the sorted result, or to the first listed feature
    // in table order when the search matches nothing. With nothing listed it is left as it is.
    if (list.listed > 0 && !selection_listed) *selected = list.items.empty() ? first_listed : list.items[0].index;
    return list;
}

// Repeatedly takes the link name that occurs earliest from pos on. For "by Kit, Moss" with links
// Moss and Kit, the first pass finds them at 8 and 3 and emits "by " and Kit; the next starts at 6
// and emits ", " and Moss.
std::vector<ModAuthorPiece> mod_author_pieces(const char* text, const RecompLauncherCModAuthorLink* links,
                                              int link_count) {
    std::vector<ModAuthorPiece> pieces;
    std::string all = text ? text : "";
    if (all.empty()) return pieces;
    // At most eight links are read whatever the count says, and a negative count means none.
    int count = std::clamp(link_count, 0, 8);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; i < count; ++i) {
            const RecompLauncherCModAuthorLink& link = links[i];
            // An empty name would be found at pos itself and never move it forward, so the loop
            // would not end.
            if (!link.name[0] || !link.url[0]) continue;
            size_t at = all.find(std::string(link.name, strnlen(link.name, sizeof link.name)), pos);
            // The strict comparison gives a tie to the link that comes first in the array.
            if (at != std::string::npos && at < best) {
                best = at;
                which = i;
            }
        }
        if (which < 0) {
            pieces.push_back({all.substr(pos), ""});
            break;
        }
        if (best > pos) pieces.push_back({all.substr(pos, best - pos), ""});
        std::string name(links[which].name, strnlen(links[which].name, sizeof links[which].name));
        pieces.push_back({name, std::string(links[which].url, strnlen(links[which].url, sizeof links[which].url))});
        pos = best + name.size();
    }
    return pieces;
}

std::string mod_failure_text(const RecompLauncherCModCallbacks* table) {
    if (table && table->last_error) {
        const char* text = table->last_error(table->user_data);
        if (text && *text) return text;
    }
    return "The mod operation failed.";
}

const char* mod_package_extension(const RecompLauncherCModCallbacks* table) {
    return table && table->package_extension && *table->package_extension ? table->package_extension : ".tandemod";
}

const char* mod_package_description(const RecompLauncherCModCallbacks* table) {
    return table && table->package_file_description && *table->package_file_description
               ? table->package_file_description
               : "TandewickRecomp mod package (.tandemod)";
}

// All or nothing as far as the table allows: if A and C were switched on and D refuses, C and then
// A are set back to off. Features already in the wanted state are not touched in either direction.
void mod_set_all_features(const RecompLauncherCModCallbacks* t, bool enable, char* status, size_t status_size) {
    if (!t || !t->feature_count || !t->feature_at || !t->set_feature_enabled) return;
    const char* done = enable ? "All mod features enabled. Changes apply on PLAY."
                              : "All mod features disabled. Changes apply on PLAY.";
    int n = t->feature_count(t->user_data);
    if (n < 1) {
        put_status(status, status_size, done);
        return;
    }
    // All records are fetched before anything is switched, so a failed fetch changes nothing. The
    // copies keep the earlier enabled state for the rollback, and the vector is not resized, so
    // the pointers in changed stay valid.
    std::vector<RecompLauncherCModFeature> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (!fetch_feature(t, i, &all[i])) {
            put_status(status, status_size, mod_failure_text(t));
            return;
        }
    }
    std::vector<const RecompLauncherCModFeature*> changed;
    for (const RecompLauncherCModFeature& f : all) {
        if (launcher_mod_feature_concealed(t, &f) || (f.enabled != 0) == enable) continue;
        if (t->set_feature_enabled(t->user_data, f.package_id, f.id, enable ? 1 : 0)) {
            changed.push_back(&f);
            continue;
        }
        // The reason is copied before the rollback, since those further calls into the table may
        // replace its last error. 255 bytes plus the terminator fill the status buffer.
        std::string why;
        if (t->last_error) {
            const char* text = t->last_error(t->user_data);
            if (text && *text) why.assign(text, strnlen(text, 255));
        }
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            t->set_feature_enabled(t->user_data, (*it)->package_id, (*it)->id, (*it)->enabled ? 1 : 0);
        put_status(status, status_size, why.empty() ? mod_failure_text(t) : why);
        return;
    }
    put_status(status, status_size, done);
}

std::vector<std::string> mod_file_patterns(const char* patterns) {
    std::vector<std::string> out;
    std::string all = patterns ? patterns : "";
    size_t start = 0;
    // "*.bin,,*.iso" gives "*.bin" and "*.iso": the empty piece at 6 is dropped, and after the
    // last piece start is 13, past the size of 12. Spaces around a comma stay in the pattern.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        if (comma > start) out.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}
