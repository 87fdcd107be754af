// The renderer choice and the post-process shader. A product may give a renderer table (ids with
// labels, or labels alone); without one the choice is Software (0) or OpenGL (1).
// `renderer_index` and `renderer_id` move together whenever the product gives ids.

#include <algorithm>
#include <cstring>

#include "launcher/model/model_ops.h"
#include "launcher/settings/value_steps.h"

namespace {

constexpr int32_t kOpenGlIndex = 1;
constexpr int32_t kOutputOpenGl = 2;

// This looks at the pointer only, so an id table may still have no entries and callers test
// `renderer_count` themselves. has_labels covers both.
bool has_ids(const LauncherModel& m) { return m.renderer_ids != nullptr; }
bool has_labels(const LauncherModel& m) { return m.renderer_labels && m.renderer_count > 0; }

// The index isn't checked here: callers must keep it within the id table.
const char* id_at(const LauncherModel& m, int32_t i) {
    const char* id = m.renderer_ids[i];
    return id ? id : "";
}

// Changes index and id as a pair, so neither is left naming another entry. `i` must be a valid
// entry.
void select_id(LauncherModel& m, int32_t i) {
    m.settings.renderer_index = i;
    launcher_copy_text(m.settings.renderer_id, id_at(m, i));
}

int32_t find_id(const LauncherModel& m, const char* id) {
    // The match is exact, case included, and the first one wins. Null entries are skipped, as
    // strcmp can't take them.
    for (int32_t i = 0; i < m.renderer_count; ++i) {
        if (m.renderer_ids[i] && std::strcmp(m.renderer_ids[i], id) == 0) return i;
    }
    return -1;
}

// Without an id table: the label of entry `i` of the product labels, of the profile's pair, or
// the built-in pair.
const char* label_without_ids(const LauncherModel& m, int32_t i) {
    // Product labels are indexed directly, so `i` must be below `renderer_count`. The pairs
    // further down accept any value: 5 gives the second entry.
    if (has_labels(m)) {
        const char* label = m.renderer_labels[i];
        return label ? label : "";
    }
    if (m.profile && m.profile->renderer_labels) {
        const char* label = m.profile->renderer_labels[i != 0 ? 1 : 0];
        return label ? label : "";
    }
    return i != 0 ? "OpenGL" : "Software";
}

// With an id table: the label when the product gives a non-empty one, else the id.
const char* label_with_ids(const LauncherModel& m, int32_t i) {
    // The stored index can lie outside the table, for instance before the settings have been
    // applied, and then has no label.
    if (i < 0 || i >= m.renderer_count) return "";
    const char* label = m.renderer_labels ? m.renderer_labels[i] : nullptr;
    return label && *label ? label : id_at(m, i);
}

}  // namespace

// Brings stored settings into line with what the product offers now, so that a choice saved
// against another list still lands on a valid entry.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !m->renderer_offered) return;
    RecompLauncherCSettings& s = m->settings;
    if (has_ids(*m)) {
        if (m->renderer_count <= 0) {
            s.renderer_index = 0;
            s.renderer_id[0] = '\0';
            return;
        }
        // The id decides and the stored index is ignored: with ids "sw" and "gl", a stored "gl"
        // beside index 0 gives index 1. An empty or unknown id selects entry 0.
        const int32_t found = s.renderer_id[0] ? find_id(*m, s.renderer_id) : -1;
        select_id(*m, found >= 0 ? found : 0);
    } else if (has_labels(*m)) {
        // A valid index is kept. Otherwise the first label containing "OpenGL" is taken, or entry
        // 0 without one: labels "Software" and "OpenGL 3" turn a stored 7 into 1.
        if (s.renderer_index >= 0 && s.renderer_index < m->renderer_count) return;
        s.renderer_index = 0;
        for (int32_t i = 0; i < m->renderer_count; ++i) {
            if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
                s.renderer_index = i;
                break;
            }
        }
    } else {
        s.renderer_index = s.renderer_index != 0 ? kOpenGlIndex : 0;
    }
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    if (!m) return;
    int32_t& index = m->settings.renderer_index;
    if (has_ids(*m) && m->renderer_count > 0) {
        // Steps through the table and wraps, so with three entries index 2 goes to 0.
        select_id(*m, launcher_settings::next_index(index, m->renderer_count));
    } else if (has_labels(*m)) {
        index = launcher_settings::next_index(index, m->renderer_count);
    } else {
        index = index != 0 ? 0 : kOpenGlIndex;
    }
}

