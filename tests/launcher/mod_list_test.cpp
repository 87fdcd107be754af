/*
 * Checks how the launcher sorts, filters, searches and switches mod features, and which addresses
 * it hands to the desktop. The mod tests fill an in-memory feature manager and pass its C callback
 * table to the list functions, which read features and change them through it. The manager logs
 * each switch request, so a test can compare the exact calls and their order as well as the final
 * flags. Text helpers for authors, package types and file patterns are called directly. The
 * address test puts a recording function in place of the opener.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/netplay/mod_list.h"
#include "launcher/netplay/url_link.h"

namespace {

// A mod manager with features in memory; set_feature_enabled can refuse the n-th call.
struct FakeMods {
    // Kept in the order of adding. The selection in the tests below is an index into this order,
    // not into the sorted list.
    std::vector<RecompLauncherCModFeature> features;
    // Refused calls are logged too, and the log's length is the index of the next call. Clearing
    // it therefore restarts the count that refuse_call is compared with.
    std::vector<std::string> calls;
    int refuse_call = -1;  // index of the set_feature_enabled call that fails
    std::string error;
    RecompLauncherCModCallbacks table{};

    // The lambdas capture nothing, so they convert to plain C function pointers and find their
    // object through user_data. That pointer is this object's address: a copied or moved FakeMods
    // would still call back into the old one.
    FakeMods() {
        table.user_data = this;
        table.feature_count = [](void* u) { return static_cast<int>(self(u).features.size()); };
        table.feature_at = [](void* u, int i, RecompLauncherCModFeature* out) {
            if (i < 0 || i >= static_cast<int>(self(u).features.size())) return 0;
            *out = self(u).features[i];
            return 1;
        };
        table.set_feature_enabled = [](void* u, const char* pkg, const char* id, int on) {
            FakeMods& m = self(u);
            int n = static_cast<int>(m.calls.size());
            // Logged before the refusal check, so the refused request shows up in the expected
            // lists as well.
            m.calls.push_back(std::string(pkg) + "/" + id + "=" + std::to_string(on));
            if (n == m.refuse_call) return 0;
            // Package and feature id must both match, because two packages may use the same
            // feature id, as "dev" and "mix" do with "probe".
            for (auto& f : m.features)
                if (!std::strcmp(f.package_id, pkg) && !std::strcmp(f.id, id)) f.enabled = on;
            return 1;
        };
        // The pointer leads into the error string and holds only until that string is next
        // changed.
        table.last_error = [](void* u) { return self(u).error.c_str(); };
    }
    static FakeMods& self(void* u) { return *static_cast<FakeMods*>(u); }
    // Everything not named here starts at zero, so a feature is off and not dev_only unless the
    // caller sets it. The returned reference is for immediate use: the next add may reallocate the
    // vector and leave it dangling.
    RecompLauncherCModFeature& add(const char* pkg, const char* id, const char* group, const char* name) {
        RecompLauncherCModFeature f{};
        std::snprintf(f.package_id, sizeof f.package_id, "%s", pkg);
        std::snprintf(f.id, sizeof f.id, "%s", id);
        std::snprintf(f.group, sizeof f.group, "%s", group);
        std::snprintf(f.name, sizeof f.name, "%s", name);
        features.push_back(f);
        return features.back();
    }
};

// Flattens each item to "group:name:package:id", so one vector comparison checks every sort key at
// once.
std::vector<std::string> order(const ModFeatureList& list) {
    std::vector<std::string> out;
    for (const auto& item : list.items)
        out.push_back(std::string(item.feature.group) + ":" + item.feature.name + ":" + item.feature.package_id + ":" +
                      item.feature.id);
    return out;
}

TEST(ModList, FeaturesSortByGroupNamePackageAndIdWithTheGeneralGroupFirst) {
    FakeMods m;
    m.add("p", "b", "B", "x");
    m.add("p", "e", "", "x");
    m.add("q", "a2", "A", "same");
    m.add("p", "a3", "A", "same");
    m.add("p", "a1", "A", "same");
    int32_t selected = 0;
    // Three features tie on group "A" and name "same". Package p then goes before q, and within p
    // the id a1 before a3, although they were added in the opposite order.
    ModFeatureList list = mod_feature_list(&m.table, "", &selected);
    EXPECT_EQ(order(list),
              (std::vector<std::string>{":x:p:e", "A:same:p:a1", "A:same:p:a3", "A:same:q:a2", "B:x:p:b"}));
    EXPECT_EQ(list.listed, 5);
}

TEST(ModList, DeveloperFeaturesAreConcealedInReleasedBuildsAndListedOnlyWhileOnOtherwise) {
    FakeMods m;
    m.add("dev", "probe", "", "Probe").dev_only = 1;
    m.add("mix", "probe", "", "Probe").dev_only = 1;
    m.add("mix", "normal", "", "Normal");
    RecompLauncherCModPackage dev{}, mix{}, none{};
    std::strcpy(dev.id, "dev");
    std::strcpy(mix.id, "mix");
    std::strcpy(none.id, "none");

    // In a release build "dev" disappears because its one feature is dev_only, "mix" stays for its
    // normal feature, and "none" stays although it has no features at all.
    m.table.release_build = 1;
    EXPECT_EQ(launcher_mod_feature_listed(&m.table, &m.features[0]), 0);
    EXPECT_EQ(launcher_mod_feature_concealed(&m.table, &m.features[0]), 1);
    EXPECT_EQ(launcher_mod_package_listed(&m.table, &dev), 0);
    EXPECT_EQ(launcher_mod_package_listed(&m.table, &mix), 1);
    EXPECT_EQ(launcher_mod_package_listed(&m.table, &none), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(&m.table), 1);
    // The temporary string is the status buffer and lives until the call returns. The single
    // logged call shows that switching everything on leaves the concealed features alone.
    mod_set_all_features(&m.table, true, std::string(256, '\0').data(), 256);
    EXPECT_EQ(m.calls, std::vector<std::string>{"mix/normal=1"});

    m.table.release_build = 0;
    m.calls.clear();
    // The package is listed here while its developer feature is still off; the feature itself is
    // listed only once enabled.
    EXPECT_EQ(launcher_mod_package_listed(&m.table, &dev), 1);
    EXPECT_EQ(launcher_mod_feature_concealed(&m.table, &m.features[0]), 0);
    m.features[0].enabled = 0;
    EXPECT_EQ(launcher_mod_feature_listed(&m.table, &m.features[0]), 0);
    m.features[0].enabled = 1;
    EXPECT_EQ(launcher_mod_feature_listed(&m.table, &m.features[0]), 1);
    EXPECT_EQ(launcher_mod_feature_listed(&m.table, nullptr), 0);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
}

TEST(ModList, SearchIsCaseInsensitiveForAsciiAndFindsTierNames) {
    RecompLauncherCModFeature f{};
    std::strcpy(f.name, "Widescreen");
    std::strcpy(f.package_name, "Visual Pack");
    // The tier is a number, yet the search finds it by the word "experimental". "developer" finds
    // nothing in this feature.
    f.tier = 1;
    EXPECT_TRUE(mod_feature_text_matches("experimental", f));
    EXPECT_TRUE(mod_feature_text_matches("VISUAL pack", f));
    EXPECT_TRUE(mod_feature_text_matches("", f));
    EXPECT_FALSE(mod_feature_text_matches("developer", f));
    RecompLauncherCModPackage p{};
    std::strcpy(p.name, "\xC3\x89t\xC3\xA9 Pack");  // non-ASCII letters keep their case
    std::strcpy(p.author, "Ann");
    EXPECT_TRUE(mod_text_matches("ann", p));
    EXPECT_TRUE(mod_text_matches("\xC3\x89T\xC3\xA9 PACK", p));
    // The stored name begins with the capital letter, bytes C3 89, and the query with the small
    // one, C3 A9. Only ASCII letters are folded, so these differ.
    EXPECT_FALSE(mod_text_matches("\xC3\xA9t\xC3\xA9", p));
}

TEST(ModList, SelectionMovesToTheFirstSortedItemOrTheFirstListedIndex) {
    FakeMods m;
    m.add("p", "z", "Z", "Zed");
    m.add("p", "a", "A", "Aye");
    m.add("p", "d", "", "Dev").dev_only = 1;  // off in a local build: not listed
    // Index 2 is the unlisted developer feature, so the selection has to move.
    int32_t selected = 2;
    mod_feature_list(&m.table, "", &selected);
    EXPECT_EQ(selected, 1);  // "A" sorts first
    selected = 2;
    ModFeatureList none = mod_feature_list(&m.table, "nothing matches", &selected);
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(selected, 0);  // the first listed index
    selected = 0;
    mod_feature_list(&m.table, "aye", &selected);
    EXPECT_EQ(selected, 0);  // listed but hidden by the search: stays
    selected = 7;
    mod_feature_list(&m.table, "", &selected);
    EXPECT_EQ(selected, 1);  // held to n-1 = 2, not listed, moves to the first item
    m.features.clear();
    selected = 4;
    mod_feature_list(&m.table, "", &selected);
    EXPECT_EQ(selected, 0);
}

TEST(ModList, DisableAllPutsBackWhatItChangedWhenTheProductRefuses) {
    FakeMods m;
    for (const char* id : {"a", "b", "c", "d", "e"}) m.add("p", id, "", id).enabled = 1;
    // Calls 0 and 1 succeed and call 2, for c, is refused. The changes are then undone newest
    // first, b before a, and d and e are never touched. The undo calls have indexes 3 and 4, so
    // they are not refused.
    m.refuse_call = 2;
    m.error = "feature c is locked";
    char status[256] = "";
    mod_set_all_features(&m.table, false, status, sizeof status);
    EXPECT_STREQ(status, "feature c is locked");
    EXPECT_EQ(m.calls, (std::vector<std::string>{"p/a=0", "p/b=0", "p/c=0", "p/b=1", "p/a=1"}));
    for (const auto& f : m.features) EXPECT_EQ(f.enabled, 1) << f.id;

    m.calls.clear();
    m.refuse_call = -1;
    mod_set_all_features(&m.table, false, status, sizeof status);
    EXPECT_STREQ(status, "All mod features disabled. Changes apply on PLAY.");
    // With no error text from the product, the status falls back to a general message. The log is
    // cleared so that the first call is number 0 again.
    m.error.clear();
    m.calls.clear();
    m.refuse_call = 0;
    mod_set_all_features(&m.table, true, status, sizeof status);
    EXPECT_STREQ(status, "The mod operation failed.");
}

TEST(ModList, AuthorTextBecomesTextAndLinksInOrder) {
    RecompLauncherCModAuthorLink links[4]{};
    std::strcpy(links[0].name, "Bo");
    std::strcpy(links[0].url, "https://b.example");
    std::strcpy(links[1].name, "Al");
    std::strcpy(links[1].url, "https://a.example");
    std::strcpy(links[2].name, "Cy");  // not in the text
    std::strcpy(links[2].url, "https://c.example");
    std::strcpy(links[3].name, "and");  // no address: ignored
    // Pieces follow the text, not the table: "Al" comes first although it is the second link. The
    // word "and" has a table entry but no address, so it stays plain text.
    auto pieces = mod_author_pieces("Al and Bo, 2024", links, 4);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].text, "Al");
    EXPECT_EQ(pieces[0].url, "https://a.example");
    EXPECT_EQ(pieces[1].text, " and ");
    EXPECT_EQ(pieces[1].url, "");
    EXPECT_EQ(pieces[2].text, "Bo");
    EXPECT_EQ(pieces[3].text, ", 2024");
    EXPECT_EQ(mod_author_pieces("Solo", links, 0).size(), 1u);
    EXPECT_TRUE(mod_author_pieces("", links, 4).empty());
}

TEST(ModList, PackageFileTypeAndFilePatterns) {
    EXPECT_STREQ(mod_package_extension(nullptr), ".tandemod");
    RecompLauncherCModCallbacks t{};
    // An empty extension counts like a missing table and gives the default.
    t.package_extension = "";
    EXPECT_STREQ(mod_package_extension(&t), ".tandemod");
    EXPECT_STREQ(mod_package_description(&t), "TandewickRecomp mod package (.tandemod)");
    t.package_extension = ".pak";
    EXPECT_STREQ(mod_package_extension(&t), ".pak");
    EXPECT_EQ(mod_file_patterns("*.bin,,*.iso"), (std::vector<std::string>{"*.bin", "*.iso"}));
    // Only commas separate patterns. Empty parts are dropped, but spaces inside a part are kept.
    EXPECT_EQ(mod_file_patterns(", *.a ,"), (std::vector<std::string>{" *.a "}));
    EXPECT_TRUE(mod_file_patterns("").empty());
}

// Only web addresses reach the desktop opener, and only through its argument vector.
TEST(UrlLink, OnlyHttpAndHttpsAddressesAreOpened) {
    // Static because the opener is a lambda without captures, which can reach only static storage.
    // It outlives the test body, hence the clear before use.
    static std::vector<std::string> opened;
    opened.clear();
    launcher_set_url_opener([](const char* url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.org/mod", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"example.org", false},
        {"", false},
        {"https://x\n--help", false},
        {"-https://x", false},
        {"smb://host/share", false},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_open_url(c.url), c.opens) << c.url;
    EXPECT_FALSE(launcher_open_url(nullptr));
    // Counts what reached the opener: the three accepted addresses. The refused ones were stopped
    // before it.
    EXPECT_EQ(opened.size(), 3u);
    // The opener set above would otherwise stay in place after this test.
    launcher_set_url_opener(nullptr);
}

}  // namespace