void launcher_model_set_renderer(LauncherModel* m, int r) {
    if (!m || !m->renderer_offered) return;
    if (has_ids(*m)) {
        // Out-of-range requests take the nearest entry: with four entries, 9 selects index 3. An
        // empty id table changes nothing.
        if (m->renderer_count > 0) select_id(*m, std::clamp(r, 0, m->renderer_count - 1));
        return;
    }
    const int32_t last = has_labels(*m) ? m->renderer_count - 1 : kOpenGlIndex;
    m->settings.renderer_index = std::clamp(r, 0, last);
    // Without an id table no id can describe the entry, so an old one must not stay behind.
    m->settings.renderer_id[0] = '\0';
}

void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
    if (!m || !m->renderer_offered || !has_ids(*m) || !id || !*id) return;
    const int32_t found = find_id(*m, id);
    // An unknown id keeps the current choice, unlike launcher_model_apply_renderer_settings, which
    // falls back to entry 0.
    if (found >= 0) select_id(*m, found);
}

const char* launcher_model_renderer_id(LauncherModel* m) { return m ? m->settings.renderer_id : ""; }

const char* launcher_model_renderer_note(LauncherModel* m) { return m ? m->renderer_note : nullptr; }

int launcher_model_renderer_count(LauncherModel* m) {
    if (!m) return 0;
    if (has_ids(*m)) return std::max(m->renderer_count, 0);
    // The 2 stands for the Software/OpenGL pair, whether its labels come from the profile or are
    // built in.
    return has_labels(*m) ? m->renderer_count : 2;
}

bool launcher_model_renderer_offered(LauncherModel* m) {
    if (!m || !m->renderer_offered) return false;
    // An id table without entries leaves nothing to choose, so the option isn't offered.
    return !has_ids(*m) || m->renderer_count > 0;
}

const char* launcher_model_renderer_label_at(LauncherModel* m, unsigned index) {
    if (!m) return "";
    // Larger values would turn negative in the cast, so they are refused first.
    if (has_ids(*m)) return index <= unsigned(INT32_MAX) ? label_with_ids(*m, int32_t(index)) : "";
    if (has_labels(*m) && index >= unsigned(m->renderer_count)) return "";
    // Capping keeps a huge index positive, so it still maps to the second entry of a pair.
    return label_without_ids(*m, int32_t(std::min(index, unsigned(INT32_MAX))));
}

const char* launcher_model_renderer_label(LauncherModel* m) {
    if (!m) return "";
    const int32_t index = m->settings.renderer_index;
    if (has_ids(*m)) return label_with_ids(*m, index);
    // label_without_ids doesn't check product labels, so a stored -1 or 7 is held to the list
    // first.
    if (has_labels(*m)) return label_without_ids(*m, std::clamp(index, 0, m->renderer_count - 1));
    return label_without_ids(*m, index);
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->shader_offered) return;
    RecompLauncherCSettings& s = m->settings;
    launcher_copy_text(s.shader_path, path);
    // An empty path only clears the shader; the renderer choice stays.
    if (!s.shader_path[0]) return;
    // Shaders run only in the OpenGL renderer.
    s.output_method = kOutputOpenGl;
    s.renderer_index = kOpenGlIndex;
    // The id has to change with the index, because launcher_model_apply_renderer_settings goes by
    // the id: an old "sw" would bring the former renderer back.
    if (has_ids(*m) && m->renderer_count > 1) {
        launcher_copy_text(s.renderer_id, id_at(*m, kOpenGlIndex));
    } else {
        s.renderer_id[0] = '\0';
    }
}

void launcher_model_clear_shader_path(LauncherModel* m) {
    // Renderer and output method stay on OpenGL after the shader is removed.
    if (m && m->shader_offered) m->settings.shader_path[0] = '\0';
}
